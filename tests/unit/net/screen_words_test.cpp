#include "net/pure/screen_words.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace net;

TEST(ScreenWords, TheWordsThatOpenAScreenAndTheOnesThatDoNot) {
    struct Case {
        const char* word;
        bool screen;
    } cases[] = {
        {"menuwand", true},     {"plmenu", true},      {"dlg", true},
        {"input", true},        {"launchmenu", true},  {"playerallmenu", true},
        {"bankaccountcreate", true}, {"ticketcreate", true}, {"buildtile", true},
        {"buildatpoint", true}, {"buildmapmusic", true}, {"playerdata", true},
        {"voicechatvolume", true}, {"youtube", true}, {"rename", true},
        // These change state or leave the game; none opens a screen that waits.
        {"atm", false},         {"updating", false},   {"move", false},
        {"notify", false},      {"viewticket", false},  // a ticket view comes on channel 4
        {"Menuwand", false},    {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_screen_word(c.word), c.screen) << c.word;
    EXPECT_TRUE(is_screen_view("viewticket"));
    EXPECT_TRUE(is_screen_view("viewticket2"));
    EXPECT_FALSE(is_screen_view("createmsound"));
    EXPECT_FALSE(is_screen_view("viewticket3"));
}

TEST(ScreenWords, TheWordsThatLeaveTheGameAndTheOnesThatDoNot) {
    struct Case {
        const char* word;
        bool leaves;
    } cases[] = {
        {"killclient", true},  {"killupdate", true},  {"updating", true},
        {"rebooting", true},   {"exiting", true},     {"accountlogin", true},
        {"isnotadmin", true},  {"isnotbuilder", true},
        // The player's own departure is told by its name field, not by the word alone.
        {"offline", false},    {"relobby", false},    {"isadmin", false},
        {"dlg", false},        {"menuwand", false},   {"Exiting", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_leaving_word(c.word), c.leaves) << c.word;
    EXPECT_EQ(kOwnDepartureWord, "offline");
}

TEST(ScreenWords, WhenAWordRunsAndWhenItWaits) {
    struct Case {
        bool leaves, screen_open, others_wait, its_turn, now;
    } cases[] = {
        // A screen word waits while a server screen is open or another waits.
        {false, false, false, false, true},
        {false, true, false, false, false},
        {false, false, true, false, false},
        {false, true, true, false, false},
        // A leaving word waits only behind the waiting words; an open screen it closes.
        {true, false, false, false, true},
        {true, true, false, false, true},
        {true, false, true, false, false},
        {true, true, true, false, false},
        // The waiting word whose turn has come runs, whatever waits behind it.
        {false, false, true, true, true},
        {true, false, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs_now(c.leaves, c.screen_open, c.others_wait, c.its_turn), c.now)
            << c.leaves << c.screen_open << c.others_wait << c.its_turn;
    }
}

TEST(ScreenWords, TheLineKeepsTheOrderWithinItsBounds) {
    WaitingLine<std::string> line(3, 10);
    EXPECT_TRUE(line.push("a", 4));
    EXPECT_TRUE(line.push("b", 4));
    EXPECT_FALSE(line.push("c", 3));   // 11 bytes: past the byte bound
    EXPECT_TRUE(line.push("d", 2));    // exactly the bound
    EXPECT_FALSE(line.push("e", 0));   // past the count bound
    EXPECT_EQ(line.size(), 3u);
    EXPECT_EQ(line.bytes(), 10u);
    EXPECT_EQ(line.pop(), "a");
    EXPECT_TRUE(line.push("f", 4));    // room again
    EXPECT_EQ(line.pop(), "b");
    EXPECT_EQ(line.pop(), "d");
    EXPECT_EQ(line.pop(), "f");
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.bytes(), 0u);

    // A word larger than the whole bound never waits; clearing empties the count and bytes.
    EXPECT_FALSE(line.push("huge", 11));
    EXPECT_FALSE(line.push("wraps", ~std::size_t(0)));
    EXPECT_TRUE(line.push("g", 5));
    line.clear();
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.bytes(), 0u);
    EXPECT_TRUE(line.push("h", 10));
}

TEST(ScreenWords, TheDefaultBounds) {
    WaitingLine<int> line;
    for (std::size_t i = 0; i < kMostWaitingScreens; ++i) EXPECT_TRUE(line.push(int(i), 15));
    EXPECT_FALSE(line.push(99, 15));
    EXPECT_EQ(line.pop(), 0);
}
