// Space on foot starts a jump (the world tick then carries it); on a horse the Up arrow sends
// the horse step; in a vehicle Space, E and the arrows send the horn, engine and steering words.
#include "game/key_glue.hpp"
#include "protocol/protocol_words.hpp"

namespace game {
namespace {

using namespace keys;

void send_word(std::string_view word) { host::send(0, std::string(word)); }

// g.jumping, set here, keeps a held Space from starting another jump in the next pass;
// fire_keys.cpp reads it too when it refuses shots and reloads. g.jumplandz keeps the height at
// which the jump began.
void start_jump() {
    host::gset("jumpup", py::int_(1));
    host::gset("jumplandz", host::gattr("me").attr("z"));
    play("jump.ogg");
    send_word(protocol::word::jump);
    host::gset("jumping", py::bool_(true));
    restart("jumptimer");
}

// The tile one above the player is read as text: at z 4 the question is for height 5, and an empty
// answer means free. Any other text bars the jump, None included, since its str is "None".
bool nothing_above() {
    py::object me = host::gattr("me");
    py::object above = py::object(me.attr("z")) + py::int_(1);
    return py::str(host::client().call("get_tile_at", me.attr("x"), me.attr("y"), above))
        .cast<std::string>()
        .empty();
}

}  // namespace

Pass space_key() {
    if (flag("inve")) {
        if (pressed("K_SPACE")) send_word(protocol::word::vehiclehorn);
        return Pass::go_on;
    }
    if (!(held("K_SPACE") && !flag("jumping") && !flag("falling") && flag("can_move") &&
          flag("playing") && !flag("sit") && !flag("parachute") && !flag("inhorse") &&
          nothing_above())) {
        return Pass::go_on;
    }
    // A true g.space skips the wait. Otherwise spacetimer must reach g.spacetime; repeat_fire
    // restarts the same timer, so a repeated shot also puts off the next jump.
    if (!flag("space")) {
        if (!elapsed("spacetimer", Py_GE, host::gattr("spacetime"))) return Pass::go_on;
        restart("spacetimer");
    }
    start_jump();
    return Pass::go_on;
}

namespace {

bool up_arrow_counts() {
    if (equals("autowalk", 1)) return held("K_UP");
    if (equals("autowalk", 0)) return pressed("K_UP");
    return false;
}

}  // namespace

Pass engine_and_horse() {
    if (pressed("K_e") && flag("inve")) send_word(protocol::word::vehicleengine);
    if (flag("inhorse") && elapsed("movetimer", Py_GT, 80) && flag("can_move") && up("K_g") &&
        !held("K_s") && flag("playing")) {
        restart("movetimer");
        if (equals("farekullan", 0) && up_arrow_counts()) host::client().call("horsemove");
    }
    return Pass::go_on;
}

// Left and Right share vturntimer, so more than 500 ms must pass between turning words, whichever
// the side. With both held, Right is tested first and its restart leaves Left waiting. Up and Down
// have a timer each, with limits of 25 and 50 ms.
Pass steering() {
    if (!flag("inve")) return Pass::go_on;
    if (held("K_RIGHT") && elapsed("vturntimer", Py_GT, 500)) {
        restart("vturntimer");
        send_word(protocol::word::vright);
    }
    if (released("K_LEFT") || released("K_RIGHT")) send_word(protocol::word::vnoturn);
    if (held("K_LEFT") && elapsed("vturntimer", Py_GT, 500)) {
        restart("vturntimer");
        send_word(protocol::word::vleft);
    }
    if (held("K_UP") && elapsed("vpitchtimer", Py_GE, 25)) {
        restart("vpitchtimer");
        send_word(protocol::word::vup);
    }
    if (held("K_DOWN") && elapsed("vdowntimer", Py_GE, 50)) {
        restart("vdowntimer");
        send_word(protocol::word::vdown);
    }
    return Pass::go_on;
}

}  // namespace game
