// The mouse buttons of a frame, folded from its button events (the mouse state of
// world/motion/mouse.cpp); no Python.
#pragma once

namespace world {

struct MouseButtons {
    bool left_down = false;
    bool right_down = false;
    bool left_pressed = false;
    bool right_pressed = false;
};

enum class MouseButton { Left, Right, Other };

// A new frame: the pressed flags hold for one frame only.
void begin_mouse_frame(MouseButtons& m);
// One button event of the frame, in arrival order.
void apply_mouse_event(MouseButtons& m, bool down, MouseButton button);

}  // namespace world
