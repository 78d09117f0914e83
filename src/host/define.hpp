// Defining the client's operations in a module namespace.
//
// A definition replaces whatever the name held before (a companion binding, or an earlier
// definition of the same operation): the later definition is the one in force, as in a Python
// module. pybind11's own module_::def would chain an overload instead, so it is not used here.
#pragma once

#include <pybind11/pybind11.h>

#include "host/host.hpp"

namespace host {

template <class F, class... Extra>
void define(Namespace& ns, const char* n, F&& f, const Extra&... extra) {
    namespace py = pybind11;
    py::module_& m = ns.module();
    m.attr(name(n)) = py::cpp_function(std::forward<F>(f), py::name(n), py::scope(m), extra...);
}

}  // namespace host
