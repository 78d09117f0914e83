/*
 * Checks that mouse events fold into per-frame button state, where down follows the latest event
 * and pressed records a press since the frame began.
 */
#include "world/motion/mouse_buttons.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MouseButtons, FoldTheEventsOfAFrame) {
    using world::MouseButton;
    world::MouseButtons m;
    world::begin_mouse_frame(m);
    world::apply_mouse_event(m, true, MouseButton::Left);
    world::apply_mouse_event(m, false, MouseButton::Left);
    // The release clears down but not pressed, so a click shorter than a frame still counts.
    EXPECT_FALSE(m.left_down);
    EXPECT_TRUE(m.left_pressed);

    world::begin_mouse_frame(m);
    world::apply_mouse_event(m, false, MouseButton::Right);
    world::apply_mouse_event(m, true, MouseButton::Right);
    world::apply_mouse_event(m, true, MouseButton::Other);
    EXPECT_TRUE(m.right_down);
    EXPECT_TRUE(m.right_pressed);
    EXPECT_FALSE(m.left_pressed);

    world::begin_mouse_frame(m);
    EXPECT_TRUE(m.right_down);
    EXPECT_FALSE(m.right_pressed);
    EXPECT_FALSE(m.left_down);
}

}  // namespace
