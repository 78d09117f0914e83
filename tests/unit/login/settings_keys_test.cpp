#include "login/settings_keys.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using login::Kind;
using K = login::Kind;

struct Row {
    std::string key;
    std::string field;
    Kind kind;
};

// The reader's rows, in the order it restores them.
const std::vector<Row>& expected_read() {
    static const std::vector<Row> rows = {
        {"lang", "lang", K::text},
        {"g.netaddress", "netaddress", K::text},
        {"g.netport", "netport", K::number},
        {"g.listen", "listen", K::number},
        {"buffersave", "buffersave", K::number},
        {"bitrate", "bitrate", K::number},
        {"soundcard", "soundcard", K::text},
        {"buffersourcelang", "buffersourcelang", K::text},
        {"mastervolume", "mastervolume", K::decimal},
        {"buffertargetlang", "buffertargetlang", K::text},
        {"sendsourcelang", "sendsourcelang", K::text},
        {"sendtargetlang", "sendtargetlang", K::text},
        {"g.pkill", "pkill", K::number},
        {"g.askjaws", "askjaws", K::number},
        {"g.inputdevice", "inputdevice", K::number},
        {"g.crepeat", "crepeat", K::number},
        {"g.charrepeat", "charrepeat", K::number},
        {"g.keytheme", "keytheme", K::number},
        {"g.pkeysound", "pkeysound", K::number},
        {"g.musvolume", "musvolume", K::number},
        {"g.checkupdate", "checkupdate", K::number},
        {"g.rcontrol", "rcontrol", K::number},
        {"g.menusesleri", "menusesleri", K::number},
        {"g.savelogs", "savelogs", K::number},
        {"g.hwindow", "hwindow", K::number},
        {"g.loading", "loading", K::number},
        {"g.autowalk", "autowalk", K::number},
        {"g.slot5", "slot5", K::text},
        {"g.currentlangfile", "currentlangfile", K::text},
        {"g.slot7", "slot7", K::text},
        {"g.slot0", "slot0", K::text},
        {"g.slot9", "slot9", K::text},
        {"g.slot8", "slot8", K::text},
        {"g.slot6", "slot6", K::text},
        {"g.stream_volume", "stream_volume", K::number},
        {"motdhash", "motdhash", K::text},
        {"g.altsounds", "altsounds", K::number},
        {"g.itembeep", "itembeep", K::number},
        {"g.thunder", "thunder", K::number},
        {"g.pitchable", "pitchable", K::number},
        {"g.weaponping", "weaponping", K::number},
        {"g.kdsound", "kdsound", K::number},
        {"g.levelsound", "levelsound", K::number},
        {"g.afkmode", "afkmode", K::number},
        {"g.canmusicplay", "canmusicplay", K::number},
        {"g.farekullan", "farekullan", K::number},
        {"g.name", "name", K::text},
        {"g.lobbyname", "lobbyname", K::text},
        {"g.focus0", "focus0", K::text},
        {"g.focus9", "focus9", K::text},
        {"g.focus8", "focus8", K::text},
        {"g.focus7", "focus7", K::text},
        {"g.focus6", "focus6", K::text},
        {"g.focus5", "focus5", K::text},
        {"g.focus4", "focus4", K::text},
        {"g.focus3", "focus3", K::text},
        {"g.focus2", "focus2", K::text},
        {"g.svg", "svg", K::text},
        {"g.menumusvol", "menumusvol", K::number},
        {"g.cpuask", "cpuask", K::number},
        {"g.keyboardtheme", "keyboardtheme", K::number},
        {"g.readonlinemsgs", "readonlinemsgs", K::number},
        {"g.beacons", "beacons", K::number},
        {"g.rules", "rules", K::number},
        {"g.password", "password", K::text},
        {"g.level", "level", K::number},
        {"g.xp", "xp", K::number},
        {"g.xpmaster", "xpmaster", K::number},
        {"g.xprequired", "xprequired", K::number},
        {"g.playlogo", "playlogo", K::number},
        {"g.steam", "steam", K::number},
        {"g.bufferlogging", "bufferlogging", K::number},
        {"g.usehrtfg", "usehrtfg", K::number},
        {"g.cpudecrease", "cpudecrease", K::number},
        {"g.isaretbip", "isaretbip", K::number},
        {"g.bufferbeep", "bufferbeep", K::number}};
    return rows;
}

// The writer's rows, in the order it stores them.
const std::vector<Row>& expected_written() {
    static const std::vector<Row> rows = {
        {"g.pkill", "pkill", K::number},
        {"g.listen", "listen", K::number},
        {"g.netaddress", "netaddress", K::text},
        {"g.netport", "netport", K::number},
        {"buffersave", "buffersave", K::number},
        {"soundcard", "soundcard", K::text},
        {"bitrate", "bitrate", K::number},
        {"lang", "lang", K::text},
        {"g.musvolume", "musvolume", K::number},
        {"mastervolume", "mastervolume", K::decimal},
        {"g.askjaws", "askjaws", K::number},
        {"g.inputdevice", "inputdevice", K::number},
        {"g.keytheme", "keytheme", K::number},
        {"buffersourcelang", "buffersourcelang", K::text},
        {"buffertargetlang", "buffertargetlang", K::text},
        {"g.crepeat", "crepeat", K::number},
        {"g.charrepeat", "charrepeat", K::number},
        {"sendsourcelang", "sendsourcelang", K::text},
        {"sendtargetlang", "sendtargetlang", K::text},
        {"g.pkeysound", "pkeysound", K::number},
        {"g.savelogs", "savelogs", K::number},
        {"g.usehrtfg", "usehrtfg", K::number},
        {"g.checkupdate", "checkupdate", K::number},
        {"g.menusesleri", "menusesleri", K::number},
        {"g.rcontrol", "rcontrol", K::number},
        {"g.hwindow", "hwindow", K::number},
        {"g.autowalk", "autowalk", K::number},
        {"g.loading", "loading", K::number},
        {"g.slot5", "slot5", K::text},
        {"g.focus2", "focus2", K::text},
        {"g.focus3", "focus3", K::text},
        {"g.focus4", "focus4", K::text},
        {"g.focus5", "focus5", K::text},
        {"g.focus6", "focus6", K::text},
        {"g.focus7", "focus7", K::text},
        {"g.focus8", "focus8", K::text},
        {"g.focus9", "focus9", K::text},
        {"g.focus0", "focus0", K::text},
        {"g.canmusicplay", "canmusicplay", K::number},
        {"g.currentlangfile", "currentlangfile", K::text},
        {"g.slot7", "slot7", K::text},
        {"g.slot0", "slot0", K::text},
        {"g.slot9", "slot9", K::text},
        {"g.slot8", "slot8", K::text},
        {"g.slot6", "slot6", K::text},
        {"g.thunder", "thunder", K::number},
        {"g.pitchable", "pitchable", K::number},
        {"g.weaponping", "weaponping", K::number},
        {"motdhash", "motdhash", K::text},
        {"g.afkmode", "afkmode", K::number},
        {"g.farekullan", "farekullan", K::number},
        {"g.levelsound", "levelsound", K::number},
        {"g.kdsound", "kdsound", K::number},
        {"g.menumusvol", "menumusvol", K::number},
        {"g.altsounds", "altsounds", K::number},
        {"g.stream_volume", "stream_volume", K::number},
        {"g.svg", "svg", K::text},
        {"g.name", "name", K::text},
        {"g.lobbyname", "lobbyname", K::text},
        {"g.password", "password", K::text},
        {"g.keyboardtheme", "keyboardtheme", K::number},
        {"g.itembeep", "itembeep", K::number},
        {"g.readonlinemsgs", "readonlinemsgs", K::number},
        {"g.beacons", "beacons", K::number},
        {"g.rules", "rules", K::number},
        {"g.level", "level", K::number},
        {"g.xp", "xp", K::number},
        {"g.xpmaster", "xpmaster", K::number},
        {"g.cpudecrease", "cpudecrease", K::number},
        {"g.cpuask", "cpuask", K::number},
        {"g.xprequired", "xprequired", K::number},
        {"g.playlogo", "playlogo", K::number},
        {"g.steam", "steam", K::number},
        {"g.preloading", "preloading", K::as_held},
        {"g.isaretbip", "isaretbip", K::number},
        {"g.bufferbeep", "bufferbeep", K::number}};
    return rows;
}

void expect_list(std::span<const login::Setting, login::kSettingCount> got,
                 const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + want[i].key);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].field, want[i].field);
        EXPECT_EQ(got[i].kind, want[i].kind);
    }
}

std::set<std::string> keys_of(std::span<const login::Setting, login::kSettingCount> list) {
    std::set<std::string> out;
    for (const auto& s : list) out.insert(s.key);
    return out;
}

TEST(SettingsKeys, ReaderRestoresEveryKeyInItsOrderFieldAndKind) {
    expect_list(login::read_settings(), expected_read());
}

TEST(SettingsKeys, WriterStoresEveryKeyInItsOrder) {
    expect_list(login::written_settings(), expected_written());
}

TEST(SettingsKeys, ReaderAndWriterAgreeExceptBufferloggingAndPreloading) {
    const auto read = keys_of(login::read_settings());
    const auto written = keys_of(login::written_settings());
    ASSERT_EQ(read.size(), login::kSettingCount) << "a key read twice";
    ASSERT_EQ(written.size(), login::kSettingCount) << "a key written twice";
    std::vector<std::string> only_read, only_written;
    for (const auto& k : read) if (!written.count(k)) only_read.push_back(k);
    for (const auto& k : written) if (!read.count(k)) only_written.push_back(k);
    EXPECT_EQ(only_read, std::vector<std::string>{"g.bufferlogging"});
    EXPECT_EQ(only_written, std::vector<std::string>{"g.preloading"});
    // A key both sides use pairs with the same field and is read back as the same kind.
    for (const auto& s : login::written_settings()) {
        const login::Setting* r = login::find_setting(login::read_settings(), s.key);
        if (!r) continue;
        EXPECT_STREQ(r->field, s.field) << s.key;
        EXPECT_EQ(r->kind, s.kind) << s.key;
    }
}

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
            EXPECT_EQ(s.kind == Kind::decimal, std::string(s.key) == "mastervolume") << s.key;
            EXPECT_EQ(s.kind == Kind::as_held, std::string(s.key) == "g.preloading") << s.key;
        }
    }
}

TEST(SettingsKeys, EachKindNamesItsStoreReader) {
    EXPECT_EQ(login::reader_for(Kind::text), "read");
    EXPECT_EQ(login::reader_for(Kind::number), "readn");
    EXPECT_EQ(login::reader_for(Kind::decimal), "readf");
    EXPECT_TRUE(login::reader_for(Kind::as_held).empty());
}

TEST(SettingsKeys, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(login::find_setting(login::read_settings(), "G.netport"), nullptr);
    EXPECT_EQ(login::find_setting(login::read_settings(), "g.netpor"), nullptr);
    const login::Setting* s = login::find_setting(login::read_settings(), "g.netport");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->field, "netport");
}

TEST(SettingsPort, OnlyWholeNumbersFromOneTo65535AreAPort) {
    for (long long p : {1LL, 80LL, 32150LL, 65535LL}) EXPECT_TRUE(login::usable_port(p)) << p;
    for (long long p : {0LL, -1LL, 65536LL, 1LL << 40}) EXPECT_FALSE(login::usable_port(p)) << p;
    struct Case {
        const char* configured;
        long long port;
    };
    for (const Case& c : {Case{"32150", 32150}, Case{" 4000 ", 4000}, Case{"65535", 65535},
                          Case{"0", 32150}, Case{"65536", 32150}, Case{"-5", 32150},
                          Case{"1.5", 32150}, Case{"abc", 32150}, Case{"", 32150},
                          Case{"999999999999", 32150}}) {
        EXPECT_EQ(login::default_port(c.configured), c.port) << c.configured;
    }
}

}  // namespace
