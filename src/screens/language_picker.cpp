// The language picker `langmenu`: the ".lng" files of the folder "lang" as a list menu.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"

namespace screens {

namespace {

using host::client;

py::str langmenu() {
    client().call("setupmenu");
    if (!py::bool_(client().call("directory_exists", "lang"))) {
        client().call("dlg", "Could not find languages");
        return py::str("");
    }
    py::object m = client().get("m");
    for (py::handle file : client().call("find_files", "lang")) {
        if (!py::isinstance<py::str>(file)) continue;
        if (const auto lang = language_of_file(file.cast<std::string>())) {
            m.attr("add_item_tts")(*lang, *lang);
        }
    }
    py::object result = m.attr("run")(
        "Select your language using the up and down arrow keys and press enter to confirm.", true);
    if (!(result > py::int_(0))) {
        client().call("dlg", "an error occurred");
        return py::str("");
    }
    return py::str(m.attr("get_item_name")(result));
}

void define_language_picker(host::Namespace& ns) { host::define(ns, "langmenu", &langmenu); }

}  // namespace

QL_AT_LOAD_STEP(15, 420, &define_language_picker);

}  // namespace screens
