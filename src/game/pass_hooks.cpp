// `_game_pass_blocks(numbers)`: runs the registered blocks of the given numbers once, in the
// order given, and tells whether one of them ended the pass; the blocks after it are not run.
// The text "whoonline" stands for the Shift+/ key, which lives inside the chat line's block.
// Tests drive the key blocks with it without the loop itself.
#include "game/blocks.hpp"
#include "game/info_keys.hpp"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "host/define.hpp"
#include "host/load_steps.hpp"

namespace game {
namespace {

namespace py = pybind11;

Block find(int number) {
    for (const BlockEntry& e : blocks()) {
        if (e.number == number) return e.block;
    }
    throw py::value_error("no play-loop block " + std::to_string(number));
}

bool run(const py::iterable& numbers) {
    for (py::handle n : numbers) {
        Block b = nullptr;
        if (py::isinstance<py::str>(n) && n.cast<std::string>() == "whoonline") {
            b = &whoonline_key;
        } else {
            b = find(n.cast<int>());
        }
        if (b() == Pass::end) return true;
    }
    return false;
}

void define_pass_hooks(host::Namespace& ns) {
    host::define(ns, "_game_pass_blocks", &run, py::arg("numbers"));
}

QL_AT_LOAD_STEP(27, 900, define_pass_hooks);

}  // namespace
}  // namespace game
