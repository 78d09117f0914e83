// _qlweb: one GET through the client's HTTP client, for the companion module `internet`.
#include <pybind11/pybind11.h>

#include <string>

#include "protocol/web_address.hpp"
#include "web/http_client.hpp"

namespace py = pybind11;

namespace {

// (completed, status, body, content type, error): see web::Reply. The body and the content
// type are bytes, as the server sent them. The request runs without the GIL.
py::tuple get(const std::string& url, long connect_seconds, long stall_seconds,
              long total_seconds, std::size_t max_bytes) {
    web::Limits limits;
    limits.connect_seconds = connect_seconds;
    limits.stall_seconds = stall_seconds;
    limits.total_seconds = total_seconds;
    web::Reply r;
    {
        py::gil_scoped_release unlocked;
        r = web::get(url, limits, max_bytes);
    }
    py::object error = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(r.error.data(), static_cast<Py_ssize_t>(r.error.size()), "replace"));
    if (!error) throw py::error_already_set();
    return py::make_tuple(r.completed, r.status, py::bytes(r.body), py::bytes(r.content_type),
                          error);
}

}  // namespace

PYBIND11_MODULE(_qlweb, m) {
    // Once, before any thread makes a request: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m.doc() = "GET requests through the client's HTTP client, and the client's web-address check.";
    m.def("get", &get, py::arg("url"), py::arg("connect_seconds"), py::arg("stall_seconds"),
          py::arg("total_seconds"), py::arg("max_bytes"));
    // The one check the client applies to every address from outside before opening it.
    m.def("is_web_address", [](const std::string& address) {
        return protocol::is_web_address(address);
    }, py::arg("address"));
}
