#include "login/settings_keys.hpp"

namespace login {

namespace {

constexpr std::array<Setting, kSettingCount> kRead = {{
    {"lang", "lang", Kind::text},
    {"g.netaddress", "netaddress", Kind::text},
    {"g.netport", "netport", Kind::number},
    {"g.listen", "listen", Kind::number},
    {"buffersave", "buffersave", Kind::number},
    {"bitrate", "bitrate", Kind::number},
    {"soundcard", "soundcard", Kind::text},
    {"buffersourcelang", "buffersourcelang", Kind::text},
    {"mastervolume", "mastervolume", Kind::decimal},
    {"buffertargetlang", "buffertargetlang", Kind::text},
    {"sendsourcelang", "sendsourcelang", Kind::text},
    {"sendtargetlang", "sendtargetlang", Kind::text},
    {"g.pkill", "pkill", Kind::number},
    {"g.askjaws", "askjaws", Kind::number},
    {"g.inputdevice", "inputdevice", Kind::number},
    {"g.crepeat", "crepeat", Kind::number},
    {"g.charrepeat", "charrepeat", Kind::number},
    {"g.keytheme", "keytheme", Kind::number},
    {"g.pkeysound", "pkeysound", Kind::number},
    {"g.musvolume", "musvolume", Kind::number},
    {"g.checkupdate", "checkupdate", Kind::number},
    {"g.rcontrol", "rcontrol", Kind::number},
    {"g.menusesleri", "menusesleri", Kind::number},
    {"g.savelogs", "savelogs", Kind::number},
    {"g.hwindow", "hwindow", Kind::number},
    {"g.loading", "loading", Kind::number},
    {"g.autowalk", "autowalk", Kind::number},
    {"g.slot5", "slot5", Kind::text},
    {"g.currentlangfile", "currentlangfile", Kind::text},
    {"g.slot7", "slot7", Kind::text},
    {"g.slot0", "slot0", Kind::text},
    {"g.slot9", "slot9", Kind::text},
    {"g.slot8", "slot8", Kind::text},
    {"g.slot6", "slot6", Kind::text},
    {"g.stream_volume", "stream_volume", Kind::number},
    {"motdhash", "motdhash", Kind::text},
    {"g.altsounds", "altsounds", Kind::number},
    {"g.itembeep", "itembeep", Kind::number},
    {"g.thunder", "thunder", Kind::number},
    {"g.pitchable", "pitchable", Kind::number},
    {"g.weaponping", "weaponping", Kind::number},
    {"g.kdsound", "kdsound", Kind::number},
    {"g.levelsound", "levelsound", Kind::number},
    {"g.afkmode", "afkmode", Kind::number},
    {"g.canmusicplay", "canmusicplay", Kind::number},
    {"g.farekullan", "farekullan", Kind::number},
    {"g.name", "name", Kind::text},
    {"g.lobbyname", "lobbyname", Kind::text},
    {"g.focus0", "focus0", Kind::text},
    {"g.focus9", "focus9", Kind::text},
    {"g.focus8", "focus8", Kind::text},
    {"g.focus7", "focus7", Kind::text},
    {"g.focus6", "focus6", Kind::text},
    {"g.focus5", "focus5", Kind::text},
    {"g.focus4", "focus4", Kind::text},
    {"g.focus3", "focus3", Kind::text},
    {"g.focus2", "focus2", Kind::text},
    {"g.svg", "svg", Kind::text},
    {"g.menumusvol", "menumusvol", Kind::number},
    {"g.cpuask", "cpuask", Kind::number},
    {"g.keyboardtheme", "keyboardtheme", Kind::number},
    {"g.readonlinemsgs", "readonlinemsgs", Kind::number},
    {"g.beacons", "beacons", Kind::number},
    {"g.rules", "rules", Kind::number},
    {"g.password", "password", Kind::text},
    {"g.level", "level", Kind::number},
    {"g.xp", "xp", Kind::number},
    {"g.xpmaster", "xpmaster", Kind::number},
    {"g.xprequired", "xprequired", Kind::number},
    {"g.playlogo", "playlogo", Kind::number},
    {"g.steam", "steam", Kind::number},
    {"g.bufferlogging", "bufferlogging", Kind::number},
    {"g.usehrtfg", "usehrtfg", Kind::number},
    {"g.cpudecrease", "cpudecrease", Kind::number},
    {"g.isaretbip", "isaretbip", Kind::number},
    {"g.bufferbeep", "bufferbeep", Kind::number},}};

constexpr std::array<Setting, kSettingCount> kWritten = {{
    {"g.pkill", "pkill", Kind::number},
    {"g.listen", "listen", Kind::number},
    {"g.netaddress", "netaddress", Kind::text},
    {"g.netport", "netport", Kind::number},
    {"buffersave", "buffersave", Kind::number},
    {"soundcard", "soundcard", Kind::text},
    {"bitrate", "bitrate", Kind::number},
    {"lang", "lang", Kind::text},
    {"g.musvolume", "musvolume", Kind::number},
    {"mastervolume", "mastervolume", Kind::decimal},
    {"g.askjaws", "askjaws", Kind::number},
    {"g.inputdevice", "inputdevice", Kind::number},
    {"g.keytheme", "keytheme", Kind::number},
    {"buffersourcelang", "buffersourcelang", Kind::text},
    {"buffertargetlang", "buffertargetlang", Kind::text},
    {"g.crepeat", "crepeat", Kind::number},
    {"g.charrepeat", "charrepeat", Kind::number},
    {"sendsourcelang", "sendsourcelang", Kind::text},
    {"sendtargetlang", "sendtargetlang", Kind::text},
    {"g.pkeysound", "pkeysound", Kind::number},
    {"g.savelogs", "savelogs", Kind::number},
    {"g.usehrtfg", "usehrtfg", Kind::number},
    {"g.checkupdate", "checkupdate", Kind::number},
    {"g.menusesleri", "menusesleri", Kind::number},
    {"g.rcontrol", "rcontrol", Kind::number},
    {"g.hwindow", "hwindow", Kind::number},
    {"g.autowalk", "autowalk", Kind::number},
    {"g.loading", "loading", Kind::number},
    {"g.slot5", "slot5", Kind::text},
    {"g.focus2", "focus2", Kind::text},
    {"g.focus3", "focus3", Kind::text},
    {"g.focus4", "focus4", Kind::text},
    {"g.focus5", "focus5", Kind::text},
    {"g.focus6", "focus6", Kind::text},
    {"g.focus7", "focus7", Kind::text},
    {"g.focus8", "focus8", Kind::text},
    {"g.focus9", "focus9", Kind::text},
    {"g.focus0", "focus0", Kind::text},
    {"g.canmusicplay", "canmusicplay", Kind::number},
    {"g.currentlangfile", "currentlangfile", Kind::text},
    {"g.slot7", "slot7", Kind::text},
    {"g.slot0", "slot0", Kind::text},
    {"g.slot9", "slot9", Kind::text},
    {"g.slot8", "slot8", Kind::text},
    {"g.slot6", "slot6", Kind::text},
    {"g.thunder", "thunder", Kind::number},
    {"g.pitchable", "pitchable", Kind::number},
    {"g.weaponping", "weaponping", Kind::number},
    {"motdhash", "motdhash", Kind::text},
    {"g.afkmode", "afkmode", Kind::number},
    {"g.farekullan", "farekullan", Kind::number},
    {"g.levelsound", "levelsound", Kind::number},
    {"g.kdsound", "kdsound", Kind::number},
    {"g.menumusvol", "menumusvol", Kind::number},
    {"g.altsounds", "altsounds", Kind::number},
    {"g.stream_volume", "stream_volume", Kind::number},
    {"g.svg", "svg", Kind::text},
    {"g.name", "name", Kind::text},
    {"g.lobbyname", "lobbyname", Kind::text},
    {"g.password", "password", Kind::text},
    {"g.keyboardtheme", "keyboardtheme", Kind::number},
    {"g.itembeep", "itembeep", Kind::number},
    {"g.readonlinemsgs", "readonlinemsgs", Kind::number},
    {"g.beacons", "beacons", Kind::number},
    {"g.rules", "rules", Kind::number},
    {"g.level", "level", Kind::number},
    {"g.xp", "xp", Kind::number},
    {"g.xpmaster", "xpmaster", Kind::number},
    {"g.cpudecrease", "cpudecrease", Kind::number},
    {"g.cpuask", "cpuask", Kind::number},
    {"g.xprequired", "xprequired", Kind::number},
    {"g.playlogo", "playlogo", Kind::number},
    {"g.steam", "steam", Kind::number},
    {"g.preloading", "preloading", Kind::as_held},
    {"g.isaretbip", "isaretbip", Kind::number},
    {"g.bufferbeep", "bufferbeep", Kind::number},}};

}  // namespace

std::span<const Setting, kSettingCount> read_settings() { return kRead; }

std::span<const Setting, kSettingCount> written_settings() { return kWritten; }

std::string_view reader_for(Kind kind) {
    switch (kind) {
        case Kind::text: return "read";
        case Kind::number: return "readn";
        case Kind::decimal: return "readf";
        case Kind::as_held: break;
    }
    return {};
}

const Setting* find_setting(std::span<const Setting, kSettingCount> list, std::string_view key) {
    for (const Setting& s : list) {
        if (key == s.key) return &s;
    }
    return nullptr;
}

long long default_port(std::string_view configured) {
    while (!configured.empty() && (configured.front() == ' ' || configured.front() == '\t')) {
        configured.remove_prefix(1);
    }
    while (!configured.empty() && (configured.back() == ' ' || configured.back() == '\t')) {
        configured.remove_suffix(1);
    }
    if (configured.empty() || configured.size() > 5) return kFallbackPort;
    long long port = 0;
    for (char c : configured) {
        if (c < '0' || c > '9') return kFallbackPort;
        port = port * 10 + (c - '0');
    }
    return usable_port(port) ? port : kFallbackPort;
}

}  // namespace login
