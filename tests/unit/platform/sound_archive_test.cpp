// The sound archive format, its cipher and hashes, and the tone synthesis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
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

const std::array<std::uint8_t, 12> nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

TEST(SoundArchiveHash, KnownDigests) {
    struct { std::string in, out; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        auto d = qlal::sha256(c.in);
        EXPECT_EQ(hex(d.data(), d.size()), c.out) << c.in.size();
    }
    auto s = text("123456789");
    EXPECT_EQ(qlal::crc32(s.data(), s.size()), 0xcbf43926u);
}

TEST(SoundArchiveCipher, MatchesTheStandardVectorAndSeeksAnywhere) {
    std::array<std::uint8_t, 32> key{};
    for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i);
    const std::array<std::uint8_t, 12> n = {0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
    std::string plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one "
                        "tip for the future, sunscreen would be it.";
    qlal::bytes data = text(plain);
    qlal::chacha20(key, n, 1).apply(data.data(), data.size(), 0);
    EXPECT_EQ(hex(data.data(), 16), "6e2e359a2568f98041ba0728dd0d6981");
    EXPECT_EQ(hex(data.data() + data.size() - 2, 2), "874d");
    // Deciphering any slice on its own gives the plain text back.
    for (std::size_t start : {0u, 1u, 63u, 64u, 65u, 100u}) {
        qlal::bytes part(data.begin() + long(start), data.end());
        qlal::chacha20(key, n, 1).apply(part.data(), part.size(), start);
        EXPECT_EQ(std::string(part.begin(), part.end()), plain.substr(start)) << start;
    }
}

TEST(SoundArchive, RoundTripAndLookups) {
    std::vector<std::pair<std::string, qlal::bytes>> files = {
        {"chat2.ogg", text("first file")}, {"steps/wood1.ogg", text(std::string(5000, 'w'))},
        {"empty.wav", {}}};
    const std::string key = "Ab1$Ab1$Ab1$";
    auto blob = qlal::build_archive(files, key, nonce);
    // The plain names and contents are not in the file.
    std::string raw(blob.begin(), blob.end());
    EXPECT_EQ(raw.find("chat2"), std::string::npos);
    EXPECT_EQ(raw.find("wwwwwwww"), std::string::npos);

    qlal::archive_reader r(write_temp(blob, "round"), key);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"chat2.ogg", "empty.wav", "steps/wood1.ogg"}));
    for (const auto& f : files) EXPECT_EQ(r.read(f.first), f.second) << f.first;
    EXPECT_FALSE(r.contains("missing.ogg"));
    EXPECT_THROW(r.read("missing.ogg"), qlal::archive_error);
}

TEST(SoundArchive, RefusesWrongKeysDamageAndBadNames) {
    auto blob = qlal::build_archive({{"a.ogg", text(std::string(300, 'a'))}}, "right", nonce);
    EXPECT_THROW(qlal::archive_reader(write_temp(blob, "key"), "wrong"), qlal::archive_error);

    auto damaged = blob;
    damaged.back() ^= 0x40;    // inside the data: the index opens, the file does not
    qlal::archive_reader r(write_temp(damaged, "data"), "right");
    EXPECT_THROW(r.read("a.ogg"), qlal::archive_error);

    auto cut = blob;
    cut.resize(cut.size() - 10);   // the index points past the end
    EXPECT_THROW(qlal::archive_reader(write_temp(cut, "cut"), "right"), qlal::archive_error);

    qlal::bytes not_archive = text("RIFF....WAVEfmt this is no archive at all");
    EXPECT_THROW(qlal::archive_reader(write_temp(not_archive, "plain"), "right"),
                 qlal::archive_error);
    EXPECT_THROW(qlal::archive_reader(temp_name("no_such_archive"), "right"),
                 qlal::archive_error);

    for (const std::string& bad : std::vector<std::string>{"", "/abs.ogg", "../x.ogg", "a/../b.ogg", "a\\b.ogg",
                            std::string("a\0b", 3), "C:/x.ogg"}) {
        EXPECT_FALSE(qlal::safe_name(bad)) << bad;
        EXPECT_THROW(qlal::build_archive({{bad, {}}}, "k", nonce), qlal::archive_error) << bad;
    }
    EXPECT_TRUE(qlal::safe_name("steps/wood1.ogg"));
    EXPECT_THROW(qlal::build_archive({{"a.ogg", {}}, {"a.ogg", {}}}, "k", nonce),
                 qlal::archive_error);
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
