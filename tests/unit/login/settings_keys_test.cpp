/*
 * Holds the list of settings that are read against the list of those that are written, by key,
 * field and kind, so that a stored value comes back into the field it came from. Further tests pin
 * the naming of keys, the store reader that belongs to each kind, and exact lookup by key. The
 * last one covers the port range and the fallback used when the configured text gives no usable
 * port.
 */
#include "login/settings_keys.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using login::Kind;

// Duplicate keys collapse in the set, so a result smaller than kSettingCount means that a key is
// listed twice.
std::set<std::string> keys_of(std::span<const login::Setting, login::kSettingCount> list) {
    std::set<std::string> out;
    for (const auto& s : list) out.insert(s.key);
    return out;
}

TEST(SettingsKeys, ReaderAndWriterAgreeExceptBufferloggingAndPreloading) {
    const auto read = keys_of(login::read_settings());
    const auto written = keys_of(login::written_settings());
    ASSERT_EQ(read.size(), login::kSettingCount) << "a key read twice";
    ASSERT_EQ(written.size(), login::kSettingCount) << "a key written twice";
    std::vector<std::string> only_read, only_written;
    // Both differences are gathered in the sorted order of the sets and compared whole, so any
    // further one-sided key fails the test and is printed by name.
    for (const auto& k : read) if (!written.count(k)) only_read.push_back(k);
    for (const auto& k : written) if (!read.count(k)) only_written.push_back(k);
    EXPECT_EQ(only_read, std::vector<std::string>{"g.bufferlogging"});
    EXPECT_EQ(only_written, std::vector<std::string>{"g.preloading"});
    // A key both sides use pairs with the same field and is read back as the same kind.
    for (const auto& s : login::written_settings()) {
        // A key that is only written, such as g.preloading, finds no partner here and is skipped;
        // the comparison above has already accounted for it.
        const login::Setting* r = login::find_setting(login::read_settings(), s.key);
        if (!r) continue;
        EXPECT_STREQ(r->field, s.field) << s.key;
        EXPECT_EQ(r->kind, s.kind) << s.key;
    }
}

// A key outside the bare set must be "g." plus its field, as "g.netport" is for "netport". Adding
// a prefixed setting to either list changes the count of 66 expected below.
TEST(SettingsKeys, TenBareKeysAndEveryOtherIsThePrefixedFieldName) {
    const std::set<std::string> bare = {"lang", "buffersave", "bitrate", "soundcard",
                                        "buffersourcelang", "mastervolume", "buffertargetlang",
                                        "sendsourcelang", "sendtargetlang", "motdhash"};
    for (auto list : {login::read_settings(), login::written_settings()}) {
        int prefixed = 0;
        for (const auto& s : list) {
            const std::string key = s.key, field = s.field;
            if (bare.count(key)) {
                EXPECT_EQ(key, field);
            } else {
                EXPECT_EQ(key, "g." + field);
                ++prefixed;
            }
        }
        EXPECT_EQ(prefixed, 66);
    }
    // "lang" is stored under "lang", never under "g.lang".
    EXPECT_NE(login::find_setting(login::written_settings(), "lang"), nullptr);
    EXPECT_EQ(login::find_setting(login::written_settings(), "g.lang"), nullptr);
}

TEST(SettingsKeys, OnlyMastervolumeIsDecimalAndOnlyPreloadingIsNeverReadBack) {
    for (auto list : {login::read_settings(), login::written_settings()}) {
        for (const auto& s : list) {
            // Comparing two truth values checks both directions: mastervolume must be decimal, and
            // no other key may be.
            EXPECT_EQ(s.kind == Kind::decimal, std::string(s.key) == "mastervolume") << s.key;
            EXPECT_EQ(s.kind == Kind::as_held, std::string(s.key) == "g.preloading") << s.key;
        }
    }
}

TEST(SettingsKeys, EachKindNamesItsStoreReader) {
    EXPECT_EQ(login::reader_for(Kind::text), "read");
    EXPECT_EQ(login::reader_for(Kind::number), "readn");
    EXPECT_EQ(login::reader_for(Kind::decimal), "readf");
    // A value of kind as_held has no store reader, which fits its one key being absent from the
    // list that is read.
    EXPECT_TRUE(login::reader_for(Kind::as_held).empty());
}

TEST(SettingsKeys, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(login::find_setting(login::read_settings(), "G.netport"), nullptr);
    EXPECT_EQ(login::find_setting(login::read_settings(), "g.netpor"), nullptr);
    const login::Setting* s = login::find_setting(login::read_settings(), "g.netport");
    // Stops the test on a null result, since the next line dereferences it.
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->field, "netport");
}

TEST(SettingsPort, OnlyWholeNumbersFromOneTo65535AreAPort) {
    for (long long p : {1LL, 80LL, 32150LL, 65535LL}) EXPECT_TRUE(login::usable_port(p)) << p;
    // The low 32 bits of 1LL << 40 are all zero, so the range has to be tested on the full long
    // long value.
    for (long long p : {0LL, -1LL, 65536LL, 1LL << 40}) EXPECT_FALSE(login::usable_port(p)) << p;
    struct Case {
        const char* configured;
        long long port;
    };
    // Text that is not a whole number from 1 to 65535 gives 32150. Blanks around the number are
    // accepted, so " 4000 " gives 4000, but "1.5" is refused as a whole and not cut to 1, which
    // would itself be a usable port. "999999999999" does not fit in 32 bits and falls back as
    // well.
    for (const Case& c : {Case{"32150", 32150}, Case{" 4000 ", 4000}, Case{"65535", 65535},
                          Case{"0", 32150}, Case{"65536", 32150}, Case{"-5", 32150},
                          Case{"1.5", 32150}, Case{"abc", 32150}, Case{"", 32150},
                          Case{"999999999999", 32150}}) {
        EXPECT_EQ(login::default_port(c.configured), c.port) << c.configured;
    }
}

}  // namespace
