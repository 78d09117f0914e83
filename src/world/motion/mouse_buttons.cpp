/*
 * Folds button events into held and pressed flags, one event at a time.
 */
#include "world/motion/mouse_buttons.hpp"

namespace world {

void begin_mouse_frame(MouseButtons& m) {
    m.left_pressed = false;
    m.right_pressed = false;
}

void apply_mouse_event(MouseButtons& m, bool down, MouseButton button) {
    if (button == MouseButton::Other) return;
    bool& held = button == MouseButton::Left ? m.left_down : m.right_down;
    bool& pressed = button == MouseButton::Left ? m.left_pressed : m.right_pressed;
    held = down;
    // A release leaves pressed set, so a click within one frame still shows.
    if (down) pressed = true;
}

}  // namespace world
