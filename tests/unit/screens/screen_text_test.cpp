/*
 * Table-driven checks of the text helpers behind the screens: joining names and history into
 * display text, sorting server messages into reply kinds, and vetting file names, typed names,
 * hosts and server lists. The helpers are called as plain functions on literal input, with no
 * shared state, so the tests can run in any order. Many rows differ by a single blank or letter,
 * because the matching rules turn on exactly that.
 */
#include "screens/screen_text.hpp"

#include <gtest/gtest.h>

using namespace screens;

TEST(ScreenText, PlayersAndHistory) {
    struct Case {
        std::vector<std::string> in;
        std::string players;
    };
    // Names are joined as they come: commas between them, "and" before the last. Nothing is
    // escaped or skipped, so a name containing a comma looks like two names, and the empty third
    // name in the last row leaves two blanks before "and".
    const Case cases[] = {
        {{}, ""},
        {{"ann"}, "ann"},
        {{"ann", "bo"}, "ann and bo"},
        {{"ann", "bo", "cy"}, "ann, bo and cy"},
        {{"ann, bo", "cy", "", "dee"}, "ann, bo, cy,  and dee"},
    };
    for (const auto& c : cases) EXPECT_EQ(players_text(c.in), c.players);
    EXPECT_EQ(history_text({}), "");
    // Every entry gets its own line break, the last one too, so an empty entry shows as a blank
    // line. An empty list gives no text at all, not a lone break.
    EXPECT_EQ(history_text({"a: hi", "", "b"}), "a: hi\n\nb\n");
}

TEST(ScreenText, WaitReplies) {
    struct Case {
        const char* message;
        WaitReply kind;
        const char* rest;
        const char* second;
    };
    // Two kinds of match are pinned here. Bare words such as "error" must be the whole message, so
    // a trailing blank makes them other. Words with data match on the first word, and rest is what
    // follows one blank: "motd  two  blanks" keeps its second blank. With no blank in the message,
    // rest is the message itself, as in "relobby".
    const Case cases[] = {
        {"error", WaitReply::error, "", ""},
        {"error ", WaitReply::other, "", ""},
        {"banned", WaitReply::banned, "", ""},
        {"lobbyloggedin", WaitReply::lobbyloggedin, "", ""},
        {"lobbyloggedin ", WaitReply::other, "", ""},
        {"lobbyloggedinx", WaitReply::other, "", ""},
        {"relobby ann, bo and cy", WaitReply::relobby, "ann, bo and cy", ""},
        {"relobby", WaitReply::relobby, "relobby", ""},
        {"motd", WaitReply::motd, "motd", ""},
        {"motd  two  blanks", WaitReply::motd, " two  blanks", ""},
        {"addlobbyplayer dee", WaitReply::addlobbyplayer, "dee", ""},
        {"lobbynumber 3 extra", WaitReply::lobbynumber, "3 extra", "3"},
        {"lobbynumber", WaitReply::other, "lobbynumber", ""},   // no second word: ignored
        {"Motd hi", WaitReply::other, "hi", ""},
        {"", WaitReply::other, "", ""},
        {"chat ann: hi", WaitReply::other, "ann: hi", ""},   // a lobby word of the dialogs only
    };
    for (const auto& c : cases) {
        const WaitMessage w = read_wait_reply(c.message);
        EXPECT_EQ(w.kind, c.kind) << c.message;
        // For other, the rest and second columns are not compared, so their values in those rows
        // document nothing that callers may rely on.
        if (c.kind != WaitReply::other) {
            EXPECT_EQ(w.rest, c.rest) << c.message;
            EXPECT_EQ(w.second, c.second) << c.message;
        }
    }
}

TEST(ScreenText, LanguageFiles) {
    EXPECT_EQ(language_of_file("tr.lng"), "tr");
    EXPECT_EQ(language_of_file("a.lng.lng"), "a");
    // The name must end in ".lng", and then each ".lng" in it is removed, not just the ending:
    // "x.lngy.lng" becomes "xy". The ending is case-sensitive, and a bare ".lng" gives an empty
    // language rather than nullopt.
    EXPECT_EQ(language_of_file("x.lngy.lng"), "xy");
    EXPECT_EQ(language_of_file(".lng"), "");
    EXPECT_EQ(language_of_file("EN.LNG"), std::nullopt);
    EXPECT_EQ(language_of_file("notes.txt"), std::nullopt);
    EXPECT_EQ(language_of_file("tr.lng.bak"), std::nullopt);
}

TEST(ScreenText, NamesAndHosts) {
    // A blank, tab or line break counts wherever it stands, at either end or alone. The empty
    // string has none and gives false, so a caller that needs a non-empty name has to check that
    // separately.
    for (const char* bad : {"a b", "a\tb", "a\nb", "a\r", " ", " pw", "\tpw", "pw "}) {
        EXPECT_TRUE(has_blank_or_break(bad)) << bad;
    }
    EXPECT_FALSE(has_blank_or_break("ann_01"));
    EXPECT_FALSE(has_blank_or_break(""));
    for (const char* good : {"127.0.0.1", "localhost", "game.example.org", "a-b.c", "255.255.255.255"}) {
        EXPECT_TRUE(valid_host(good)) << good;
    }
    for (const char* bad : {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "a..b", "-a.b", "a-.b", "a b",
                            "<html>", "error 404", "a_b.c", "1.2.3.4/x", ".a"}) {
        EXPECT_FALSE(valid_host(bad)) << bad;
    }
    // 63 characters is the DNS limit for one label, so these two lines test both sides of it.
    EXPECT_FALSE(valid_host(std::string(64, 'a')));
    EXPECT_TRUE(valid_host(std::string(63, 'a')));
}

TEST(ScreenText, ServerListSkipsWhatIsNoServer) {
    // A line is name, address and port split at colons. Lines with an empty name, a bad host or a
    // port outside 1 to 65535 are dropped without stopping the read. The port may have blanks
    // around it or a plus sign, a fourth field is ignored, and the last line needs no line break.
    const auto list = read_server_list(
        "Main:game.example.org:32150\r\n"
        "broken line\n"
        "NoPort:1.2.3.4:\n"
        "Zero:1.2.3.4:0\n"
        "Big:1.2.3.4:65536\n"
        "Max:1.2.3.4:65535\n"
        ":1.2.3.4:5\n"
        "Extra:1.2.3.4: 5 :ignored\n"
        "Bad host:<b>x</b>:80\n"
        "Sign:1.2.3.4:-5\n"
        "Plus:1.2.3.4:+80\n"
        "\n"
        "Beta:127.0.0.1:1");
    // ASSERT rather than EXPECT: a shorter list ends the test here, before the indexing below
    // reads past its end.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "Main");
    EXPECT_EQ(list[0].address, "game.example.org");
    EXPECT_EQ(list[0].port, 32150);
    EXPECT_EQ(list[1].name, "Max");
    EXPECT_EQ(list[1].port, 65535);
    EXPECT_EQ(list[2].name, "Extra");
    EXPECT_EQ(list[2].port, 5);
    EXPECT_EQ(list[3].name, "Plus");
    EXPECT_EQ(list[3].port, 80);
    EXPECT_EQ(list[4].name, "Beta");
    EXPECT_EQ(list[4].port, 1);
    EXPECT_TRUE(read_server_list("<html><body>404 Not Found</body></html>").empty());
    EXPECT_TRUE(read_server_list("").empty());
}

TEST(ScreenText, AccountRepliesAreWholeWords) {
    struct Case {
        const char* message;
        AccountReply kind;
    };
    // The whole message must equal the word, case included. A chat line that merely contains
    // "created" therefore cannot pass for the server's answer.
    const Case cases[] = {
        {"alreadyexists", AccountReply::alreadyexists},
        {"mail", AccountReply::mail},
        {"multiaccount", AccountReply::multiaccount},
        {"created", AccountReply::created},
        {"created ", AccountReply::other},
        {"Created", AccountReply::other},
        {"chat bo: created", AccountReply::other},
        {"", AccountReply::other},
    };
    for (const auto& c : cases) EXPECT_EQ(read_account_reply(c.message), c.kind) << c.message;
}

TEST(ScreenText, RecoveryReplies) {
    struct Case {
        const char* message;
        RecoveryReply::Kind kind;
        const char* shown;
    };
    // "errored" counts anywhere and wins over "checkeml", while success needs the exact word. What
    // is removed is "errored" plus one blank, so "unerrored x" shows as "unx", and "erroredx",
    // with no blank after it, is shown whole.
    const Case cases[] = {
        {"errored no such account", RecoveryReply::error, "no such account"},
        {"errored", RecoveryReply::error, "errored"},
        {"errored  two", RecoveryReply::error, " two"},
        {"checkeml", RecoveryReply::success, ""},
        {"checkeml ", RecoveryReply::none, ""},
        // Anywhere in the message counts, and only the first "errored " is taken out.
        {"Error: errored no such account", RecoveryReply::error, "Error: no such account"},
        {"chat bo: errored again", RecoveryReply::error, "chat bo: again"},
        {"unerrored x", RecoveryReply::error, "unx"},
        {"erroredx", RecoveryReply::error, "erroredx"},
        {"errored errored twice", RecoveryReply::error, "errored twice"},
        {"checkeml errored", RecoveryReply::error, "checkeml errored"},
        {"Errored x", RecoveryReply::none, ""},
        {"", RecoveryReply::none, ""},
    };
    for (const auto& c : cases) {
        const RecoveryReply r = read_recovery_reply(c.message);
        EXPECT_EQ(r.kind, c.kind) << c.message;
        EXPECT_EQ(r.shown, c.shown) << c.message;
    }
}
