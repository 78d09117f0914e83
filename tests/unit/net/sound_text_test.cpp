/*
 * Checks two helpers with tables of inputs and expected results: one takes the name out of a
 * positioned sound text, the other steps an index inside a playlist. Both answer with an optional,
 * so the tables carry a marker for "no value" (nullptr or -100) that the loops turn into
 * EXPECT_FALSE.
 */
#include "net/pure/sound_text.hpp"

#include <gtest/gtest.h>

#include "protocol/split.hpp"

namespace {

using net::playlist_step;
using net::positioned_sound_name;

TEST(PositionedSoundName, PrefixOfFiveFieldsRemovedEverywhere) {
    struct Case {
        const char* text;
        const char* want;   // nullptr: no value
    };
    const Case cases[] = {
        {"ogg_file 1 2 3 main bell", "bell"},
        {"ogg_file 1 2 3 main big bell ring", "big bell ring"},
        // Nothing after field 4: the whole text is the name.
        {"ogg_file 1 2 3 main", "ogg_file 1 2 3 main"},
        // The prefix again further on goes too.
        {"ogg_file 1 2 3 main a ogg_file 1 2 3 main b", "a b"},
        {"voice_chat 1.5 -2 0 town hi", "hi"},
        {"ogg_file 1 2 3", nullptr},
        // A name that is no plain sound name is not played.
        {"ogg_file 1 2 3 main ../../x", nullptr},
        {"ogg_file 1 2 3 main a:b", nullptr},
    };
    for (const Case& c : cases) {
        // The text and its blank-separated fields go in together, so both must come from the same
        // string. "ogg_file 1 2 3 main bell" has six fields: the first five are the prefix and
        // "bell" is left.
        const auto got = positioned_sound_name(c.text, protocol::split(c.text, " "));
        if (!c.want) {
            EXPECT_FALSE(got) << c.text;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(PositionedSoundName, NoLongerThanAFileName) {
    const std::string prefix = "ogg_file 1 2 3 main ";
    for (const std::size_t n : {std::size_t{255}, std::size_t{256}, std::size_t{1} << 20}) {
        // The limit applies to the name alone: with n = 255 the whole text is longer than 255
        // bytes and still passes.
        const std::string text = prefix + std::string(n, 'b');
        const auto got = positioned_sound_name(text, protocol::split(text, " "));
        EXPECT_EQ(got.has_value(), n <= 255) << n;
    }
}

TEST(PlaylistStep, OnlyInsideThePlaylist) {
    struct Case {
        long long index, size;
        int delta;
        long long want;   // -100: no value
    };
    // The landing place decides, not the start: index 3 of 3 is past the end, yet a step of -1
    // gives 2, while 5 of 3 would land on 4 and gives nothing.
    const Case cases[] = {
        {0, 3, -1, -100}, {0, 3, 1, 1}, {1, 3, 1, 2}, {2, 3, 1, -100}, {2, 3, -1, 1},
        {0, 0, 1, -100},  {0, 0, -1, -100}, {5, 3, -1, -100}, {3, 3, -1, 2},
    };
    for (const Case& c : cases) {
        const auto got = playlist_step(c.index, c.size, c.delta);
        if (c.want == -100) {
            EXPECT_FALSE(got) << c.index << " " << c.size << " " << c.delta;
        } else {
            EXPECT_EQ(got, c.want) << c.index << " " << c.size << " " << c.delta;
        }
    }
}

}  // namespace
