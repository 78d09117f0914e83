#include "core/load_state.hpp"

namespace core {

namespace py = pybind11;

namespace {
// Kept for the life of the process (never destroyed after the interpreter has gone).
py::tuple*& defaults() {
    static py::tuple* t = nullptr;
    return t;
}
}  // namespace

void set_playcamera_defaults(py::object x, py::object y, py::object z) {
    if (!defaults()) defaults() = new py::tuple();
    *defaults() = py::make_tuple(x, y, z);
}

py::tuple playcamera_defaults() {
    return defaults() ? *defaults() : py::make_tuple(0, 0, 0);
}

}  // namespace core
