#include "core/server_number.hpp"

#include <string>

namespace core {

py::object whole_object(const protocol::Whole& w) {
    PyObject* o = nullptr;
    if (w.fits) {
        o = PyLong_FromLongLong(w.small);
    } else {
        const std::string digits = w.digits();
        o = PyLong_FromString(digits.c_str(), nullptr, 10);
    }
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

std::optional<py::object> server_number(std::string_view field) {
    const std::optional<protocol::FieldNumber> n = protocol::read_field_number(field);
    if (!n) return std::nullopt;
    if (const auto* w = std::get_if<protocol::Whole>(&*n)) return whole_object(*w);
    return py::float_(std::get<double>(*n));
}

}  // namespace core
