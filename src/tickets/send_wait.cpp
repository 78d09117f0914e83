// send_wait: one request to the game server, then the wait for the server's date answer,
// while every other message goes on to the server command handler in the order it came.
//
// The wait is bounded: after the configured time (about ten seconds) the local date and time
// stand in for the server's. An empty poll gives the processor back for a millisecond, with the
// GIL released; a lost connection is handed to the command handler, whose reconnection takes
// over; the date is taken from whichever channel it comes on. The game window is served
// meanwhile (its events wait), so that the window manager's ping is answered during a long
// wait.
#include "tickets/send_wait.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "tickets/ticket_text.hpp"

namespace tickets {

namespace {

namespace py = pybind11;

double wait_seconds() {
    const std::string text = host::setting("ticket_date_wait_seconds").value_or("10");
    try {
        const double s = std::stod(text);
        if (s > 0 && s < 3600) return s;
    } catch (const std::exception&) {
    }
    return 10.0;
}

std::string local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm when{};
    localtime_r(&t, &when);
    return local_date(when);
}

// Serves the game window, at most every 20 ms: its events stay queued for whoever reads them
// next, and SDL answers the window manager's ping while it takes them in.
class WindowService {
public:
    void serve() {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(20);
        host::Namespace& ns = host::client();
        if (!ns.has("sdl")) return;
        py::object sdl = ns.get("sdl");
        if (py::hasattr(sdl, "serve_window")) sdl.attr("serve_window")();
    }

private:
    std::chrono::steady_clock::time_point next_{};
};

// Hands the event in g.e to the command handler, which handles it without polling.
void hand_on() {
    host::gattr("netloop")(py::arg("request") = false);
}

py::str send_wait_op(py::object message) {
    host::gattr("n").attr("send_reliable")(0, message, protocol::to_server::command_channel);
    return host::text(wait_for_date());
}

void define_send_wait(host::Namespace& ns) {
    host::define(ns, "send_wait", &send_wait_op, py::arg("message"));
}

}  // namespace

std::string wait_for_date() {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration<double>(wait_seconds());
    py::module_ network = host::import("network");
    const py::object receive = network.attr("event_receive");
    const py::object disconnect = network.attr("event_disconnect");
    const py::object none = network.attr("event_none");
    static const py::handle type_f = host::name("type");
    static const py::handle message_f = host::name("message");
    WindowService window;
    for (;;) {
        window.serve();
        if (clock::now() >= until) {
            host::note(host::Note::shown,
                       "The server did not tell its date in time; the local date stands in.");
            return local_now();
        }
        // A failing poll ends the wait and goes to the caller.
        py::object event = host::gattr("n").attr("request")();
        host::gset("e", event);
        py::object type = event.attr(type_f);
        if (host::equal(type, none)) {
            py::gil_scoped_release release;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (host::equal(type, disconnect)) {
            // The command handler's reconnection hands over to the log-in and does not come
            // back here; it does nothing while the player is not in the game.
            hand_on();
            host::note(host::Note::shown,
                       "The connection was lost while waiting for the server's date.");
            continue;
        }
        if (!host::equal(type, receive)) {
            host::note(host::Note::shown, "A connection event during the wait for the server's "
                                          "date was passed over.");
            continue;
        }
        try {
            py::object text = event.attr(message_f);
            Py_ssize_t size = 0;
            const char* data =
                PyUnicode_Check(text.ptr()) ? PyUnicode_AsUTF8AndSize(text.ptr(), &size) : nullptr;
            if (!data) PyErr_Clear();   // no text, or one that UTF-8 cannot hold: not the date
            if (data) {
                const std::string_view s(data, static_cast<std::size_t>(size));
                if (const auto date = date_answer(s)) return std::string(*date);
            }
            hand_on();
        } catch (py::error_already_set& e) {
            // A hand-over (the reconnection, a screen the message opened for good) and the
            // host's own ending go on; a failure of one message's handling ends only that
            // message.
            if (host::goes_on_up(e)) throw;
            host::note(host::Note::shown, std::string("A message that came during the wait for the "
                                                      "server's date failed and was dropped: ") +
                                              e.what());
        }
    }
}

std::string server_date() {
    return host::str(host::client().call("send_wait", host::text(protocol::word::getdate)));
}

QL_AT_LOAD_STEP(27, 303, &define_send_wait);

}  // namespace tickets
