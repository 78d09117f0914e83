/*
 * Runs read_reply over a table of messages and compares the kind and text it returns with the
 * expected pair. Two smaller tests follow: one takes kinds back to their words through reply_word,
 * the other passes strings holding zero and non-ASCII bytes. The tests share no state, so a new
 * message form needs only a new row in the table.
 */
#include "login/login_reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using login::read_reply;
using login::ReplyKind;

// An empty text is expected both for ignored messages and for known replies that carry nothing, so
// only the kind tells "motd" from "chat hello".
struct Case {
    std::string message;
    ReplyKind kind;
    std::string text;
};

// Words are split at single blanks: in "x  7" the second word is the empty one between the two
// blanks, so the kind is x and the text "". A lone "x" has no second word and is ignored, while a
// lone "mapdata" or "motd" keeps its kind.
TEST(LoginReply, WholeMessageRepliesAndTheFirstWordRule) {
    const std::vector<Case> cases = {
        {"error", ReplyKind::error, ""},
        {"loggedin", ReplyKind::loggedin, ""},
        {"alreadyin", ReplyKind::alreadyin, ""},
        {"doesnotexist", ReplyKind::doesnotexist, ""},
        {"wrongpass", ReplyKind::wrongpass, ""},
        {"verify", ReplyKind::verify, ""},
        {"verifyincorrect", ReplyKind::verifyincorrect, ""},
        {"verifycorrect", ReplyKind::verifycorrect, ""},
        {"hata", ReplyKind::hata, ""},
        {"hatalar", ReplyKind::hatalar, ""},
        {"banned", ReplyKind::banned, ""},
        // Letter case and a trailing blank make another message, which no rule takes.
        {"LoggedIn", ReplyKind::ignored, ""},
        {"loggedin ", ReplyKind::ignored, ""},
        {" loggedin", ReplyKind::ignored, ""},
        {"error please", ReplyKind::ignored, ""},
        // "hata" and a blank: the rest of the message, whatever it holds, or nothing.
        {"hata Server full", ReplyKind::hata_text, "Server full"},
        {"hata ", ReplyKind::hata_text, ""},
        {"hata  two  blanks ", ReplyKind::hata_text, " two  blanks "},
        {"hatalar now", ReplyKind::ignored, ""},
        // The map text is handed on exactly, line feeds, colons and blanks included.
        {"mapdata 0:10:0:10:0:0:grass\nzone:1:2", ReplyKind::mapdata,
         "0:10:0:10:0:0:grass\nzone:1:2"},
        {"mapdata x 5", ReplyKind::mapdata, "x 5"},
        {"mapdata ", ReplyKind::mapdata, ""},
        {"mapdata", ReplyKind::mapdata, ""},
        {"motd Hello there", ReplyKind::motd, "Hello there"},
        {"motd", ReplyKind::motd, ""},
        // A number field is the second word; later words are not read.
        {"x 5", ReplyKind::x, "5"},
        {"x 5 and more", ReplyKind::x, "5"},
        {"y -3.5", ReplyKind::y, "-3.5"},
        {"z 0", ReplyKind::z, "0"},
        {"facing 90", ReplyKind::facing, "90"},
        {"x  7", ReplyKind::x, ""},
        {"x", ReplyKind::ignored, ""},
        {"facing", ReplyKind::ignored, ""},
        {"X 5", ReplyKind::ignored, ""},
        {"", ReplyKind::ignored, ""},
        {" ", ReplyKind::ignored, ""},
        {"chat hello", ReplyKind::ignored, ""},
    };
    for (const Case& c : cases) {
        const login::Reply r = read_reply(c.message);
        // The quotes make leading and trailing blanks visible when a row fails.
        EXPECT_EQ(r.kind, c.kind) << "message: \"" << c.message << "\"";
        EXPECT_EQ(r.text, c.text) << "message: \"" << c.message << "\"";
    }
}

TEST(LoginReply, ReplyWordsNameTheirKinds) {
    EXPECT_EQ(login::reply_word(ReplyKind::loggedin), "loggedin");
    EXPECT_EQ(login::reply_word(ReplyKind::hatalar), "hatalar");
    // A kind that carries text has no word here, although "mapdata" does select that kind when
    // read.
    EXPECT_EQ(login::reply_word(ReplyKind::mapdata), "");
}

TEST(LoginReply, BytesOutsideTextAreReadWithoutHarm) {
    // The explicit length keeps the zero byte and what follows; built from the bare literal, the
    // string would end after "x ".
    const std::string odd("x \0\xff\xfe", 5);
    const login::Reply r = read_reply(odd);
    EXPECT_EQ(r.kind, ReplyKind::x);
    EXPECT_EQ(r.text, std::string("\0\xff\xfe", 3));
    // Length 9 counts the zero byte, so the message is one byte longer than "loggedin" and no
    // longer equals it.
    EXPECT_EQ(read_reply(std::string("loggedin\0", 9)).kind, ReplyKind::ignored);
}

}  // namespace
