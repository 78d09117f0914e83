// Reading the game server's replies to the log-in.
//
// A reply is recognised by its text alone (never by its channel). Most replies are whole
// messages compared exactly, letter case included; any other message is cut into words at
// single blanks (empty words kept) and read by its first word. A message that carries nothing
// the log-in acts on reads as `ignored`. Reading never fails, whatever the text.
#pragma once

#include <string>
#include <string_view>

namespace login {

enum class ReplyKind {
    ignored,
    // Whole-message replies.
    error,
    loggedin,
    alreadyin,
    doesnotexist,
    wrongpass,
    verify,
    verifyincorrect,
    verifycorrect,
    hata,
    hatalar,
    banned,
    // Read by the first word; `text` holds the field.
    hata_text,   // the message from its sixth character on
    mapdata,     // the map text
    x,           // the second word, as text
    y,
    z,
    motd,        // the message of the day
    facing,      // the second word, as text
};

struct Reply {
    ReplyKind kind = ReplyKind::ignored;
    std::string text;
};

Reply read_reply(std::string_view message);

// The reply word of a whole-message reply kind ("loggedin"), or "" for the others.
std::string_view reply_word(ReplyKind kind);

}  // namespace login
