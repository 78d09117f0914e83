// _qlnet: the native half of the companion module `network`.
//
// `Client` holds at most one Session (an ENet host and its service thread). Every method is
// short: it copies its arguments, takes a mutex for a moment and returns. Only replacing or
// destroying a host waits, for a bounded time and without the GIL, for the former service
// thread to end.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "qlnet_api.h"
#include "session.hpp"

namespace py = pybind11;

namespace qlnet {
namespace {

// The methods work on a shared_ptr copy of the session, so the mutex is held only while the
// pointer is copied, and a session replaced by another thread stays alive until the calls already
// using it return.
class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Does not go through retire(), which would wait up to wait_: the session is asked to drain
    // and the wait is given zero milliseconds.
    ~Client() {
        // Interpreter shutdown or the last reference gone: end the thread, never wait long.
        if (std::shared_ptr<Session> old = take()) {
            old->close(true);
            old->wait_finished(std::chrono::milliseconds(0));
        }
    }

    // Bad channels or a bad limit throw before the former host is touched, so it keeps running.
    // The former session is closed without draining, unlike in destroy().
    void setup(long channels, long wait_ms, long long queue_limit) {
        if (channels < 1 || channels > 255) throw py::value_error("channels must be from 1 to 255");
        if (queue_limit < 0) throw py::value_error("the queue limit cannot be negative");
        if (wait_ms < 0) wait_ms = 0;
        if (wait_ms > 10000) wait_ms = 10000;
        // Waits by the former wait_, since the new value is stored only at the end. If opening the
        // fresh session throws, the client is left without a host.
        retire(take(), false);
        std::shared_ptr<Session> fresh = Session::open(static_cast<std::size_t>(channels),
                                                       static_cast<std::size_t>(queue_limit));
        std::lock_guard lock(mutex_);
        session_ = std::move(fresh);
        wait_ = std::chrono::milliseconds(wait_ms);
    }

    void connect(const std::string& address, long port) {
        if (port < 0 || port > 65535) throw py::value_error("port must be from 0 to 65535");
        // A NUL inside the name would cut it short wherever it is read as a C string.
        if (address.empty() || address.find('\0') != std::string::npos)
            throw py::value_error("the address must be a host name or a numeric address");
        std::shared_ptr<Session> s = current();
        if (!s) throw std::runtime_error("connect needs a client host: call setup_client first");
        s->connect(address, static_cast<std::uint16_t>(port));
    }

    py::tuple request() {
        Event e;
        // Without a host the event goes back with its default values. The data is returned as
        // bytes, so binary messages are not decoded.
        std::shared_ptr<Session> s = current();
        if (s) s->poll(e);
        return py::make_tuple(e.type, e.channel, py::bytes(e.data), e.peer_id);
    }

    // (type, channel) of the oldest pending event, left for request(); (EVENT_NONE, 0) when
    // none is pending.
    py::tuple pending() {
        int type = kEventNone, channel = 0;
        std::shared_ptr<Session> s = current();
        if (!s || !s->peek(type, channel)) return py::make_tuple(int{kEventNone}, 0);
        return py::make_tuple(type, channel);
    }

    // Waits up to `seconds` (without the GIL) until an event is pending; false when none is
    // then. Without a host it waits the whole time.
    bool wait(double seconds) {
        // Written so that NaN becomes 0, like a negative number.
        if (!(seconds > 0)) seconds = 0;
        if (seconds > 10) seconds = 10;
        const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds));
        // Fetched before the GIL is released, and declared before `release`, so the GIL is held
        // again by the time this reference is dropped. The reference keeps the session alive if
        // another thread calls setup() during the wait.
        std::shared_ptr<Session> s = current();
        py::gil_scoped_release release;
        if (!s) {
            std::this_thread::sleep_for(limit);
            return false;
        }
        return s->wait_for_event(limit);
    }

    // Called from Python with the GIL and from api_send possibly without it, so nothing in here
    // may touch a Python object or raise a Python error. The range check does not look at how many
    // channels the session was opened with.
    bool send(const std::string& data, long channel, bool reliable,
              std::chrono::steady_clock::time_point* queued = nullptr) {
        std::shared_ptr<Session> s = current();
        if (!s || channel < 0 || channel > 255) return false;
        return s->send(data, static_cast<int>(channel), reliable, queued);
    }

    // The session stays in place, so has_host remains true and request() can still take its
    // events.
    bool disconnect_softly() {
        std::shared_ptr<Session> s = current();
        return s && s->disconnect_softly();
    }

    void destroy() { retire(take(), true); }

    bool has_host() { return static_cast<bool>(current()); }

    long channels() {
        std::shared_ptr<Session> s = current();
        return s ? static_cast<long>(s->channels()) : 0;
    }

    std::size_t queue_limit() {
        std::shared_ptr<Session> s = current();
        return s ? s->queue_limit() : 0;
    }

    std::size_t queued_bytes() {
        std::shared_ptr<Session> s = current();
        return s ? s->queued_bytes() : 0;
    }

    // Reads the live count, or the one take() saved, so the total does not fall to 0 when the host
    // goes: after 5000 bytes and destroy() it still says 5000. A new host brings its own count.
    // The lock covers both cases because take() changes them together.
    std::uint64_t total_received() {
        std::lock_guard lock(mutex_);
        return session_ ? session_->total_received() : last_received_;
    }

    std::uint64_t total_sent() {
        std::lock_guard lock(mutex_);
        return session_ ? session_->total_sent() : last_sent_;
    }

private:
    std::shared_ptr<Session> current() {
        std::lock_guard lock(mutex_);
        return session_;
    }

    // Detaches the session under the lock, so of two threads replacing or destroying the host only
    // one gets it and the other gets null. The totals are saved at this moment; what the session
    // counts while draining later is not in them.
    std::shared_ptr<Session> take() {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Session> old = std::move(session_);
        session_.reset();
        if (old) {
            last_received_ = old->total_received();
            last_sent_ = old->total_sent();
        }
        return old;
    }

    // Must be entered with the GIL held, since it releases it for the wait. A null session is a
    // no-op, which lets setup() and destroy() run without a host.
    void retire(std::shared_ptr<Session> old, bool drain) {
        if (!old) return;
        old->close(drain);
        std::chrono::milliseconds limit;
        {
            // The limit is copied in a scope of its own so that the mutex is free during the wait.
            // Otherwise another Python thread calling any method here would block on it while
            // holding the GIL.
            std::lock_guard lock(mutex_);
            limit = wait_;
        }
        py::gil_scoped_release release;
        old->wait_finished(limit);
    }

    // Guards all the fields below.
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
    std::chrono::milliseconds wait_{500};
    std::uint64_t last_received_ = 0;
    std::uint64_t last_sent_ = 0;
};

// Hands out the address of the C++ object inside the Python instance without taking a reference to
// it. No exception may leave, as the caller goes through a plain C function pointer.
void* api_client_of(PyObject* obj) {
    try {
        py::handle h(obj);
        if (!py::isinstance<Client>(h)) return nullptr;
        return &h.cast<Client&>();
    } catch (...) {
        PyErr_Clear();
        return nullptr;
    }
}

int api_send(void* client, const char* data, size_t size, int channel, int reliable,
             long long* queued_ns) {
    try {
        std::chrono::steady_clock::time_point queued;
        // The cast is unchecked, so `client` must come from client_of. The data is copied into a
        // string, and the caller may reuse its buffer after the return.
        if (!static_cast<Client*>(client)->send(std::string(data, size), channel, reliable != 0,
                                                 &queued)) {
            return 0;
        }
        if (queued_ns) {
            *queued_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             queued.time_since_epoch())
                             .count();
        }
        return 1;
    } catch (...) {
        // An exception, such as a failed allocation for the copy, looks to the caller like a
        // refused message.
        return 0;
    }
}

// Static because the capsule stores only its address. The initialisers follow the field order of
// QlNetApi.
QlNetApi c_api{QLNET_API_VERSION, &api_client_of, &api_send};

}  // namespace
}  // namespace qlnet

PYBIND11_MODULE(_qlnet, m) {
    using qlnet::Client;
    m.doc() = "ENet client host served by a native thread (used by the network module)";
    m.attr("EVENT_NONE") = static_cast<int>(qlnet::kEventNone);
    m.attr("EVENT_CONNECT") = static_cast<int>(qlnet::kEventConnect);
    m.attr("EVENT_DISCONNECT") = static_cast<int>(qlnet::kEventDisconnect);
    m.attr("EVENT_RECEIVE") = static_cast<int>(qlnet::kEventReceive);
    m.attr("QUEUE_LIMIT") = qlnet::Session::kQueueLimit;
    m.def(
        "waits",
        [](int channel) {
            py::list out;
            for (double ms : qlnet::take_waits(channel)) out.append(ms);
            return out;
        },
        py::arg("channel"),
        "While QL_NET_TIMINGS is 1: how long, in milliseconds, the messages received on the "
        "channel since the last call waited in the queue before request() took them.");
    m.def("live_sessions", &qlnet::Session::live,
          "How many ENet hosts exist in the process, also those still draining on their own.");

    py::class_<Client>(m, "Client")
        .def(py::init<>())
        .def("setup", &Client::setup, py::arg("channels"), py::arg("wait_ms"),
             py::arg("queue_limit") = 0,
             "Frees any former host and makes a fresh one with its service thread; the received "
             "messages waiting to be taken are bounded by queue_limit bytes (0: QUEUE_LIMIT).")
        .def("connect", &Client::connect, py::arg("address"), py::arg("port"),
             "Starts connecting to the server; returns at once.")
        .def("request", &Client::request,
             "Takes one event: (type, channel, data bytes, peer id); EVENT_NONE when none is pending.")
        .def("pending", &Client::pending,
             "The (type, channel) of the oldest pending event without taking it; EVENT_NONE when none is pending.")
        .def("wait", &Client::wait, py::arg("seconds"),
             "Waits up to seconds (at most 10) until an event is pending, without the GIL; false when none is then.")
        .def("send", [](Client& c, const std::string& data, long channel, bool reliable) {
                 // The lambda is needed because a member pointer carries no default arguments, so
                 // binding it directly would make Python pass `queued` too.
                 return c.send(data, channel, reliable);
             }, py::arg("data"), py::arg("channel"), py::arg("reliable"),
             "Queues one message for the server; false when there is no host or the channel is out of range.")
        .def("disconnect_softly", &Client::disconnect_softly,
             "Disconnects once everything queued before has been delivered.")
        .def("destroy", &Client::destroy, "Frees the host after an orderly disconnect (bounded wait).")
        .def_property_readonly("has_host", &Client::has_host)
        .def_property_readonly("channels", &Client::channels)
        .def_property_readonly("queue_limit", &Client::queue_limit)
        .def_property_readonly("queued_bytes", &Client::queued_bytes)
        .def_property_readonly("total_received", &Client::total_received)
        .def_property_readonly("total_sent", &Client::total_sent);
    // The capsule's name has to equal its import path, module and attribute, for PyCapsule_Import
    // to find it.
    m.attr("c_api") = py::capsule(&qlnet::c_api, QLNET_API_CAPSULE);
}
