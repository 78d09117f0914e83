// Mouse state for the mouse mode of play: the cursor position and, for the left and the right
// button, held and pressed-this-frame flags, kept in module globals of the client.
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/motion/mouse_buttons.hpp"

namespace world {

namespace py = pybind11;

namespace {

using host::equal;

bool flag(host::Namespace& ns, const char* n) { return host::truth(ns.get(n)); }

// The held flags live on in the module globals between calls, while the pressed flags are worked
// out afresh from the events in g.lastevents.
void mouse_update() {
    host::Namespace& ns = host::client();
    py::object pos = ns.call("get_mouse_position");
    ns.set("MOUSE_X", pos[py::int_(0)]);
    ns.set("MOUSE_Y", pos[py::int_(1)]);

    MouseButtons m;
    // A new MouseButtons starts with all flags false, so the held ones are loaded first. Without
    // this, a button kept down through a frame with no events would read as released.
    m.left_down = flag(ns, "left_button_down");
    m.right_down = flag(ns, "right_button_down");
    begin_mouse_frame(m);
    py::object down_type = ns.get("MOUSEBUTTONDOWN");
    py::object up_type = ns.get("MOUSEBUTTONUP");
    // Events number the buttons 1 and 3, unlike button_flag, which takes 0 and 1.
    const py::int_ left(1), right(3);
    for (py::handle ev : host::gattr("lastevents")) {
        py::object type = ev.attr("type");
        const bool down = equal(type, down_type);
        if (!down && !equal(type, up_type)) continue;
        // An event without a button attribute yields None, which matches neither number and
        // becomes Other.
        py::object button = py::getattr(ev, "button", py::none());
        const MouseButton b = equal(button, left)    ? MouseButton::Left
                              : equal(button, right) ? MouseButton::Right
                                                     : MouseButton::Other;
        apply_mouse_event(m, down, b);
    }
    // Stored only after the loop: an exception while reading events leaves the former flags,
    // though MOUSE_X and MOUSE_Y have already changed.
    ns.set("left_button_down", py::bool_(m.left_down));
    ns.set("right_button_down", py::bool_(m.right_down));
    ns.set("left_button_pressed", py::bool_(m.left_pressed));
    ns.set("right_button_pressed", py::bool_(m.right_pressed));
}

// Here 1 means the right button, whereas in an event it means the left. Other values answer False
// instead of raising.
py::object button_flag(py::object button, const char* left, const char* right) {
    host::Namespace& ns = host::client();
    if (equal(button, py::int_(0))) return ns.get(left);
    if (equal(button, py::int_(1))) return ns.get(right);
    return py::bool_(false);
}

void define_mouse(host::Namespace& ns) {
    host::define(ns, "mouse_update", &mouse_update);
    host::define(ns, "mouse_down", [](py::object b) {
        return button_flag(b, "left_button_down", "right_button_down");
    }, py::arg("button"));
    host::define(ns, "mouse_pressed", [](py::object b) {
        return button_flag(b, "left_button_pressed", "right_button_pressed");
    }, py::arg("button"));
}

}  // namespace

QL_AT_LOAD_STEP(20, 335, &define_mouse);

}  // namespace world
