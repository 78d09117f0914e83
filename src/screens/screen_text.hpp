// Texts and checks of the start, lobby and account screens that need no Python.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screens {

// The lobby's players as one text: "a", "a and b", "a, b and c"; empty for no entries.
std::string players_text(const std::vector<std::string>& entries);

// Every chat line followed by one line feed.
std::string history_text(const std::vector<std::string>& lines);

// What the lobby connection's wait makes of one received text.
enum class WaitReply {
    other,            // ignored
    error,            // the whole text "error": a new attempt
    banned,           // the whole text "banned"
    relobby,          // opens the lobby with the rest as its one player entry
    motd,             // the rest becomes the message of the day
    addlobbyplayer,   // the rest is one more player entry
    lobbynumber,      // the second word is the lobby number
    lobbyloggedin,    // the whole text "lobbyloggedin": opens the lobby
};

struct WaitMessage {
    WaitReply kind = WaitReply::other;
    std::string rest;     // the text without its word and the blank after it
    std::string second;   // the second word, for lobbynumber
};

// A "lobbynumber" without a second word is ignored, as is every text of no lobby word.
WaitMessage read_wait_reply(std::string_view message);

// The language named by a file of the language folder: the name with every ".lng" taken out,
// for names that end with ".lng" (letter case counts); none for other files.
std::optional<std::string> language_of_file(std::string_view file_name);

// True for a text a name or password may not hold: a blank, a tab or a line break.
bool has_blank_or_break(std::string_view text);

// True for a host name (letters, digits and hyphens in dot-separated labels of at most 63
// characters, 253 in all, no label starting or ending with a hyphen) or a dotted IPv4 address.
bool valid_host(std::string_view text);

// One entry of the web server list: "name:address:port".
struct ServerEntry {
    std::string name;
    std::string address;
    int port = 0;
};

// The entries of the server list text, one a line, fields after the third ignored; a line
// without three fields, with an empty name, an address that is no host, or a port that is not
// a whole number from 1 to 65535 (white space around it and a leading "+" allowed) is skipped.
std::vector<ServerEntry> read_server_list(std::string_view text);

// A reply to a password-recovery request: the server's error, any message that contains
// "errored" (what is shown is the message less its first "errored "), or the whole word
// "checkeml". Anything else is no reply.
struct RecoveryReply {
    enum Kind { none, error, success } kind = none;
    std::string shown;
};
RecoveryReply read_recovery_reply(std::string_view message);

// What account creation's wait makes of one received text: only the whole reply words count.
enum class AccountReply {
    other,           // ignored
    alreadyexists,   // the name is taken
    mail,            // the server asks for something this client has no screen for
    multiaccount,    // one account per computer
    created,
};
AccountReply read_account_reply(std::string_view message);

}  // namespace screens
