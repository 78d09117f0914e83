// Defining the client's operations in a module namespace.
//
// A definition replaces whatever the name held before (a companion binding, or an earlier
// definition of the same operation): the later definition is the one in force, as in a Python
// module. pybind11's own module_::def would chain an overload instead, so it is not used here.
// An operation without parameters is noted as the client's own (host.hpp), so that the client's
// calls of it through the door run it directly while the name holds it.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>

#include "host/host.hpp"

namespace host {

namespace detail {

// The plain function pointer of a function, or of a lambda without captures, that takes no
// parameters; void when there is none.
template <class F>
auto plain_function(F& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
        return f;
    } else if constexpr (requires { +f; }) {
        if constexpr (std::is_pointer_v<decltype(+f)> &&
                      std::is_function_v<std::remove_pointer_t<decltype(+f)>>) {
            return +f;
        } else {
            return;
        }
    } else {
        return;
    }
}

template <class R>
pybind11::object invoke_plain(void* fn) {
    namespace py = pybind11;
    auto* f = reinterpret_cast<R (*)()>(fn);
    if constexpr (std::is_void_v<R>) {
        f();
        return py::none();
    } else if constexpr (std::is_base_of_v<py::handle, R>) {
        return py::object(f());
    } else {
        return py::cast(f());
    }
}

}  // namespace detail

template <class F, class... Extra>
void define(Namespace& ns, const char* n, F&& f, const Extra&... extra) {
    namespace py = pybind11;
    py::module_& m = ns.module();
    using Plain = decltype(detail::plain_function(f));
    OwnOperation own;
    if constexpr (!std::is_void_v<Plain>) {
        if constexpr (std::is_invocable_v<Plain>) {
            Plain plain = detail::plain_function(f);
            own.fn = reinterpret_cast<void*>(plain);
            own.invoke = &detail::invoke_plain<std::invoke_result_t<Plain>>;
        }
    }
    py::object fn = py::cpp_function(std::forward<F>(f), py::name(n), py::scope(m), extra...);
    m.attr(name(n)) = fn;
    own.object = fn.ptr();
    // Noted also when the operation takes parameters, so that a call of the name no longer
    // runs an earlier operation of that name directly.
    note_own_operation(name(n), own);
}

// Defines an operation as above and hands it to the platform module `module` too, where that
// module keeps a hook of the same name for the client to fill (platform/events.py's frame
// pace asks through such hooks); a module without the hook is left as it is.
template <class F, class... Extra>
void define_hook(Namespace& ns, const char* module, const char* n, F&& f,
                 const Extra&... extra) {
    define(ns, n, std::forward<F>(f), extra...);
    pybind11::module_ m = import(module);
    if (pybind11::hasattr(m, n)) m.attr(n) = ns.get(n);
}

}  // namespace host
