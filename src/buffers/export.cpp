// Moving the messages of the buffers into text files in "logs", one file per buffer name, and
// emptying the buffers. A buffer whose file cannot be written keeps its messages.
#include <string>
#include <vector>

#include "buffers/buffer_list.hpp"
#include "buffers/buffer_text.hpp"
#include "core/file_io.hpp"
#include "host/define.hpp"
#include "host/load_steps.hpp"

namespace buffers {

namespace {

using host::client;

// Appends `block` to the file; false when it could not be written whole. The exports hold
// private messages: the file is the user's alone (0600) and never written through a link.
bool append_whole(const std::string& path, const std::string& block) {
    int err = 0;
    {
        py::gil_scoped_release unlocked;
        err = core::append_to_file(path, block);
    }
    return err == 0;
}

void export_buffer(py::object buffername) {
    host::Namespace& ns = client();
    for (py::handle b : snapshot(buffer_list())) {
        if (!field(b, "name").equal(buffername)) continue;
        py::object items = field(b, "items");
        if (py::len(items) == 0) return;
        const std::string date = host::str(ns.call("get_date"));
        const std::string time = host::str(ns.call("get_time"));
        std::vector<std::string> texts;
        for (py::handle item : items) texts.push_back(utf8(item));
        const std::string path = "logs/" + utf8(field(b, "name")) + ".log";
        if (!append_whole(path, export_block(date, time, texts))) continue;
        {
            ListLock lock;
            items.attr("clear")();
            field(b, "owners").attr("clear")();
            field(b, "ids").attr("clear")();
            set_field(b, "pos", py::int_(0));
        }
        // The emptied buffer is saved at once, so exported messages do not come back at the
        // next start.
        save_buffers();
    }
}

void export_buffers() {
    host::Namespace& ns = client();
    if (!host::truth(ns.call("directory_exists", "logs"))) core::make_private_folder("logs");
    for (py::handle b : snapshot(buffer_list())) {
        if (py::len(field(b, "items")) >= 1) ns.call("export_buffer", field(b, "name"));
    }
}

void define_export_ops(host::Namespace& ns) {
    host::define(ns, "export_buffers", &export_buffers);
    host::define(ns, "export_buffer", &export_buffer, py::arg("buffername"));
}

QL_AT_LOAD_STEP(17, 120, &define_export_ops);

}  // namespace

}  // namespace buffers
