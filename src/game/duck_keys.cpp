// Duck and stand: Alt+Z ducks, the release of Z stands up again, and every stand-up arms a
// guard that refuses a new duck for at least a second. A player who leaves the game window
// (for example by minimising it) is stood up.
#include "game/key_glue.hpp"

#include "protocol/protocol_words.hpp"

namespace game {
namespace {

using namespace keys;
namespace to_server = protocol::to_server;

void duck() {
    restart("sittimer");
    play("duck.ogg");
    host::send(to_server::command_channel, protocol::playonmap("duck.ogg"));
    host::send(to_server::sit_channel, protocol::sit_word(true));
    host::gset("sit", py::bool_(true));
    host::gset("walktime", py::int_(500));
}

void stand_up() {
    restart("sssittimer");
    host::gset("sssit", py::bool_(true));
    restart("sittimer");
    play("unduck.ogg");
    host::send(to_server::sit_channel, protocol::sit_word(false));
    host::send(to_server::command_channel, protocol::playonmap("unduck.ogg"));
    host::gset("sit", py::bool_(false));
    host::gset("walktime", py::int_(flag("shoes") ? 100 : 200));
}

}  // namespace

Pass duck_and_release() {
    if (alt() && pressed("K_z") && flag("playing") && !flag("sit") && flag("sitdo") &&
        !flag("jumping") && flag("can_move") && !flag("sssit") && !flag("follow")) {
        duck();
    }
    if (flag("sit") && released("K_z") && flag("playing")) {
        if (!flag("sitdo")) host::gset("sitdo", py::bool_(true));
        stand_up();
    }
    return Pass::go_on;
}

Pass guard_release() {
    if (flag("sssit") && elapsed("sssittimer", Py_GE, 1000)) {
        host::gset("sssit", py::bool_(false));
        restart("sssittimer");
    }
    return Pass::go_on;
}

namespace {

// The window library's own query, looked up when it is asked.
bool window_active() {
    static const py::handle get_active = host::name("get_active");
    if (PyObject* f = host::client().find(get_active)) {
        return host::truth_of_result(PyObject_CallNoArgs(f));
    }
    if (host::client().has("get_active")) return truth(host::client().call("get_active"));
    return truth(host::import("sdl").attr("get_active")());
}

}  // namespace

Pass stand_when_window_left() {
    // The player's own fields first: the window is asked only of a player who sits.
    if (flag("sit") && !flag("sssit") && !window_active()) stand_up();
    return Pass::go_on;
}

}  // namespace game
