/*
 * Checks the rules that turn a tile's name into walking and falling behaviour, sounds and
 * messages. The tables pair similar names that fall on different sides of a rule, since where the
 * word wall or hazard stands can matter as much as whether it is there.
 */
#include "world/motion/movement_rules.hpp"

#include <gtest/gtest.h>

namespace {

using world::CameraSound;

// A name with wall anywhere in it is a wall, but stepping down is refused for names that start
// with it, so stonewall blocks walking yet may be stepped down onto. The empty name is open like
// air, but may not be stepped down onto.
TEST(MovementRules, TileWordsForWalkingAndFalling) {
    struct Case {
        const char* tile;
        bool wall, open, step_down;
    };
    const Case cases[] = {
        {"", false, true, false},          {"air", false, true, true},
        {"grass", false, false, true},     {"hazard", false, false, true},
        {"wall", true, false, false},      {"wallstone", true, false, false},
        {"stonewall", true, false, true},  {"Wall", false, false, true},
        {"airwall", true, false, true},    {"air ", false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world::is_wall_tile(c.tile), c.wall) << c.tile;
        EXPECT_EQ(world::is_open_tile(c.tile), c.open) << c.tile;
        EXPECT_EQ(world::may_step_down_onto(c.tile), c.step_down) << c.tile;
    }
}

TEST(MovementRules, WallBumpSoundTakesEveryWallOutAndPutsOneInFront) {
    struct Case {
        const char* tile;
        const char* sound;
    };
    // stwallone loses its wall, leaving stone, and becomes wallstone.ogg. Spaces stay, so "a wall
    // b wall" keeps two of them after the a.
    const Case cases[] = {
        {"wall", "wall.ogg"},           {"wallbrick", "wallbrick.ogg"},
        {"brickwall", "wallbrick.ogg"}, {"wallbrickwall", "wallbrick.ogg"},
        {"stwallone", "wallstone.ogg"}, {"wallwall", "wall.ogg"},
        {"a wall b wall", "walla  b .ogg"},
    };
    for (const Case& c : cases) EXPECT_EQ(world::wall_bump_sound(c.tile), c.sound) << c.tile;
}

TEST(MovementRules, SoundNamesAndPositionMessages) {
    EXPECT_EQ(world::footstep_sound("wood", "3"), "woodstep3.ogg");
    EXPECT_EQ(world::footstep_sound("air", "5"), "airstep5.ogg");
    EXPECT_EQ(world::body_move_sound("6"), "BMove6.ogg");
    EXPECT_EQ(world::landing_sound("wood"), "woodland.ogg");
    EXPECT_EQ(world::hard_landing_sound("wood"), "woodhardland.ogg");
    EXPECT_EQ(world::position_message("move_to", "12", "7", "0"), "move_to 12 7 0");
    EXPECT_EQ(world::position_message("hitwall", "1.5", "-2", "1e-05"), "hitwall 1.5 -2 1e-05");
}

// Wall wins over hazard, as hazardwall shows, and hazard at the end of bighazard is just floor.
TEST(MovementRules, CameraSoundOfEachTile) {
    struct Case {
        const char* tile;
        CameraSound sound;
    };
    const Case cases[] = {
        {"", CameraSound::air},           {"air", CameraSound::air},
        {"hazard", CameraSound::hazard},  {"hazardwall", CameraSound::wall},
        {"bighazard", CameraSound::floor}, {"wall", CameraSound::wall},
        {"brickwall", CameraSound::wall}, {"grass", CameraSound::floor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world::camera_sound_for(c.tile), c.sound) << c.tile;
    }
}

}  // namespace
