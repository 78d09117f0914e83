#include "buffers/save_pace.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace buffers;
using namespace std::chrono_literals;

TEST(SavePace, TheFirstChangeIsWrittenAtOnceLaterOnesOncePerGap) {
    SavePace pace(1000ms);
    const auto t0 = SavePace::Clock::time_point{} + 5000ms;
    EXPECT_FALSE(pace.due(t0));                // nothing changed yet
    pace.changed();
    EXPECT_TRUE(pace.due(t0));                 // never written: at once
    pace.written(t0);
    EXPECT_FALSE(pace.pending());
    struct Step {
        std::chrono::milliseconds at;
        bool change, due;
    } steps[] = {
        {10ms, true, false}, {500ms, true, false}, {999ms, false, false},
        {1000ms, false, true},                  // the gap has passed: due
    };
    for (const Step& s : steps) {
        if (s.change) pace.changed();
        EXPECT_TRUE(pace.pending());
        EXPECT_EQ(pace.due(t0 + s.at), s.due) << s.at.count();
    }
    pace.written(t0 + 1000ms);
    EXPECT_FALSE(pace.due(t0 + 5000ms));       // written, nothing waits
    pace.changed();
    EXPECT_TRUE(pace.due(t0 + 2000ms));        // after a quiet gap: at once again
}

TEST(SavePace, AStoredMessageKeepsWholeCharactersUpToTheBound) {
    struct Case {
        std::u32string text;
        std::size_t max_bytes, kept;
    } cases[] = {
        {U"abc", 3, 3},
        {U"abcd", 3, 3},
        {U"\u00e9\u00e9", 3, 1},          // two bytes each: the second would pass the bound
        {U"\u00e9\u00e9", 4, 2},
        {U"a\u20ac", 3, 1},               // the euro sign takes three
        {U"a\U0001F600", 4, 1},
        {U"a\U0001F600", 5, 2},
        {U"", 0, 0},
        {U"x", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_prefix(c.text.size(), c.max_bytes, [&](std::size_t i) { return c.text[i]; }),
                  c.kept);
    }
    // A long text is read no further than the bound takes it.
    std::size_t read = 0;
    EXPECT_EQ(utf8_prefix(1'000'000, kItemBytes, [&](std::size_t) { ++read; return U'a'; }),
              kItemBytes);
    EXPECT_EQ(read, kItemBytes + 1);
}
