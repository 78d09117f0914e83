/*
 * Runs the start of a fall and its steps on a fake character whose state is held in plain fields.
 * fall_check decides whether a fall begins, and fall_step is then called until it clears
 * is_falling. Sounds and messages gather in one log, so the tests check their order as well as
 * their content, next to the height, the distance fallen and the timer restarts.
 */
#include "world/motion/fall_step.hpp"

#include <gtest/gtest.h>

#include "step_world_fake.hpp"

namespace {

struct Fall : steptest::Column {
    bool is_playing = true, is_falling = false, is_jumping = false, door = false, ship = false;
    bool following = false, chute = false, horse = false, passed = true;
    // Starts at a value other than 0 so that a fall_check that did not clear it would show.
    int distance_ = 7;
    int timer_restarts = 0;

    bool playing() { return is_playing; }
    bool falling() { return is_falling; }
    bool jumping() { return is_jumping; }
    bool dmoving() { return door; }
    bool inspaceship() { return ship; }
    bool follow() { return following; }
    bool parachute() { return chute; }
    bool inhorse() { return horse; }
    bool period_passed() { return passed; }
    void set_falling(bool v) { is_falling = v; }
    void clear_distance() { distance_ = 0; }
    void add_distance() { ++distance_; }
    // Drops of 1 and 2 levels count as soft; 3 is the first hard one.
    bool distance_below_hard() { return distance_ < 3; }
    std::string distance() { return std::to_string(distance_); }
    void restart_timer() { ++timer_restarts; }

    void fall_to_the_ground() {
        // The limit of 50 ends the loop when a step never lands, so such a failure shows in the
        // checks rather than as a hang.
        for (int i = 0; i < 50 && is_falling; ++i) world::fall_step(*this);
    }
};

TEST(FallCheck, StartsOverAirOrNothingUnlessBlocked) {
    struct Case {
        const char* tile;
        bool falling, jumping, door, ship, playing;
        bool starts, heard;
    };
    // A moving door treats the two kinds of emptiness differently: with no tile the fall still
    // starts, without sound or message, while over an air tile it does not start.
    const Case cases[] = {
        {"", false, false, false, false, true, true, true},
        {"air", false, false, false, false, true, true, true},
        {"grass", false, false, false, false, true, false, false},
        {"", true, false, false, false, true, false, false},
        {"air", false, true, false, false, true, false, false},
        {"", false, false, false, true, true, false, false},
        {"", false, false, true, false, true, true, false},    // silent, frozen until the door ends
        {"air", false, false, true, false, true, false, false},
        {"", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Fall f;
        f.tiles = {{0, c.tile}};
        f.is_falling = c.falling;
        f.is_jumping = c.jumping;
        f.door = c.door;
        f.ship = c.ship;
        f.is_playing = c.playing;
        // The row that is already falling must come out still falling, so a refused start is
        // compared with the state before the call and not with false.
        const bool was_falling = f.is_falling;
        EXPECT_EQ(world::fall_check(f), c.starts) << c.tile << c.door;
        if (c.starts) {
            EXPECT_TRUE(f.is_falling);
            EXPECT_EQ(f.distance_, 0);
            EXPECT_EQ(f.timer_restarts, 1);
        } else {
            EXPECT_EQ(f.is_falling, was_falling);
            EXPECT_EQ(f.timer_restarts, 0);
        }
        const std::vector<std::string> heard{"play fall.ogg", "send 0 fall"};
        EXPECT_EQ(f.log, c.heard ? heard : std::vector<std::string>{}) << c.tile << c.door;
    }
}

TEST(FallStep, DropOfOneTwoOrThreeLevels) {
    struct Case {
        int floor;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {-1, {"play woodland.ogg", "send 0 land"}},
        {-2, {"play woodland.ogg", "send 0 land"}},
        {-3, {"play woodhardland.ogg", "send 0 hardland 3"}},
        {-5, {"play woodhardland.ogg", "send 0 hardland 5"}},
    };
    for (const Case& c : cases) {
        Fall f;
        // The levels between the start and the floor have no tile at all, and the fall passes
        // through them.
        f.tiles = {{0, "air"}, {c.floor, "wood"}};
        ASSERT_TRUE(world::fall_check(f));
        f.fall_to_the_ground();
        EXPECT_FALSE(f.is_falling);
        EXPECT_EQ(f.z, c.floor);
        EXPECT_EQ(f.distance_, -c.floor);
        std::vector<std::string> want{"play fall.ogg", "send 0 fall"};
        // The floor's own level is sent too: a floor at -3 gives -1, -2 and -3, and the character
        // comes to rest in that cell, not above it.
        for (int z = -1; z >= c.floor; --z) {
            want.push_back("send 12 move_to_a 3 4 " + std::to_string(z));
        }
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(f.log, want) << c.floor;
        EXPECT_EQ(f.timer_restarts, 1 - c.floor);   // the start and each level, not the landing
    }
}

TEST(FallStep, HardLandingWithParachuteOrWhileFollowing) {
    Fall chute;
    chute.tiles = {{-3, "stone"}};
    chute.is_falling = true;
    // fall_check is skipped here, so the distance is cleared by hand; from 7, a drop of three
    // levels would be reported as 10.
    chute.distance_ = 0;
    chute.chute = true;
    chute.fall_to_the_ground();
    EXPECT_EQ(chute.log.back(), "send 0 hardland 3");
    // The parachute changes the sound alone: stone gives its soft landing sound, while the message
    // still reports a hard landing of 3.
    EXPECT_EQ(chute.log[chute.log.size() - 2], "play stoneland.ogg");

    Fall follow;
    follow.tiles = {{-4, "stone"}};
    follow.is_falling = true;
    follow.distance_ = 0;
    follow.following = true;
    follow.fall_to_the_ground();
    EXPECT_FALSE(follow.is_falling);
    // While following, the fall ends at the floor without a landing sound or message.
    EXPECT_EQ(follow.log.size(), 4u);   // the four levels only
    EXPECT_EQ(follow.log.back(), "send 12 move_to_a 3 4 -4");
}

TEST(FallStep, GateFreezesAndHorseReportsEveryLevel) {
    // Each round closes one gate and leaves the others open: not falling, period not passed, door
    // moving, in a ship. There is no tile to stop a fall, so a step that got through would change
    // the height and the log.
    for (int which = 0; which < 4; ++which) {
        Fall f;
        f.is_falling = which != 0;
        f.passed = which != 1;
        f.door = which == 2;
        f.ship = which == 3;
        EXPECT_FALSE(world::fall_step(f)) << which;
        EXPECT_EQ(f.z, 0);
        EXPECT_TRUE(f.log.empty());
    }
    Fall h;
    h.is_falling = true;
    h.distance_ = 0;
    h.horse = true;
    h.tiles = {{-1, "hazard"}};
    h.fall_to_the_ground();
    EXPECT_EQ(h.log, (std::vector<std::string>{"send 12 move_to_a 3 4 -1",
                                               "send 0 horsemoveto 3 4 -1",
                                               "play hazardland.ogg", "send 0 land"}));
}

}  // namespace
