// Every command word the client sends, each spelled here once.
//
// A sender names a word by its constant (`protocol::word::jump`) or through the function of
// protocol_words.hpp or builder_words.hpp that writes its message; each constant is checked
// against the list while the client compiles, so a word missing from the list fails the build.
// The scan of the sources (tests/unit/protocol/protocol_words_test.cpp) looks for every word of
// the list written out anywhere else, so a word added here is covered without more.
//
// The list holds the first word of a message as it goes out: on channel 0 unless said otherwise.
#pragma once

#include <string_view>

namespace protocol {

inline constexpr std::string_view kSentWords[] = {
    // The log-in, the lobby and the account requests.
    "login", "sendverify", "verifycode", "lobbylogin", "lobbychat", "offlinelobby", "create",
    "pr",
    // Entering and leaving the game.
    "spawn_player", "svg", "betaclient", "compinfo", "listen", "close", "outhorse", "outvehicle",
    "outhorse2",
    // The player's position (channel 12) and movement.
    "move_to", "move_to_a", "hitwall", "horsemove", "horsemoveto", "jump", "land", "fall",
    "hardland", "regenerate", "facing", "lookto", "update_zone", "iamsafe", "iamnotsafe",
    "iamdmoving", "iamnotemoving",
    // Sitting (channel 13).
    "sitTrue", "sitFalse",
    // Vehicles.
    "vehiclehorn", "vehicleengine", "vright", "vleft", "vnoturn", "vup", "vdown",
    // Sounds played on the map for the others.
    "playonmap", "xplay",
    // Weapons (channel 11, but the map's word on channel 0).
    "draw", "fire", "firestart", "firestop", "reload", "ammocheck", "mafiafuck", "unload",
    // Away from the keyboard.
    "afk", "unafk",
    // The information keys.
    "animalinfo", "build", "dragonwhere", "whatnear", "levelcheck", "level_menu",
    "requestplayerlist", "motd", "playerl", "ping", "pingr", "beacondisable", "beaconenable",
    "checkmapanimals", "lchannel", "uptime", "enter", "healthcheck", "maybeiknow", "idontknow",
    "whonear", "wmenu", "whoonline", "accounts", "track",
    // Asking about another player.
    "whichmap", "whatlevel", "rank", "whichchannel", "statsinfo", "manainfo", "magicinfo",
    // Typed messages: to the staff, the clan, the map; the private (channel 4) and staff
    // (channel 3) replies and the staff's command ("c", channel 3).
    "admintalk", "clanmessage", "map_message", "pm", "admreply", "c",
    // Voice chat.
    "voiceon", "voiceoff", "voiceon2", "voiceoff2", "talking2", "svgvoice",
    // The server's menus, boxes and forms answered.
    "transferbalance", "addline", "admtopic", "editline", "purchase", "personinfo", "rename",
    "createbankaccount", "raw",
    // The inventory.
    "useitem", "storecoinamount", "invdata",
    // The message buffers.
    "bufferdelete", "messagereport",
    // Language files, videos, the staff's ticket menu.
    "updatelangfile", "youtubeurl", "mpacket", "mitems",
    // The support tickets (channel 2) and the date request.
    "answerticket", "pointticket", "closeticket", "openticket", "maketicketpending",
    "maketicketnotpending", "newticket", "getdate",
    // The builders' records.
    "addsafezone", "adddontuse", "addcoor", "addcamer", "mapmus", "adddoor", "addescalator",
    "addzone", "spawnanimal", "addatpoint", "addtpoint", "revard", "addinmap", "addsign",
    "addtext_square", "addni", "addhazard", "additem", "addtile", "addsrc",
};

// `w`, a word of the list; any other text is no constant expression, and the build fails.
consteval std::string_view sent_word(std::string_view w) {
    for (std::string_view s : kSentWords) {
        if (s == w) return s;
    }
    throw "not a word of protocol::kSentWords";
}

// The words senders name outside the protocol's own message functions.
namespace word {
inline constexpr std::string_view spawn_player = sent_word("spawn_player");
inline constexpr std::string_view svg = sent_word("svg");
inline constexpr std::string_view betaclient = sent_word("betaclient");
inline constexpr std::string_view compinfo = sent_word("compinfo");
inline constexpr std::string_view listen = sent_word("listen");
inline constexpr std::string_view close = sent_word("close");
inline constexpr std::string_view outhorse = sent_word("outhorse");
inline constexpr std::string_view outvehicle = sent_word("outvehicle");
inline constexpr std::string_view outhorse2 = sent_word("outhorse2");

inline constexpr std::string_view move_to = sent_word("move_to");
inline constexpr std::string_view move_to_a = sent_word("move_to_a");
inline constexpr std::string_view hitwall = sent_word("hitwall");
inline constexpr std::string_view horsemove = sent_word("horsemove");
inline constexpr std::string_view horsemoveto = sent_word("horsemoveto");
inline constexpr std::string_view jump = sent_word("jump");
inline constexpr std::string_view land = sent_word("land");
inline constexpr std::string_view fall = sent_word("fall");
inline constexpr std::string_view hardland = sent_word("hardland");
inline constexpr std::string_view regenerate = sent_word("regenerate");
inline constexpr std::string_view facing = sent_word("facing");
inline constexpr std::string_view lookto = sent_word("lookto");
inline constexpr std::string_view update_zone = sent_word("update_zone");
inline constexpr std::string_view iamsafe = sent_word("iamsafe");
inline constexpr std::string_view iamnotsafe = sent_word("iamnotsafe");
inline constexpr std::string_view iamdmoving = sent_word("iamdmoving");
inline constexpr std::string_view iamnotemoving = sent_word("iamnotemoving");

inline constexpr std::string_view vehiclehorn = sent_word("vehiclehorn");
inline constexpr std::string_view vehicleengine = sent_word("vehicleengine");
inline constexpr std::string_view vright = sent_word("vright");
inline constexpr std::string_view vleft = sent_word("vleft");
inline constexpr std::string_view vnoturn = sent_word("vnoturn");
inline constexpr std::string_view vup = sent_word("vup");
inline constexpr std::string_view vdown = sent_word("vdown");

inline constexpr std::string_view firestop = sent_word("firestop");
inline constexpr std::string_view reload = sent_word("reload");
inline constexpr std::string_view ammocheck = sent_word("ammocheck");
inline constexpr std::string_view unload = sent_word("unload");

inline constexpr std::string_view afk = sent_word("afk");
inline constexpr std::string_view unafk = sent_word("unafk");

inline constexpr std::string_view animalinfo = sent_word("animalinfo");
inline constexpr std::string_view build = sent_word("build");
inline constexpr std::string_view dragonwhere = sent_word("dragonwhere");
inline constexpr std::string_view whatnear = sent_word("whatnear");
inline constexpr std::string_view levelcheck = sent_word("levelcheck");
inline constexpr std::string_view level_menu = sent_word("level_menu");
inline constexpr std::string_view requestplayerlist = sent_word("requestplayerlist");
inline constexpr std::string_view motd = sent_word("motd");
inline constexpr std::string_view playerl = sent_word("playerl");
inline constexpr std::string_view ping = sent_word("ping");
inline constexpr std::string_view pingr = sent_word("pingr");
inline constexpr std::string_view beacondisable = sent_word("beacondisable");
inline constexpr std::string_view beaconenable = sent_word("beaconenable");
inline constexpr std::string_view checkmapanimals = sent_word("checkmapanimals");
inline constexpr std::string_view lchannel = sent_word("lchannel");
inline constexpr std::string_view uptime = sent_word("uptime");
inline constexpr std::string_view enter = sent_word("enter");
inline constexpr std::string_view healthcheck = sent_word("healthcheck");
inline constexpr std::string_view maybeiknow = sent_word("maybeiknow");
inline constexpr std::string_view idontknow = sent_word("idontknow");
inline constexpr std::string_view whonear = sent_word("whonear");
inline constexpr std::string_view wmenu = sent_word("wmenu");
inline constexpr std::string_view whoonline = sent_word("whoonline");
inline constexpr std::string_view accounts = sent_word("accounts");
inline constexpr std::string_view track = sent_word("track");

inline constexpr std::string_view whichmap = sent_word("whichmap");
inline constexpr std::string_view whatlevel = sent_word("whatlevel");
inline constexpr std::string_view rank = sent_word("rank");
inline constexpr std::string_view whichchannel = sent_word("whichchannel");
inline constexpr std::string_view statsinfo = sent_word("statsinfo");
inline constexpr std::string_view manainfo = sent_word("manainfo");
inline constexpr std::string_view magicinfo = sent_word("magicinfo");

inline constexpr std::string_view admintalk = sent_word("admintalk");
inline constexpr std::string_view clanmessage = sent_word("clanmessage");
inline constexpr std::string_view map_message = sent_word("map_message");
inline constexpr std::string_view pm = sent_word("pm");
inline constexpr std::string_view admreply = sent_word("admreply");
inline constexpr std::string_view c = sent_word("c");

inline constexpr std::string_view voiceon = sent_word("voiceon");
inline constexpr std::string_view voiceoff = sent_word("voiceoff");
inline constexpr std::string_view voiceon2 = sent_word("voiceon2");
inline constexpr std::string_view voiceoff2 = sent_word("voiceoff2");
inline constexpr std::string_view talking2 = sent_word("talking2");
inline constexpr std::string_view svgvoice = sent_word("svgvoice");

inline constexpr std::string_view transferbalance = sent_word("transferbalance");
inline constexpr std::string_view addline = sent_word("addline");
inline constexpr std::string_view admtopic = sent_word("admtopic");
inline constexpr std::string_view purchase = sent_word("purchase");
inline constexpr std::string_view personinfo = sent_word("personinfo");
inline constexpr std::string_view rename = sent_word("rename");
inline constexpr std::string_view createbankaccount = sent_word("createbankaccount");
inline constexpr std::string_view raw = sent_word("raw");

inline constexpr std::string_view useitem = sent_word("useitem");
inline constexpr std::string_view storecoinamount = sent_word("storecoinamount");
inline constexpr std::string_view invdata = sent_word("invdata");

inline constexpr std::string_view getdate = sent_word("getdate");
}  // namespace word

}  // namespace protocol
