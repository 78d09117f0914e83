// A number the server wrote, as the host's own number: a whole number read from server text
// (the map's readings too), and the strict reading of a command's field.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string_view>

#include "protocol/numbers.hpp"

namespace core {

namespace py = pybind11;

// The whole number as a host int (of any size).
py::object whole_object(const protocol::Whole& w);

// A field of a server command read by protocol::read_field_number, as the host's own number: a
// whole number stays whole, a fractional one fractional, and a text that is no number reads as
// 0. No value for a number the client cannot hold as a finite floating-point value: such a
// message is malformed and is dropped.
std::optional<py::object> server_number(std::string_view field);

}  // namespace core
