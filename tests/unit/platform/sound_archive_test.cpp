// The sound archive format and the tone synthesis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "../../../platform/native/al/sound_archive.hpp"
#include "../../../platform/native/al/tone.hpp"

namespace {

std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

qlal::bytes text(const std::string& s) { return qlal::bytes(s.begin(), s.end()); }

// Names carry the process id: ctest runs the cases side by side, and other runs share /tmp.
std::string temp_name(const std::string& stem) {
    return testing::TempDir() + stem + "_" + std::to_string(::getpid()) + ".dat";
}

// A file that is removed again when the statement that wrote it ends (the reader keeps it open).
struct temp_file {
    std::string path;
    ~temp_file() { std::remove(path.c_str()); }
    operator const std::string&() const { return path; }
};

temp_file write_temp(const qlal::bytes& data, const char* tag) {
    std::string path = temp_name(std::string("archive_") + tag);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return temp_file{path};   // a prvalue: no copy whose end would remove the file early
}

std::unique_ptr<std::istream> in_memory(const qlal::bytes& data) {
    return std::make_unique<std::istringstream>(std::string(data.begin(), data.end()));
}

void put_le(qlal::bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// An index entry as the archive writes it.
void index_entry(qlal::bytes& index, const std::string& name, std::uint64_t size,
                 const qlal::archive_nonce& nonce) {
    put_le(index, name.size(), 2);
    index.insert(index.end(), name.begin(), name.end());
    put_le(index, size, 8);
    index.insert(index.end(), nonce.begin(), nonce.end());
}

const std::string key = "Ab1$Ab1$Ab1$";

}  // namespace

// tools/pack_sounds derives the key in Python (BLAKE2b keyed with the same context): these
// digests pin the derivation on both sides.
TEST(SoundArchive, KeyDerivationIsFixed) {
    struct { std::string in, out; } cases[] = {
        {"", "fb42f42666e22ce36703630ff23380a9f19bb9135931845a1dc21f27e1f31193"},
        {"Ab1$Ab1$Ab1$", "8b229a28c66f6145699bf3c82062e00cf979154718050ea8d60d685cc6a6b2b5"},
        {"\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87",
         "b41d9f282aee684e7bd5af9b7c826ce79e57bd615d2374e66c4068ee88395483"},
    };
    for (const auto& c : cases) {
        auto k = qlal::archive_key(c.in);
        EXPECT_EQ(hex(k.data(), k.size()), c.out) << c.in;
    }
}

TEST(SoundArchive, RoundTripAndLookups) {
    std::vector<std::pair<std::string, qlal::bytes>> files = {
        {"chat2.ogg", text("first file")}, {"steps/wood1.ogg", text(std::string(5000, 'w'))},
        {"empty.wav", {}}};
    auto blob = qlal::build_archive(files, key);
    // The plain names and contents are not in the file, and every archive has fresh nonces.
    std::string raw(blob.begin(), blob.end());
    EXPECT_EQ(raw.find("chat2"), std::string::npos);
    EXPECT_EQ(raw.find("wwwwwwww"), std::string::npos);
    EXPECT_NE(qlal::build_archive(files, key), blob);

    qlal::archive_reader r(write_temp(blob, "round"), key);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"chat2.ogg", "empty.wav", "steps/wood1.ogg"}));
    for (const auto& f : files) EXPECT_EQ(r.read(f.first), f.second) << f.first;
    EXPECT_FALSE(r.contains("missing.ogg"));
    EXPECT_THROW(r.read("missing.ogg"), qlal::archive_error);

    qlal::archive_reader none(in_memory(qlal::build_archive({}, key)), key);
    EXPECT_TRUE(none.names().empty());
}

// Every byte of the file is covered: flipping any one of them, cutting the file anywhere or
// adding to it is refused, at open or when the file it spoils is read, and never gives other
// bytes as a sound.
TEST(SoundArchive, RefusesEveryFlippedByteCutAndWrongKey) {
    const std::vector<std::pair<std::string, qlal::bytes>> files = {
        {"a.ogg", text("alpha sound")}, {"b/c.wav", text(std::string(70, 'c'))}};
    const auto blob = qlal::build_archive(files, key);
    auto refused = [&](const qlal::bytes& data) {
        try {
            qlal::archive_reader r(in_memory(data), key);
            bool any = false;
            for (const auto& f : files) {
                try {
                    EXPECT_EQ(r.read(f.first), f.second);
                } catch (const qlal::archive_error&) {
                    any = true;
                }
            }
            return any;
        } catch (const qlal::archive_error&) {
            return true;
        }
    };
    ASSERT_FALSE(refused(blob));
    for (std::size_t at = 0; at < blob.size(); ++at) {
        for (std::uint8_t bit : {0x01, 0x80}) {
            auto flipped = blob;
            flipped[at] ^= bit;
            EXPECT_TRUE(refused(flipped)) << "byte " << at;
        }
    }
    for (std::size_t len = 0; len < blob.size(); ++len) {
        const qlal::bytes cut(blob.begin(), blob.begin() + long(len));
        EXPECT_THROW(qlal::archive_reader(in_memory(cut), key), qlal::archive_error)
            << "cut to " << len;
    }
    auto longer = blob;
    longer.push_back(0);
    EXPECT_THROW(qlal::archive_reader(in_memory(longer), key), qlal::archive_error);
    for (const std::string wrong : {"", "Ab1$Ab1$Ab1", "Ab1$Ab1$Ab1$ "}) {
        EXPECT_THROW(qlal::archive_reader(in_memory(blob), wrong), qlal::archive_error) << wrong;
    }
    // Another archive under the same key does not lend its files.
    const auto other = qlal::build_archive({{"a.ogg", text("other sound")}}, key);
    const long a_len = 11 + qlal::archive_tag_size, c_len = 70 + qlal::archive_tag_size;
    auto spliced = blob;
    std::copy(other.end() - a_len, other.end(), spliced.end() - c_len - a_len);
    EXPECT_TRUE(refused(spliced));

    qlal::bytes not_archive = text("RIFF....WAVEfmt this is no archive at all, none at all");
    EXPECT_THROW(qlal::archive_reader(write_temp(not_archive, "plain"), key), qlal::archive_error);
    EXPECT_THROW(qlal::archive_reader(testing::TempDir() + "no_such_archive.dat", key),
                 qlal::archive_error);
}

// Two sealed files of one length swapped in place: each still authenticates on its own nonce
// and name, so each is refused.
TEST(SoundArchive, RefusesFilesSwappedInPlace) {
    const auto blob = qlal::build_archive({{"a.ogg", text("1111")}, {"b.ogg", text("2222")}}, key);
    auto swapped = blob;
    const std::size_t one = 4 + qlal::archive_tag_size;
    std::swap_ranges(swapped.end() - long(2 * one), swapped.end() - long(one),
                     swapped.end() - long(one));
    qlal::archive_reader r(in_memory(swapped), key);
    EXPECT_THROW(r.read("a.ogg"), qlal::archive_error);
    EXPECT_THROW(r.read("b.ogg"), qlal::archive_error);
}

// An index that authenticates but says what the file cannot hold (a writer's fault) is still
// refused whole.
TEST(SoundArchive, RefusesAnAuthenticIndexThatDoesNotFitTheFile) {
    const auto k = qlal::archive_key(key);
    const qlal::archive_nonce n{};
    const auto file = qlal::seal_archive_file("a.ogg", text("data"), n, k);
    struct Case {
        const char* what;
        std::uint64_t count;
        std::vector<std::pair<std::string, std::uint64_t>> entries;
        std::size_t extra;   // stray bytes at the end of the index
        bool opens;
    } cases[] = {
        {"as written", 1, {{"a.ogg", 4}}, 0, true},
        {"count above the entries", 2, {{"a.ogg", 4}}, 0, false},
        {"count below the entries", 0, {{"a.ogg", 4}}, 0, false},
        {"too many entries", qlal::archive_max_entries + 1, {{"a.ogg", 4}}, 0, false},
        {"stray bytes", 1, {{"a.ogg", 4}}, 3, false},
        {"length past the end", 1, {{"a.ogg", 5}}, 0, false},
        {"length short of the end", 1, {{"a.ogg", 3}}, 0, false},
        {"huge length", 1, {{"a.ogg", ~std::uint64_t(0) - 8}}, 0, false},
        {"a name twice", 2, {{"a.ogg", 4}, {"a.ogg", 0}}, 0, false},
        {"unsafe name skipped", 1, {{"../a.ogg", 4}}, 0, true},
    };
    for (const auto& c : cases) {
        qlal::bytes index;
        put_le(index, c.count, 4);
        for (const auto& [name, size] : c.entries) index_entry(index, name, size, n);
        index.resize(index.size() + c.extra);
        auto blob = qlal::seal_archive_index(index, k);
        blob.insert(blob.end(), file.begin(), file.end());
        if (c.entries.size() == 2) blob.insert(blob.end(), qlal::archive_tag_size, 0);
        if (!c.opens) {
            EXPECT_THROW(qlal::archive_reader(in_memory(blob), key), qlal::archive_error) << c.what;
            continue;
        }
        qlal::archive_reader r(in_memory(blob), key);
        if (r.contains("a.ogg")) {
            EXPECT_EQ(r.read("a.ogg"), text("data")) << c.what;
        }
        EXPECT_EQ(r.names().size(), c.entries[0].first == "a.ogg" ? 1u : 0u) << c.what;
    }
}

TEST(SoundArchive, RefusesUnsafeOrRepeatedNames) {
    const std::vector<std::string> bad_names = {
        "", "/abs.ogg", "../x.ogg", "a/../b.ogg", "a\\b.ogg", std::string("a\0b", 3), "C:/x.ogg",
        std::string(0x10000, 'a')};
    for (const std::string& bad : bad_names) {
        EXPECT_FALSE(qlal::safe_name(bad)) << bad;
        EXPECT_THROW(qlal::build_archive({{bad, {}}}, "k"), qlal::archive_error) << bad;
    }
    EXPECT_TRUE(qlal::safe_name("steps/wood1.ogg"));
    EXPECT_THROW(qlal::build_archive({{"a.ogg", {}}, {"a.ogg", {}}}, "k"), qlal::archive_error);
}

TEST(Tone, LengthLevelsAndFades) {
    auto t = qlal::make_tone(441.0, 100, 1, 0.0, 10, 10, 44100);
    ASSERT_EQ(t.size(), 4410u);
    EXPECT_EQ(t.front(), 0);
    EXPECT_EQ(t.back(), 0);     // faded out to silence
    int peak = 0;
    for (auto v : t) peak = std::max(peak, std::abs(int(v)));
    EXPECT_NEAR(peak, 0.8 * 32767, 50);
    auto quiet = qlal::make_tone(441.0, 100, 1, -20.0, 0, 0, 44100);
    int qpeak = 0;
    for (auto v : quiet) qpeak = std::max(qpeak, std::abs(int(v)));
    EXPECT_NEAR(qpeak, 0.08 * 32767, 10);
    EXPECT_TRUE(qlal::make_tone(0.0, 100, 1, 0, 0, 0).empty());
    EXPECT_TRUE(qlal::make_tone(440.0, -5, 1, 0, 0, 0).empty());
    EXPECT_EQ(qlal::make_tone(440.0, 10'000'000, 1, 0, 0, 0, 8000).size(), 60u * 8000);
    auto square = qlal::make_tone(100.0, 20, 2, 0.0, 0, 0, 8000);
    EXPECT_EQ(square[0], square[10]);
    EXPECT_EQ(square[45], -square[5]);
    EXPECT_DOUBLE_EQ(qlal::gain_from_db(-100.0), 0.0);
    EXPECT_NEAR(qlal::gain_from_db(-6.0), 0.501, 0.001);
}
