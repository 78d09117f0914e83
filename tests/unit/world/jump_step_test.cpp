/*
 * Steps a jump on a fake character through its rise, its turn and its way down, which ends in a
 * landing or is handed over to a fall. The fake keeps the direction in jumpup and the take-off
 * level in landz, and jump_step reads and changes them through its methods. The tests read the
 * path from the move messages in the log, and some change the tiles between steps to stand for
 * walking sideways in the air.
 */
#include "world/motion/jump_step.hpp"

#include <gtest/gtest.h>

#include "step_world_fake.hpp"

namespace {

struct Jump : steptest::Column {
    bool passed = true, is_jumping = true, door = false, ship = false;
    int jumpup = 1, landz = 0;
    bool falling = false;
    // Starts at -1 so that the 0 set by start_fall can be told from a fall that never began.
    int falldistance = -1;
    int timer_restarts = 0, fall_timer_restarts = 0;

    bool period_passed() { return passed; }
    bool jumping() { return is_jumping; }
    bool dmoving() { return door; }
    bool inspaceship() { return ship; }
    void restart_timer() { ++timer_restarts; }
    bool rising() { return jumpup == 1; }
    // Still true at landz + 5, which allows one more level: from 0 the step taken at 5 goes up to
    // 6, and 6 is the top.
    bool below_rise_limit() { return z <= landz + 5; }
    bool above_takeoff() { return z > landz; }
    void stop_rising() { jumpup = 0; }
    void set_jumping(bool v) { is_jumping = v; }
    void start_fall() {
        falling = true;
        falldistance = 0;
        ++fall_timer_restarts;
    }

    // Steps until the jump is over; returns the number of steps taken.
    int run() {
        // The count is returned because the number of steps is itself checked; the limit of 50
        // stops a jump that never ends.
        int steps = 0;
        while (is_jumping && steps < 50) {
            world::jump_step(*this);
            ++steps;
        }
        return steps;
    }
    std::vector<int> heights_sent() const {
        std::vector<int> out;
        for (const std::string& l : log) {
            // The prefix is 22 characters long, so what follows it is the height; rfind from
            // position 0 matches at the start of the line alone.
            if (l.rfind("send 12 move_to_a 3 4 ", 0) == 0) out.push_back(std::stoi(l.substr(22)));
        }
        return out;
    }
};

TEST(JumpStep, FlatGroundRisesSixLevelsTurnsAndLandsInThirteenSteps) {
    Jump j;
    j.tiles = {{0, "grass"}};
    // Twelve heights are sent, six up and six down, yet the jump takes thirteen steps, and the
    // timer restarts as often as there are steps.
    EXPECT_EQ(j.run(), 13);
    EXPECT_EQ(j.heights_sent(), (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}));
    ASSERT_GE(j.log.size(), 2u);
    EXPECT_EQ(j.log[j.log.size() - 2], "play grassland.ogg");
    EXPECT_EQ(j.log.back(), "send 0 land");
    EXPECT_EQ(j.z, 0);
    EXPECT_EQ(j.jumpup, 0);
    EXPECT_FALSE(j.falling);
    EXPECT_EQ(j.timer_restarts, 13);
}

TEST(JumpStep, GateLeavesEverythingAloneAndTheTimerRunning) {
    for (int which = 0; which < 4; ++which) {
        Jump j;
        j.tiles = {{0, "grass"}};
        if (which == 0) j.passed = false;
        if (which == 1) j.is_jumping = false;
        if (which == 2) j.door = true;
        if (which == 3) j.ship = true;
        EXPECT_FALSE(world::jump_step(j)) << which;
        EXPECT_EQ(j.z, 0) << which;
        EXPECT_EQ(j.timer_restarts, 0) << which;
        EXPECT_TRUE(j.log.empty()) << which;
    }
}

TEST(JumpStep, SolidCellTwoAboveEndsTheRiseInsideIt) {
    Jump j;
    j.tiles = {{0, "wood"}, {2, "hazard"}};
    j.run();
    // The rise enters the solid cell at 2 and turns there without landing; the landing comes at 0,
    // with the sound of wood.
    EXPECT_EQ(j.heights_sent(), (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(j.log.back(), "send 0 land");
    EXPECT_EQ(j.log[j.log.size() - 2], "play woodland.ogg");
}

TEST(JumpStep, ComingDownOverNothingTurnsIntoASilentFall) {
    Jump j;   // walked off the edge: nothing at the take-off level any more
    j.run();
    EXPECT_EQ(j.heights_sent(), (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(j.falling);
    EXPECT_EQ(j.falldistance, 0);
    EXPECT_EQ(j.fall_timer_restarts, 1);
    for (const std::string& l : j.log) EXPECT_EQ(l.rfind("play", 0), std::string::npos) << l;
    EXPECT_NE(j.log.back(), "send 0 land");
}

TEST(JumpStep, AirAtTheTopTurnsIntoAFallFromThere) {
    Jump j;
    // Levels without a tile do not stop the rise, but an air tile at the top ends the jump and
    // starts a fall at 6.
    j.tiles = {{0, "grass"}, {6, "air"}};
    j.run();
    EXPECT_EQ(j.heights_sent(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(j.falling);
    EXPECT_EQ(j.z, 6);
}

TEST(JumpStep, HigherGroundLandsAboveTakeOffAndSolidAtTakeOffLandsInPlace) {
    Jump high;
    high.tiles = {{0, "grass"}};
    for (int i = 0; i < 7; ++i) world::jump_step(high);   // up to 6 and turned
    // landz stays 0, so the landing at 3 shows that ground met on the way down ends the jump
    // before the take-off level.
    high.tiles = {{3, "stone"}};                            // walked over a ledge at 3
    high.run();
    EXPECT_EQ(high.z, 3);
    EXPECT_EQ(high.log[high.log.size() - 2], "play stoneland.ogg");

    Jump low;   // already at the take-off level, coming down, in a solid cell
    low.jumpup = 0;
    low.tiles = {{0, "sand"}};
    world::jump_step(low);
    EXPECT_EQ(low.z, 0);
    EXPECT_EQ(low.log, (std::vector<std::string>{"play sandland.ogg", "send 0 land"}));
    EXPECT_FALSE(low.is_jumping);
}

}  // namespace
