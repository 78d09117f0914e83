// The server list `listservers` and the client module's own file `get_script_path`.
//
// The list comes from the maker's web server; only lines that name a server (a name, a host
// name or address, and a port from 1 to 65535) are offered, so an error page or a damaged
// line never becomes a server the client would connect to.
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"
#include "web/web_text.hpp"

namespace screens {

namespace {

using host::client;
using host::gset;

std::string list_address() {
    return web::join_address(host::setting("web_base_url").value_or(""),
                             "/quorland/serverlist.txt");
}

void listservers() {
    client().call("setupmenu", false);
    py::object reply = client().call("url_get", list_address());
    const std::vector<ServerEntry> servers =
        py::isinstance<py::str>(reply) ? read_server_list(reply.cast<std::string>())
                                       : std::vector<ServerEntry>{};
    py::object m = client().get("m");
    for (const ServerEntry& s : servers) m.attr("add_item_tts")(s.name, s.name);
    m.attr("add_item_tts")("go back", "back");
    py::object result = m.attr("run")("Please select a server", true);
    py::object chosen = m.attr("get_item_name")(result);
    if (chosen.equal(py::str("back")) || result.equal(py::int_(0))) {
        host::hand_over("optionsmenu2");
    }
    const auto position = host::whole_number(result, false);
    if (!position || *position < 1 || *position > static_cast<long long>(servers.size())) return;
    const ServerEntry& s = servers[static_cast<std::size_t>(*position - 1)];
    gset("netaddress", py::str(s.address));
    gset("netport", py::int_(s.port));
    client().call("writeprefs");
}

py::str get_script_path() {
    py::object file = client().module().attr("__file__");
    py::module_ path = host::import("os.path");
    return py::str(path.attr("normpath")(path.attr("abspath")(file)));
}

void define_servers(host::Namespace& ns) {
    host::define(ns, "listservers", &listservers);
    host::define(ns, "get_script_path", &get_script_path);
}

}  // namespace

QL_AT_LOAD_STEP(15, 470, &define_servers);

}  // namespace screens
