/*
 * Writes and reads sound archives made of a header, a sealed index and then the sealed files one
 * after another. build_archive checks the names, draws a nonce for each file and seals the whole
 * under one key derived from the caller's string; archive_reader opens the index when constructed
 * and decrypts one file for each read. The index holds sizes and nonces but no offsets: the reader
 * adds the sizes up, so the files must follow in index order. Reads share one stream under a lock.
 */
#include "sound_archive.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <set>

namespace qlal {

namespace {

constexpr char file_magic[4] = {'Q', 'L', 'S', 'A'};
// The context that keys the derivation; tools/pack_sounds uses the same bytes.
constexpr char key_context[] = "quorland sound archive key v1";

// These sizes are declared apart from libsodium, which gets the buffers as bare pointers; a
// mismatch would make it read or write past them. The header offsets used below rest on the nonce
// size too.
static_assert(archive_nonce_size == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(archive_tag_size == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(sizeof(archive_key_bytes) == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void need_sodium() {
    // A repeated call returns 1, not an error, so each user of the library may call this first.
    if (sodium_init() < 0) throw archive_error("the cipher library does not start");
}

// Lowest byte first: 300 in 2 bytes becomes 44, 1. Bits above the n bytes are dropped, so the
// value has to fit.
void put_le(bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    // Widened before the shift: a byte would otherwise be promoted to int, which is too narrow for
    // the upper bytes of an 8-byte number.
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

const unsigned char* as_uc(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Appends `plain` sealed under `key` and `nonce`, with `ad` as associated data.
void seal_to(bytes& out, const std::uint8_t* plain, std::size_t size, const std::uint8_t* ad,
             std::size_t ad_size, const std::uint8_t* nonce, const archive_key_bytes& key) {
    // An offset, not a pointer, because the resize may move the storage. For the same reason none
    // of the inputs may point into `out`.
    const std::size_t at = out.size();
    out.resize(at + size + archive_tag_size);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + at, &written, plain, size, ad,
                                               ad_size, nullptr, nonce, key.data());
}

// Opens `sealed` (plain length + tag) into `plain`; false when it does not authenticate.
bool open_into(std::uint8_t* plain, const std::uint8_t* sealed, std::size_t sealed_size,
               const std::uint8_t* ad, std::size_t ad_size, const std::uint8_t* nonce,
               const archive_key_bytes& key) {
    unsigned long long got = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &got, nullptr, sealed, sealed_size,
                                                      ad, ad_size, nonce, key.data()) == 0;
}

[[noreturn]] void damaged_index() { throw archive_error("the sound archive's index is damaged"); }

}  // namespace

// ---------------------------------------------------------------- names and keys

bool safe_name(const std::string& name) {
    // The upper limit is the largest length that fits the index's 2-byte field.
    if (name.empty() || name.size() > 0xffff) return false;
    if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (name[0] == '/') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    // Refused anywhere in the name, not only as a path step, so "a..b.ogg" is turned down as well.
    if (name.find("..") != std::string::npos) return false;
    return true;
}

archive_key_bytes archive_key(const std::string& key) {
    need_sodium();
    archive_key_bytes out{};
    // The caller's string is the message and the fixed context is the hash's key, so a string of
    // any length gives a key of the right size. The -1 leaves out the context's closing zero byte.
    crypto_generichash(out.data(), out.size(), as_uc(key), key.size(),
                       reinterpret_cast<const unsigned char*>(key_context),
                       sizeof key_context - 1);
    return out;
}

// ---------------------------------------------------------------- writing

bytes seal_archive_index(const bytes& index, const archive_key_bytes& key) {
    // The reader applies the same limit, so an index that is written here is not refused there for
    // its size.
    if (index.size() + archive_tag_size > archive_max_index)
        throw archive_error("too many files for one archive");
    need_sodium();
    bytes out(file_magic, file_magic + 4);
    out.push_back(archive_version);
    // The first 5 bytes are the magic and the version; the nonce fills 5 to 28 and the length
    // starts at 29.
    out.resize(5 + archive_nonce_size);
    randombytes_buf(out.data() + 5, archive_nonce_size);
    // The length counts the tag and is written before sealing, because the finished header is
    // itself authenticated along with the index.
    put_le(out, index.size() + archive_tag_size, 4);
    // A copy, since seal_to resizes `out` and pointers into it could then dangle.
    const bytes header(out);
    seal_to(out, index.data(), index.size(), header.data(), header.size(), header.data() + 5, key);
    return out;
}

// Seals one file for a caller that puts an archive together in pieces. The nonce must be the one
// listed for this file in the index, and must not serve twice under the same key.
bytes seal_archive_file(const std::string& name, const bytes& data, const archive_nonce& nonce,
                        const archive_key_bytes& key) {
    bytes out;
    seal_to(out, data.data(), data.size(), as_uc(name), name.size(), nonce.data(), key);
    return out;
}

bytes build_archive(const std::vector<std::pair<std::string, bytes>>& files,
                    const std::string& key) {
    if (files.size() > archive_max_entries) throw archive_error("too many files for one archive");
    std::set<std::string> seen;
    for (const auto& f : files) {
        if (!safe_name(f.first)) throw archive_error("unsafe name in archive: " + f.first);
        // The reader treats a repeated name as a damaged index, so it is refused before anything
        // is sealed.
        if (!seen.insert(f.first).second) throw archive_error("name twice in archive: " + f.first);
    }
    // Clears the derived key when the function is left, by an exception too; the reference below
    // avoids a second copy that would not be cleared.
    struct wiped {
        archive_key_bytes k;
        ~wiped() { sodium_memzero(k.data(), k.size()); }
    } kept{archive_key(key)};
    const archive_key_bytes& k = kept.k;
    // Kept for the second loop: the index comes first in the archive and lists the nonces, so they
    // are drawn before any file is sealed.
    std::vector<archive_nonce> nonces(files.size());
    bytes index;
    put_le(index, files.size(), 4);
    for (std::size_t i = 0; i < files.size(); ++i) {
        randombytes_buf(nonces[i].data(), nonces[i].size());
        // One entry is the name's length, the name, the plain size and the nonce: for "a.ogg" 2 +
        // 5 + 8 + 24, or 39 bytes.
        put_le(index, files[i].first.size(), 2);
        index.insert(index.end(), files[i].first.begin(), files[i].first.end());
        put_le(index, files[i].second.size(), 8);
        index.insert(index.end(), nonces[i].begin(), nonces[i].end());
    }
    bytes out = seal_archive_index(index, k);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, data] = files[i];
        seal_to(out, data.data(), data.size(), as_uc(name), name.size(), nonces[i].data(), k);
    }
    return out;
}

// ---------------------------------------------------------------- reading

archive_reader::archive_reader(const std::string& path, const std::string& key)
    : in_(std::make_unique<std::ifstream>(path, std::ios::binary)) {
    if (!*in_) throw archive_error("cannot open the sound archive");
    open(key);
}

archive_reader::archive_reader(std::unique_ptr<std::istream> in, const std::string& key)
    : in_(std::move(in)) {
    if (!in_ || !*in_) throw archive_error("cannot open the sound archive");
    open(key);
}

// The key is kept for as long as the reader lives because each read needs it, and is cleared here.
archive_reader::~archive_reader() { sodium_memzero(key_.data(), key_.size()); }

void archive_reader::open(const std::string& key) {
    in_->seekg(0, std::ios::end);
    const auto end = in_->tellg();
    if (end < 0) throw archive_error("cannot open the sound archive");
    const std::uint64_t total = std::uint64_t(end);
    in_->seekg(0);
    std::uint8_t head[archive_header_size];
    if (total < archive_header_size || !in_->read(reinterpret_cast<char*>(head), sizeof head))
        throw archive_error("the sound archive is too short");
    if (std::memcmp(head, file_magic, 4) != 0) throw archive_error("not a sound archive");
    if (head[4] != archive_version) throw archive_error("the sound archive's version is unknown");
    const std::uint64_t sealed_len = get_le(head + 29, 4);
    // Checked before the length sizes a buffer. The smallest index is the tag and a 4-byte count
    // of zero files; the subtraction cannot wrap, as `total` is at least the header size by now.
    if (sealed_len < archive_tag_size + 4 || sealed_len > archive_max_index ||
        sealed_len > total - archive_header_size)
        throw archive_error("the sound archive is damaged or cut short");
    bytes sealed(sealed_len);
    if (!in_->read(reinterpret_cast<char*>(sealed.data()), std::streamsize(sealed_len)))
        throw archive_error("the sound archive is damaged or cut short");
    key_ = archive_key(key);
    bytes index(sealed_len - archive_tag_size);
    // The header is the associated data, so a change to any of its bytes makes this fail just as a
    // wrong key does.
    if (!open_into(index.data(), sealed.data(), sealed.size(), head, sizeof head, head + 5, key_))
        throw archive_error("the sound archive does not open with this key, or is damaged");

    // The index authenticated, so what follows holds unless the key's holder wrote it wrong:
    // still every count and length is checked before use.
    const std::uint64_t count = get_le(index.data(), 4);
    if (count > archive_max_entries) damaged_index();
    std::size_t at = 4;
    // Where the first sealed file starts; each entry then moves it on by its size and tag.
    std::uint64_t position = archive_header_size + sealed_len;
    for (std::uint64_t i = 0; i < count; ++i) {
        // `at` never passes the index's size, so the subtraction cannot wrap, whereas adding to
        // `at` would need a check of its own.
        if (index.size() - at < 2) damaged_index();
        const std::size_t len = std::size_t(get_le(&index[at], 2));
        at += 2;
        if (index.size() - at < len + 8 + archive_nonce_size) damaged_index();
        std::string name(reinterpret_cast<const char*>(&index[at]), len);
        at += len;
        entry e{position, get_le(&index[at], 8), {}};
        at += 8;
        std::memcpy(e.nonce.data(), &index[at], archive_nonce_size);
        at += archive_nonce_size;
        // Subtracts step by step, because adding a huge size to the position could wrap past zero.
        // With a total of 1000, a size of 900 and a 16-byte tag, 84 is left, so a file at position
        // 80 fits and one at 90 does not.
        if (e.size > total || total - e.size < archive_tag_size ||
            total - e.size - archive_tag_size < position)
            throw archive_error("the sound archive is damaged or cut short");
        position += e.size + archive_tag_size;
        // An unsafe name is never asked for; a name twice is a damaged index.
        if (safe_name(name) && !entries_.emplace(std::move(name), e).second) damaged_index();
    }
    if (at != index.size()) damaged_index();
    // The files must end exactly where the archive does, so one with bytes added or cut off at the
    // end is refused.
    if (position != total) throw archive_error("the sound archive is damaged or cut short");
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
    bytes sealed(e.size + archive_tag_size);
    {
        // Covers the seek and the read, which have to stay together on the shared stream;
        // decryption works on local data after the lock is released.
        std::lock_guard<std::mutex> lock(mutex_);
        // A read that failed earlier leaves error bits set, and with them the seek below would
        // fail as well.
        in_->clear();
        in_->seekg(std::streamoff(e.position));
        if (!in_->read(reinterpret_cast<char*>(sealed.data()), std::streamsize(sealed.size())))
            throw archive_error("the sound archive is damaged");
    }
    bytes data(e.size);
    // The name is the associated data, so sealed bytes that belong to one name do not open under
    // another.
    if (!open_into(data.data(), sealed.data(), sealed.size(), as_uc(name), name.size(),
                   e.nonce.data(), key_))
        throw archive_error("a sound in the archive is damaged");
    return data;
}

}  // namespace qlal
