// death: the server has put the player into the dead state; the world runs one more tick, the
// player's state comes back to living and the server is asked to bring the player back.
// Movement stays locked until the server frees it.
#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "world/motion/movement_glue.hpp"

namespace world::moves {

namespace {

using host::client;
using host::gset;

void death() {
    gset("can_move", py::bool_(false));
    gset("firing", py::bool_(false));
    client().call("mainloop");
    gset("frozen", py::bool_(false));
    client().call("resume_all_sources");
    gset("died", py::bool_(false));
    gset("nodied", py::bool_(true));
    gset("jumping", py::bool_(false));
    host::send(0, std::string(protocol::word::regenerate));
}

void define_death(host::Namespace& ns) { host::define(ns, "death", &death); }

}  // namespace

QL_AT_LOAD_STEP(20, 330, &define_death);

}  // namespace world::moves
