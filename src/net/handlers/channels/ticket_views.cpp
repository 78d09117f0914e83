#include "net/handlers/channels/ticket_views.hpp"

#include <optional>

#include "host/host.hpp"
#include "net/screen_line.hpp"
#include "protocol/ticket_views.hpp"

namespace net {

namespace {

using host::client;

// The flags are the last two fields, whatever the transcript holds.
void open_view(bool staff, const std::vector<std::string_view>& f, std::string_view sep) {
    const std::optional<protocol::TicketView> v = protocol::read_ticket_view(f, sep);
    if (!v) {
        host::note(host::Note::shown, "A ticket view without its five fields was dropped.");
        return;
    }
    // The flags as `strtobool` reads them, the client's own when it defines one.
    auto flag = [&](std::optional<bool> value, std::string_view text) -> py::object {
        if (client().has("strtobool")) return client().call("strtobool", host::text(text));
        if (!value) return py::none();
        return py::bool_(*value);
    };
    const std::size_t n = f.size();
    host::call_if_defined(staff ? "ticket_dialog2" : "ticket_dialog", host::text(v->title),
                          host::text(v->messages), flag(v->closed, f[n - 2]),
                          flag(v->pending, f[n - 1]));
}

}  // namespace

void ticket_view(const ChannelMessage& m, const std::vector<std::string_view>& f,
                 std::string_view separator) {
    open_screen(m.event, m.text.size(),
                [&] { open_view(f[0] == "viewticket2", f, separator); });
}

}  // namespace net
