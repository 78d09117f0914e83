// The command words of channel 0: every word the game server sends, in the order the client
// tests them, with the further condition a message must meet for its word to match.
//
// A message whose word matches (word and condition) is handled by that word's handler and by
// nothing else. A message whose word is no word of the table, or whose condition fails, goes to
// the fallback, which speaks it. Since every word differs, the order decides nothing but the
// cost of a search; the table is searched by hashing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace net {

// What a message must meet besides its word. Field counts count the word too.
enum class Condition {
    none,
    more_than_1,          // the word and at least one further field
    more_than_2,
    more_than_5,
    at_least_2,
    at_least_4,
    at_least_11,
    at_least_15,
    field1_longer_than_1,  // field 1 exists and has two characters or more
    can_move,              // g.can_move is true (read from the host)
    pinging,               // g.pinging is true (read from the host)
};

// Which family of handlers a word belongs to; the handlers of a family live in one unit.
enum class Group {
    dispatch,        // the lobby words and "setfacing", handled by the dispatch itself
    presence,        // other players coming and going
    motion,          // other players moving, jumping, dying
    tracking,        // tracking, latency and map data
    sounds,
    voice,
    video,
    player_state,
    messages,
    weapons,
    menus,
    language,
    files,
    builders,
    doors,
    edits,
    zones,
    travel,
    rewards,
    object_builders,
    reverb_builders,
};

struct Word {
    std::string_view word;
    Condition condition;
    Group group;
};

// The table itself, in test order. It is here rather than in the source file so that a
// registration can be checked against it while the client is compiled (net/dispatch.hpp).
inline constexpr Word kWordTable[] = {
    {"join", Condition::none, Group::dispatch},
    {"play_s2", Condition::none, Group::dispatch},
    {"addlobbyplayer", Condition::none, Group::dispatch},
    {"relobby", Condition::field1_longer_than_1, Group::dispatch},
    {"setfacing", Condition::more_than_1, Group::dispatch},
    {"addplatform", Condition::none, Group::edits},
    {"removeplatform", Condition::none, Group::edits},
    {"updateplatform", Condition::none, Group::edits},
    {"loopstart", Condition::none, Group::sounds},
    {"loopstop", Condition::none, Group::sounds},
    {"switchlang", Condition::none, Group::language},
    {"updatelang", Condition::none, Group::language},
    {"accountlogin", Condition::none, Group::language},
    {"updatelangfile", Condition::more_than_1, Group::language},
    {"outhorse2", Condition::none, Group::player_state},
    {"trackl", Condition::none, Group::tracking},
    {"tracknow", Condition::more_than_1, Group::tracking},
    {"mapdata", Condition::none, Group::tracking},
    {"sitTrue", Condition::can_move, Group::player_state},
    {"sitFalse", Condition::none, Group::player_state},
    {"playingTrue", Condition::none, Group::player_state},
    {"ping", Condition::more_than_1, Group::tracking},
    {"transferbalance", Condition::none, Group::menus},
    {"menueditline", Condition::none, Group::menus},
    {"menuwand", Condition::none, Group::menus},
    {"atm", Condition::none, Group::menus},
    {"plmenu", Condition::none, Group::menus},
    {"editline", Condition::none, Group::menus},
    {"buildmapmusic", Condition::none, Group::builders},
    {"builddoor", Condition::none, Group::doors},
    {"buildescalator", Condition::none, Group::doors},
    {"addline", Condition::none, Group::menus},
    {"door_at", Condition::at_least_15, Group::doors},
    {"escalator_at", Condition::at_least_11, Group::doors},
    {"bankaccountcreate", Condition::none, Group::menus},
    {"isadmin", Condition::none, Group::player_state},
    {"isbuilder", Condition::none, Group::player_state},
    {"isnotadmin", Condition::none, Group::player_state},
    {"isnotbuilder", Condition::none, Group::player_state},
    {"weaponping", Condition::none, Group::weapons},
    {"killclient", Condition::none, Group::files},
    {"playerallmenu", Condition::none, Group::menus},
    {"killupdate", Condition::none, Group::files},
    {"copy", Condition::none, Group::files},
    {"rawdata", Condition::none, Group::files},
    {"slotTrue", Condition::none, Group::player_state},
    {"slotFalse", Condition::none, Group::player_state},
    {"parachute_start", Condition::none, Group::player_state},
    {"parachute_stop", Condition::none, Group::player_state},
    {"inhorse", Condition::none, Group::player_state},
    {"vehiclespawn", Condition::none, Group::player_state},
    {"vehicleunspawn", Condition::none, Group::player_state},
    {"faintstart", Condition::none, Group::player_state},
    {"faintstop", Condition::none, Group::player_state},
    {"voice_chat", Condition::none, Group::voice},
    {"ogg_file", Condition::none, Group::sounds},
    {"gorme", Condition::none, Group::sounds},
    {"admtopic", Condition::none, Group::menus},
    {"spaceTrue", Condition::none, Group::player_state},
    {"spaceFalse", Condition::none, Group::player_state},
    {"cvcTrue", Condition::none, Group::player_state},
    {"cvcFalse", Condition::none, Group::player_state},
    {"spaceshipTrue", Condition::none, Group::player_state},
    {"spaceshipFalse", Condition::none, Group::player_state},
    {"cancopylink", Condition::more_than_1, Group::player_state},
    {"dlg", Condition::none, Group::menus},
    {"resetweaponnumber", Condition::none, Group::weapons},
    {"sendcommand", Condition::more_than_1, Group::messages},
    {"adminsend", Condition::none, Group::messages},
    {"map_message", Condition::none, Group::messages},
    {"administration", Condition::none, Group::messages},
    {"feedback", Condition::none, Group::messages},
    {"botbuffer", Condition::none, Group::messages},
    {"running_shoes_on", Condition::none, Group::player_state},
    {"running_shoes_off", Condition::none, Group::player_state},
    {"jumping_shoes_on", Condition::none, Group::player_state},
    {"jumping_shoes_off", Condition::none, Group::player_state},
    {"selectpersonalinformations", Condition::none, Group::menus},
    {"playerdeath", Condition::none, Group::motion},
    {"level", Condition::none, Group::motion},
    {"not_draw", Condition::none, Group::player_state},
    {"now_draw", Condition::none, Group::player_state},
    {"rename", Condition::none, Group::player_state},
    {"buildsafezone", Condition::none, Group::builders},
    {"builddontuse", Condition::none, Group::builders},
    {"buildcoor", Condition::none, Group::builders},
    {"buildcamer", Condition::none, Group::builders},
    {"enable_voice_chat", Condition::none, Group::voice},
    {"canusevoicechatintothegametrue", Condition::none, Group::voice},
    {"canusevoicechatintothegamefalse", Condition::none, Group::voice},
    {"disable_voice_chat", Condition::none, Group::voice},
    {"ticketcreate", Condition::none, Group::menus},
    {"youtube", Condition::none, Group::video},
    {"youtubepause", Condition::none, Group::video},
    {"youtuberesume", Condition::none, Group::video},
    {"youtubeprevious", Condition::none, Group::video},
    {"youtubenext", Condition::none, Group::video},
    {"youtubestop", Condition::none, Group::video},
    {"youtubeurl", Condition::none, Group::video},
    {"youtubeurl2", Condition::none, Group::video},
    {"voicechatvolume", Condition::none, Group::voice},
    {"clip", Condition::none, Group::sounds},
    {"buildzone", Condition::none, Group::zones},
    {"buildanimalspawn", Condition::none, Group::zones},
    {"buildatpoint", Condition::none, Group::travel},
    {"buildtpoint", Condition::none, Group::travel},
    {"buildrevard", Condition::none, Group::rewards},
    {"buildsrc", Condition::none, Group::rewards},
    {"buildsign", Condition::none, Group::rewards},
    {"menudeleteline", Condition::none, Group::menus},
    {"buildtext_square", Condition::none, Group::object_builders},
    {"buildni", Condition::none, Group::object_builders},
    {"buildhazard", Condition::none, Group::object_builders},
    {"itemspawninput", Condition::none, Group::object_builders},
    {"buildtile", Condition::none, Group::object_builders},
    {"buildbreakable_wall", Condition::none, Group::object_builders},
    {"buildreverb", Condition::none, Group::reverb_builders},
    {"buildcamera", Condition::none, Group::reverb_builders},
    {"buildeaxreverb", Condition::none, Group::reverb_builders},
    {"additem", Condition::none, Group::object_builders},
    {"buildamb", Condition::none, Group::object_builders},
    {"iaminclan", Condition::none, Group::player_state},
    {"iamnotinclan", Condition::none, Group::player_state},
    {"distsound", Condition::more_than_5, Group::sounds},
    {"newitem", Condition::none, Group::edits},
    {"remitem", Condition::more_than_1, Group::edits},
    {"weaponlist", Condition::more_than_1, Group::weapons},
    {"weapondata", Condition::more_than_2, Group::weapons},
    {"canuseweaponfalse", Condition::none, Group::weapons},
    {"canuseweapontrue", Condition::none, Group::weapons},
    {"draw", Condition::more_than_1, Group::weapons},
    {"speedup", Condition::none, Group::player_state},
    {"sleepstart", Condition::none, Group::sounds},
    {"sleepstop", Condition::none, Group::sounds},
    {"loop_s", Condition::more_than_1, Group::sounds},
    {"input", Condition::none, Group::menus},
    {"internal_play_s", Condition::more_than_1, Group::sounds},
    {"stoploop_s", Condition::none, Group::sounds},
    {"voice_chat_disable", Condition::none, Group::voice},
    {"voice_chat_enable", Condition::none, Group::voice},
    {"walkmod", Condition::none, Group::player_state},
    {"resetwalktime", Condition::none, Group::player_state},
    {"writefile", Condition::none, Group::files},
    {"pm", Condition::none, Group::messages},
    {"launchmenu", Condition::none, Group::menus},
    {"notify", Condition::none, Group::messages},
    {"stopmoving", Condition::none, Group::motion},
    {"startmoving", Condition::none, Group::motion},
    {"playerdata", Condition::none, Group::tracking},
    {"pong", Condition::pinging, Group::tracking},
    {"updating", Condition::none, Group::files},
    {"rebooting", Condition::none, Group::files},
    {"exiting", Condition::none, Group::files},
    {"jump", Condition::none, Group::motion},
    {"land", Condition::none, Group::motion},
    {"fall", Condition::none, Group::motion},
    {"die", Condition::none, Group::motion},
    {"move", Condition::at_least_4, Group::motion},
    {"play_s", Condition::at_least_2, Group::sounds},
    {"playrange", Condition::none, Group::sounds},
    {"offline", Condition::more_than_5, Group::presence},
    {"forcespawn", Condition::more_than_5, Group::presence},
    {"online", Condition::none, Group::presence},
};

// True for a command word of the table (exact, case counts); usable in a constant expression.
constexpr bool is_command_word(std::string_view word) {
    for (const Word& w : kWordTable) {
        if (w.word == word) return true;
    }
    return false;
}

// Every word, in test order.
std::span<const Word> words();

// The entry of `word` (exact, case counts), or null when it is no command word.
const Word* find_word(std::string_view word);

// Whether a message of `field_count` fields whose field 1 has `field1_size` characters (0 when
// there is none) meets a condition that needs nothing from the host. For `can_move` and
// `pinging` the caller reads the host and passes the value as `host_flag`.
bool condition_holds(Condition c, std::size_t field_count, std::size_t field1_size,
                     bool host_flag = false);

// True for the two conditions that read the host.
constexpr bool reads_host(Condition c) {
    return c == Condition::can_move || c == Condition::pinging;
}

}  // namespace net
