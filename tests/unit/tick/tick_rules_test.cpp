#include "tick/tick_rules.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BeaconBudget, ATenthOfTheTimeSinceTheTickBefore) {
    using std::chrono::microseconds;
    const std::pair<long, long> cases[] = {
        {0, 500},            // ticks in a row: the least share
        {-100, 500},         // a clock that went back: the least share
        {4000, 500},         // under 5 ms: still the least
        {5000, 500},
        {8000, 800},         // a frame's tenth
        {20000, 2000},       // the idle pace: the most
        {60000000, 2000},    // the first tick, or one after a long pause
    };
    for (const auto& [since, want] : cases) {
        EXPECT_EQ(world::beacon_budget(microseconds(since)), microseconds(want)) << since;
    }
}

TEST(ZoneAnnouncement, FollowsTheZoneUnderThePlayer) {
    struct Case {
        const char* current;
        const char* zone;
        bool playing;
        bool announce, unknown;
        const char* next;
    };
    const Case cases[] = {
        {"", "Market", true, true, false, "Market"},
        {"", "Market", false, true, false, "Market"},     // announced outside the game too
        {"Market", "Market", true, false, false, "Market"},
        {"Market", "Harbour", true, true, false, "Harbour"},
        {"Market", "", true, false, true, ""},
        {"Market", "", false, false, false, "Market"},
        {"", "", true, false, false, ""},
    };
    for (const Case& c : cases) {
        const world::ZoneStep s = world::zone_step(c.current, c.zone, c.playing);
        EXPECT_EQ(s.announce, c.announce) << c.current << "|" << c.zone;
        EXPECT_EQ(s.unknown, c.unknown) << c.current << "|" << c.zone;
        EXPECT_EQ(s.current, c.next) << c.current << "|" << c.zone;
    }
}

TEST(TrackingSentence, HeightWordDirectionDistanceAndSpot) {
    EXPECT_EQ(world::tracking_sentence(1, "ahead", "5", "13", "14", "2"),
              "above,  ahead (5 tiles away) at 13, 14, 2");
    EXPECT_EQ(world::tracking_sentence(-1, "behind", "0", "1.5", "-2", "0"),
              "below,  behind (0 tiles away) at 1.5, -2, 0");
    EXPECT_EQ(world::tracking_sentence(0, "to the left", "12", "3", "4", "5"),
              " to the left (12 tiles away) at 3, 4, 5");
}

}  // namespace
