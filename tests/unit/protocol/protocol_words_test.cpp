#include "protocol/protocol_words.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace protocol;

TEST(ProtocolWords, MessagesAreWordAndFieldsAfterSingleBlanks) {
    EXPECT_EQ(message("jump"), "jump");
    EXPECT_EQ(message("move_to", {"1", "2.5", "0"}), "move_to 1 2.5 0");
    EXPECT_EQ(offlinelobby(""), "offlinelobby ");   // an empty field leaves a trailing blank
    EXPECT_EQ(message("a", {"", "b"}), "a  b");
    // Fields go unchanged: blanks, colons and line feeds included.
    EXPECT_EQ(message("w", {"x y:z\nq"}), "w x y:z\nq");
}

TEST(ProtocolWords, SharedWordsHaveOneForm) {
    EXPECT_EQ(playonmap("signpress"), "playonmap signpress");
    EXPECT_EQ(playonmap("playersafe.ogg"), "playonmap playersafe.ogg");
    EXPECT_EQ(xplay("invopen"), "xplay invopen");
    EXPECT_EQ(close_word, "close");
    EXPECT_EQ(sit_word(true), "sitTrue");
    EXPECT_EQ(sit_word(false), "sitFalse");
    EXPECT_EQ(draw("pistol"), "draw pistol");
    EXPECT_EQ(firestart("pistol"), "firestart pistol");
    EXPECT_EQ(fire("pistol"), "fire pistol");
    EXPECT_EQ(firestop_word, "firestop");
    EXPECT_EQ(youtubeurl("https://v.example/a b"), "youtubeurl https://v.example/a b");
    EXPECT_EQ(mpacket("send text"), "mpacket send text");
    EXPECT_EQ(mitems("a\tb"), "mitems a\tb");
}

// The words that the client only ever sends are spelled once, here: a sender that writes one of
// them out as a text of its own (a literal starting with the word) could drift from the one
// form. The words that also arrive from the server, or that are common words of other code
// ("close", "draw", "reload"), are not looked for.
TEST(ProtocolWords, SendersSpellNoSharedWordOfTheirOwn) {
    namespace fs = std::filesystem;
    const std::vector<std::string> words = {"\"playonmap", "\"xplay",     "\"mpacket",
                                            "\"mitems",    "\"offlinelobby", "\"mafiafuck",
                                            "\"firestart", "\"firestop",  "\"ammocheck",
                                            "\"lobbylogin", "\"lobbychat", "\"answerticket",
                                            "\"pointticket", "\"closeticket", "\"openticket",
                                            "\"maketicketpending", "\"maketicketnotpending",
                                            "\"newticket", "\"getdate", "\"dateis"};
    const fs::path src(QL_SOURCE_DIR);
    std::vector<std::string> found;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) {
            continue;
        }
        if (p.parent_path().filename() == "protocol" && p.stem() == "protocol_words") continue;
        ++files;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (const std::string& w : words) {
            if (s.find(w) != std::string::npos) found.push_back(p.string() + ": " + w);
        }
    }
    EXPECT_GT(files, 10u);   // the folder was found
    EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(ProtocolWords, TheWeaponMapWordMatchesOneMapExactly) {
    EXPECT_TRUE(needs_weapon_map_word("mafia_tasks"));
    EXPECT_FALSE(needs_weapon_map_word("Mafia_tasks"));
    EXPECT_FALSE(needs_weapon_map_word("mafia_tasks "));
    EXPECT_FALSE(needs_weapon_map_word(""));
    EXPECT_EQ(weapon_map_word, "mafiafuck");
}

TEST(ProtocolWords, LogInMessages) {
    EXPECT_EQ(login_line("ann", "pw x", "1.0", "cid"), "login ann pw x 1.0 cid");
    EXPECT_EQ(sendverify("ann"), "sendverify ann");
    EXPECT_EQ(verifycode("ann", "1234", "cid"), "verifycode ann 1234 cid");
}

TEST(ProtocolWords, LobbyAndAccountMessages) {
    EXPECT_EQ(lobbylogin("1.0", "cid", "ann"), "lobbylogin 1.0 cid ann");
    EXPECT_EQ(lobbylogin("1.0", "cid", ""), "lobbylogin 1.0 cid ");
    EXPECT_EQ(lobbychat("  "), "lobbychat   ");
    EXPECT_EQ(create_account("ann", "pw", "cid", "a@b.c"), "create ann pw cid a@b.c");
    EXPECT_EQ(password_recovery("ann"), "pr ann");
}

TEST(ProtocolWords, SeparatedCommands) {
    const std::string sep = "[ab12]";
    EXPECT_EQ(bufferdelete(sep, "hi there", "7", "3"), "bufferdelete[ab12]hi there[ab12]7[ab12]3");
    EXPECT_EQ(messagereport(sep, "bad", "spam"), "messagereport[ab12]bad[ab12]spam");
    EXPECT_EQ(editline_answer("title old", "new"),
              "editlineSPLITS_THE_PARTS_OF_EDITLINE title oldSPLITS_THE_PARTS_OF_EDITLINEnew");
}

TEST(ProtocolWords, TicketMessages) {
    EXPECT_EQ(closeticket("Lost sword"), "closeticket{}[]Lost sword");
    EXPECT_EQ(openticket("T"), "openticket{}[]T");
    EXPECT_EQ(maketicketpending("T"), "maketicketpending{}[]T");
    EXPECT_EQ(maketicketnotpending("T"), "maketicketnotpending{}[]T");
    EXPECT_EQ(answerticket("T", "one\ntwo"), "answerticket{}[]T{}[]one\ntwo");
    EXPECT_EQ(pointticket("T", "7"), "pointticket{}[]T{}[]7");
    EXPECT_EQ(newticket("T", "m", "support"), "newticket{}[]T{}[]m{}[]support");
    EXPECT_EQ(closeticket(""), "closeticket{}[]");
    EXPECT_EQ(getdate_word, "getdate");
    EXPECT_EQ(dateis_prefix, "dateis ");
}

TEST(ProtocolWords, ChannelTablesOfBothDirections) {
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13}) EXPECT_TRUE(used_towards_server(c)) << c;
    for (int c : {8, 9, 10, 14, 19, -1, 20}) EXPECT_FALSE(used_towards_server(c)) << c;
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 19}) EXPECT_TRUE(used_towards_client(c)) << c;
    for (int c : {9, 13, 18, 20}) EXPECT_FALSE(used_towards_client(c)) << c;
    EXPECT_TRUE(bytes_towards_client(7));
    EXPECT_TRUE(bytes_towards_client(8));
    EXPECT_FALSE(bytes_towards_client(0));
    EXPECT_EQ(to_server::sit_channel, 13);
    EXPECT_EQ(to_server::weapon_channel, 11);
    EXPECT_EQ(to_client::inventory_channel, channel_count - 1);
}

}  // namespace

TEST(ProtocolWords, LanguageFileMessage) {
    EXPECT_EQ(updatelangfile("en", "a=b\nc=d\n"), "updatelangfile en a=b\nc=d\n");
    EXPECT_EQ(updatelangfile("en", ""), "updatelangfile en ");
}
