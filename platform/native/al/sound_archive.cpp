#include "sound_archive.hpp"

#include <algorithm>
#include <cstring>

namespace qlal {

namespace {

constexpr char file_magic[8] = {'Q', 'L', 'S', 'N', 'D', 'A', 'R', '1'};
constexpr char index_magic[8] = {'Q', 'L', 'I', 'N', 'D', 'E', 'X', '1'};
constexpr std::size_t header_size = 20;           // magic and nonce
constexpr std::size_t index_head_size = 20;       // index magic, count, index length
constexpr std::uint32_t max_entries = 1000000;

inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void put_le(bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- SHA-256

std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    auto rotr = [](std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); };
    auto compress = [&](const std::uint8_t* p) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
                   (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            std::uint32_t ch = (e & f) ^ (~e & g);
            std::uint32_t t1 = hh + s1 + ch + k[i] + w[i];
            std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            std::uint32_t t2 = s0 + maj;
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    };
    std::size_t full = size / 64;
    for (std::size_t i = 0; i < full; ++i) compress(data + 64 * i);
    std::uint8_t tail[128] = {};
    std::size_t rest = size - 64 * full;
    if (rest) std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    std::size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = std::uint8_t(bits >> (8 * i));
    compress(tail);
    if (tail_len == 128) compress(tail + 64);
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
    return out;
}

// ---------------------------------------------------------------- CRC-32

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int j = 0; j < 8; ++j) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// ---------------------------------------------------------------- ChaCha20

chacha20::chacha20(const std::array<std::uint8_t, 32>& key,
                   const std::array<std::uint8_t, 12>& nonce, std::uint32_t first_block) {
    state_[0] = 0x61707865; state_[1] = 0x3320646e; state_[2] = 0x79622d32; state_[3] = 0x6b206574;
    for (int i = 0; i < 8; ++i) state_[4 + i] = load32(key.data() + 4 * i);
    state_[12] = first_block;
    for (int i = 0; i < 3; ++i) state_[13 + i] = load32(nonce.data() + 4 * i);
}

void chacha20::block(std::uint32_t counter, std::uint8_t out[64]) const {
    std::array<std::uint32_t, 16> x = state_;
    x[12] = counter;
    std::array<std::uint32_t, 16> in = x;
    auto qr = [&x](int a, int b, int c, int d) {
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
    };
    for (int i = 0; i < 10; ++i) {
        qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15);
        qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t v = x[i] + in[i];
        out[4 * i] = std::uint8_t(v); out[4 * i + 1] = std::uint8_t(v >> 8);
        out[4 * i + 2] = std::uint8_t(v >> 16); out[4 * i + 3] = std::uint8_t(v >> 24);
    }
}

void chacha20::apply(std::uint8_t* data, std::size_t size, std::uint64_t position) const {
    std::uint8_t ks[64];
    std::size_t done = 0;
    while (done < size) {
        std::uint64_t pos = position + done;
        std::uint32_t counter = state_[12] + std::uint32_t(pos / 64);
        std::size_t skip = std::size_t(pos % 64);
        block(counter, ks);
        std::size_t n = std::min<std::size_t>(64 - skip, size - done);
        for (std::size_t i = 0; i < n; ++i) data[done + i] ^= ks[skip + i];
        done += n;
    }
}

// ---------------------------------------------------------------- names and keys

bool safe_name(const std::string& name) {
    if (name.empty() || name.size() > 0xffff) return false;
    if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (name[0] == '/') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    if (name.find("..") != std::string::npos) return false;
    return true;
}

std::array<std::uint8_t, 32> archive_key(const std::string& key) {
    return sha256(std::string("quorland sound archive", 23) + key);
}

// ---------------------------------------------------------------- writing

bytes build_archive(const std::vector<std::pair<std::string, bytes>>& files,
                    const std::string& key, const std::array<std::uint8_t, 12>& nonce) {
    std::map<std::string, int> seen;
    std::uint64_t index_len = 0;
    for (const auto& f : files) {
        if (!safe_name(f.first)) throw archive_error("unsafe name in archive: " + f.first);
        if (seen[f.first]++) throw archive_error("name twice in archive: " + f.first);
        index_len += 2 + f.first.size() + 8 + 8 + 4;
    }
    if (files.size() > max_entries) throw archive_error("too many files for one archive");
    bytes stream;
    stream.insert(stream.end(), index_magic, index_magic + 8);
    put_le(stream, files.size(), 4);
    put_le(stream, index_len, 8);
    std::uint64_t position = index_head_size + index_len;
    for (const auto& f : files) {
        put_le(stream, f.first.size(), 2);
        stream.insert(stream.end(), f.first.begin(), f.first.end());
        put_le(stream, position, 8);
        put_le(stream, f.second.size(), 8);
        put_le(stream, crc32(f.second.data(), f.second.size()), 4);
        position += f.second.size();
    }
    for (const auto& f : files) stream.insert(stream.end(), f.second.begin(), f.second.end());
    chacha20(archive_key(key), nonce).apply(stream.data(), stream.size(), 0);
    bytes out;
    out.reserve(header_size + stream.size());
    out.insert(out.end(), file_magic, file_magic + 8);
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// ---------------------------------------------------------------- reading

archive_reader::archive_reader(const std::string& path, const std::string& key)
    : file_(path, std::ios::binary) {
    if (!file_) throw archive_error("cannot open the sound archive");
    file_.seekg(0, std::ios::end);
    std::uint64_t total = std::uint64_t(file_.tellg());
    file_.seekg(0);
    std::uint8_t head[header_size + index_head_size];
    if (total < sizeof head || !file_.read(reinterpret_cast<char*>(head), sizeof head))
        throw archive_error("the sound archive is too short");
    if (std::memcmp(head, file_magic, 8) != 0) throw archive_error("not a sound archive");
    std::memcpy(nonce_.data(), head + 8, 12);
    key_ = archive_key(key);
    stream_size_ = total - header_size;
    chacha20 cipher(key_, nonce_);
    std::uint8_t* ih = head + header_size;
    cipher.apply(ih, index_head_size, 0);
    if (std::memcmp(ih, index_magic, 8) != 0)
        throw archive_error("the sound archive does not open with this key");
    std::uint64_t count = get_le(ih + 8, 4);
    std::uint64_t index_len = get_le(ih + 12, 8);
    if (count > max_entries || index_len > stream_size_ - index_head_size ||
        index_len < count * 22)
        throw archive_error("the sound archive's index is damaged");
    bytes index(index_len);
    if (index_len && !file_.read(reinterpret_cast<char*>(index.data()), std::streamsize(index_len)))
        throw archive_error("the sound archive's index is damaged");
    cipher.apply(index.data(), index.size(), index_head_size);
    std::size_t at = 0;
    const std::uint64_t data_start = index_head_size + index_len;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (index.size() - at < 2) throw archive_error("the sound archive's index is damaged");
        std::size_t len = std::size_t(get_le(&index[at], 2));
        at += 2;
        if (index.size() - at < len + 20) throw archive_error("the sound archive's index is damaged");
        std::string name(reinterpret_cast<const char*>(&index[at]), len);
        at += len;
        entry e{get_le(&index[at], 8), get_le(&index[at + 8], 8),
                std::uint32_t(get_le(&index[at + 16], 4))};
        at += 20;
        if (e.position < data_start || e.position > stream_size_ ||
            e.size > stream_size_ - e.position)
            throw archive_error("the sound archive's index is damaged");
        if (safe_name(name)) entries_.emplace(std::move(name), e);   // others are never asked for
    }
}

bool archive_reader::contains(const std::string& name) const {
    return entries_.count(name) != 0;
}

std::vector<std::string> archive_reader::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

bytes archive_reader::read(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw archive_error("no such sound in the archive");
    const entry& e = it->second;
    bytes data(e.size);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_.clear();
        file_.seekg(std::streamoff(header_size + e.position));
        if (e.size && !file_.read(reinterpret_cast<char*>(data.data()), std::streamsize(e.size)))
            throw archive_error("the sound archive is damaged");
    }
    chacha20(key_, nonce_).apply(data.data(), data.size(), e.position);
    if (crc32(data.data(), data.size()) != e.crc) throw archive_error("a sound in the archive is damaged");
    return data;
}

}  // namespace qlal
