/*
 * Checks that a point is heard only when it lies less than 20 away on each axis taken separately.
 */
#include "net/pure/player_text.hpp"

#include <gtest/gtest.h>

using namespace net;

TEST(PlayerText, HearingBoxIsStrictOnEveryAxis) {
    struct Case {
        Point me, at;
        bool heard;
    } cases[] = {
        {{25, 5, 5}, {10, 20, 0}, true},
        {{30, 20, 0}, {10, 20, 0}, false},      // x exactly 20 away
        {{-10, 20, 0}, {10, 20, 0}, false},     // and on the other side
        {{29.5, 20, 0}, {10, 20, 0}, true},
        {{10, 40, 0}, {10, 20, 0}, false},      // y exactly 20 away
        {{10, 20, -20}, {10, 20, 0}, false},    // z exactly 20 away
        {{10, 20, 19.99}, {10, 20, 0}, true},
        {{10, 20, 0}, {10, 20, 0}, true},
    };
    // The first row shows a box, not a sphere: its offsets are 15, 15 and 5, nearly 22 in a
    // straight line, yet it is heard.
    for (const Case& c : cases) {
        EXPECT_EQ(within_hearing(c.me, c.at), c.heard)
            << c.me.x << "," << c.me.y << "," << c.me.z;
    }
}
