#include "session.hpp"

#include <enet/enet.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qlnet {
namespace {

// How long the service thread sleeps at most between two services. ENet needs regular service
// for acknowledgements, retransmissions and keep-alives; sends and incoming datagrams wake the
// thread at once, so this only bounds the timer granularity.
constexpr int kServiceIntervalMs = 10;
// How long it may sleep while the connection is up and nothing of it waits on ENet's close
// timers: no reliable data waits for its acknowledgement and nothing is queued to go out. ENet
// then needs service only for its keep-alive pings (every 500 ms) and its throttle counts, and
// a player standing idle does not wake the process a hundred times a second for them.
constexpr int kQuietServiceIntervalMs = 100;

// The sleep before the next service: short while ENet has something in flight, or while a
// connection is being made or ended; long otherwise.
int service_wait(ENetPeer* peer, bool draining) {
    if (peer == nullptr) return kQuietServiceIntervalMs;   // a command wakes the thread
    if (draining || peer->state != ENET_PEER_STATE_CONNECTED) return kServiceIntervalMs;
    if (peer->reliableDataInTransit > 0 || !enet_list_empty(&peer->sentReliableCommands) ||
        !enet_list_empty(&peer->outgoingCommands)) {
        return kServiceIntervalMs;
    }
    return kQuietServiceIntervalMs;
}

void initialise_enet() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = enet_initialize() == 0; });
    if (!ok) throw std::runtime_error("the network library could not be initialised");
}

// Once a queue that held at least this much has been emptied, the freed memory is handed back
// to the system: the texts were allocated by the service thread, whose allocator arena would
// otherwise keep the pages of a flood for the rest of the run.
constexpr std::size_t kGiveBackAfter = std::size_t{4} << 20;

void give_memory_back() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::size_t charge(const Event& e) { return e.data.size() + Session::kEventCharge; }

bool established(const ENetPeer* peer) {
    return peer->state == ENET_PEER_STATE_CONNECTED || peer->state == ENET_PEER_STATE_DISCONNECT_LATER ||
           peer->state == ENET_PEER_STATE_DISCONNECTING;
}

// The kept waits, by channel (0 to 255), under waits_mutex().
constexpr std::size_t kWaitsKept = 4096;

std::mutex& waits_mutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::deque<double>* waits() {
    static auto* w = new std::deque<double>[256];
    return w;
}

void note_wait(const Event& e) {
    if (e.channel < 0 || e.channel > 255) return;
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - e.queued_at)
                          .count();
    std::lock_guard lock(waits_mutex());
    std::deque<double>& kept = waits()[e.channel];
    if (kept.size() >= kWaitsKept) kept.pop_front();
    kept.push_back(ms);
}

}  // namespace

bool timing_waits() {
    static const bool on = [] {
        const char* v = std::getenv("QL_NET_TIMINGS");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

std::deque<double> take_waits(int channel) {
    std::deque<double> out;
    if (channel < 0 || channel > 255) return out;
    std::lock_guard lock(waits_mutex());
    out.swap(waits()[channel]);
    return out;
}

std::shared_ptr<Session> Session::open(std::size_t channels, std::size_t queue_limit) {
    initialise_enet();
    if (queue_limit == 0) queue_limit = kQueueLimit;
    if (channels < 1) channels = 1;
    if (channels > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT) channels = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;

    int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) throw std::runtime_error("the network host could not be created (eventfd)");
    ENetHost* host = enet_host_create(nullptr, 1, channels, 0, 0);
    if (host == nullptr) {
        ::close(wake_fd);
        throw std::runtime_error("the network host could not be created");
    }
    std::shared_ptr<Session> session(new Session(host, channels, queue_limit, wake_fd));
    // The thread keeps its own reference, so a session whose owner has let go (a detached
    // thread still draining) stays valid until the thread ends.
    session->thread_ = std::thread([self = session] { self->run(); });
    return session;
}

Session::Session(_ENetHost* host, std::size_t channels, std::size_t queue_limit, int wake_fd)
    : host_(host), channels_(channels), queue_limit_(queue_limit), wake_fd_(wake_fd) {
    live_.fetch_add(1, std::memory_order_relaxed);
}

Session::~Session() {
    live_.fetch_sub(1, std::memory_order_relaxed);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    ::close(wake_fd_);
}

void Session::wake() {
    std::uint64_t one = 1;
    // A full counter or an interrupted write still leaves the descriptor readable.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

bool Session::queue(Command command, std::chrono::steady_clock::time_point* queued) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || finished_) return false;
        commands_.push_back(std::move(command));
    }
    if (queued) *queued = std::chrono::steady_clock::now();
    wake();
    return true;
}

bool Session::connect(std::string address, std::uint16_t port) {
    Command c{CommandKind::Connect, std::move(address)};
    c.port = port;
    return queue(std::move(c));
}

bool Session::send(std::string data, int channel, bool reliable,
                   std::chrono::steady_clock::time_point* queued) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels_) return false;
    Command c{CommandKind::Send, std::move(data)};
    c.channel = channel;
    c.reliable = reliable;
    return queue(std::move(c), queued);
}

bool Session::disconnect_softly() { return queue(Command{CommandKind::SoftDisconnect, {}}); }

bool Session::poll(Event& out) {
    bool give_back = false;
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) return false;
        out = std::move(events_.front());
        events_.pop_front();
        queued_bytes_ -= charge(out);
        if (events_.empty()) {
            give_back = queued_peak_ >= kGiveBackAfter;
            queued_bytes_ = 0;
            queued_peak_ = 0;
        }
    }
    if (out.type == kEventReceive && timing_waits()) note_wait(out);
    // `out` still holds the last text; what the queue held before it is free already.
    if (give_back) give_memory_back();
    return true;
}

bool Session::peek(int& type, int& channel) {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return false;
    type = events_.front().type;
    channel = events_.front().channel;
    return true;
}

std::size_t Session::queued_bytes() {
    std::lock_guard lock(mutex_);
    return queued_bytes_;
}

bool Session::push_event(Event event) {
    const std::size_t cost = charge(event);
    std::lock_guard lock(mutex_);
    // Nothing polls a closing session any more: what it still receives while it drains is let go.
    if (closing_) return true;
    if (event.type == kEventReceive && cost > queue_limit_ - std::min(queued_bytes_, queue_limit_))
        return false;
    queued_bytes_ += cost;
    if (queued_bytes_ > queued_peak_) queued_peak_ = queued_bytes_;
    events_.push_back(std::move(event));
    arrived_cv_.notify_all();
    return true;
}

bool Session::wait_for_event(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_cv_.wait_for(lock, limit, [this] { return !events_.empty() || closing_; }) &&
           !events_.empty();
}

void Session::close(bool drain) {
    std::deque<Event> dropped;
    bool give_back;
    {
        std::lock_guard lock(mutex_);
        if (!closing_) drain_ = drain;
        closing_ = true;
        // Nothing polls a closing session: what waits in its queue is freed now, not when the
        // last reference goes (a detached thread may keep the session a while).
        dropped.swap(events_);
        give_back = queued_peak_ >= kGiveBackAfter;
        queued_bytes_ = 0;
        queued_peak_ = 0;
        arrived_cv_.notify_all();
    }
    wake();
    dropped.clear();
    if (give_back) give_memory_back();
}

bool Session::wait_finished(std::chrono::milliseconds limit) {
    bool done;
    {
        std::unique_lock lock(mutex_);
        done = finished_cv_.wait_for(lock, limit, [this] { return finished_; });
    }
    if (thread_.joinable()) {
        if (done)
            thread_.join();
        else
            thread_.detach();
    }
    return done;
}

void Session::run() {
    // Named, so that top -H, perf and /proc show which thread is the network's.
    pthread_setname_np(pthread_self(), "ql-net");
    try {
        serve();
    } catch (...) {
        // The thread ends quietly; the owner sees no more events and its sends are refused.
    }
    if (host_ != nullptr) {
        enet_host_destroy(host_);
        host_ = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        commands_.clear();
    }
    finished_cv_.notify_all();
}

void Session::serve() {
    Link link;
    std::deque<Command> batch;
    for (;;) {
        bool closing = false;
        if (!carry_out_commands(batch, link, closing)) break;
        if (!serve_host(link)) return;   // the socket failed: the connection cannot go on
        if (closing && link.peer == nullptr) break;
        wait_for_work(link);
    }
    // Leaving without an orderly disconnect (the host is being replaced, or the drain ran out):
    // tell the server at once rather than let it wait for a time-out.
    if (link.peer != nullptr && link.peer->state != ENET_PEER_STATE_DISCONNECTED) {
        enet_peer_disconnect_now(link.peer, 0);
    }
}

void Session::lose_peer(Link& link, bool report) {
    if (report) {
        push_event(Event{kEventDisconnect, 0, {}, link.peer ? link.peer->incomingPeerID : 0});
    }
    link.peer = nullptr;
}

void Session::start_drain(Link& link) {
    enet_peer_disconnect_later(link.peer, 0);
    link.draining = true;
    link.drain_deadline = std::chrono::steady_clock::now() + kDrainLimit;
}

bool Session::carry_out_commands(std::deque<Command>& batch, Link& link, bool& closing) {
    bool drain;
    {
        std::lock_guard lock(mutex_);
        batch.swap(commands_);
        closing = closing_;
        drain = drain_;
    }
    for (Command& c : batch) {
        switch (c.kind) {
        case CommandKind::Connect: {
            if (link.peer != nullptr) {
                enet_peer_reset(link.peer);
                lose_peer(link, false);
            }
            ENetAddress address{};
            if (enet_address_set_host(&address, c.data.c_str()) != 0) {
                // An address that does not resolve fails like a connection that never came up.
                push_event(Event{kEventDisconnect, 0, {}, 0});
                break;
            }
            address.port = c.port;
            link.peer = enet_host_connect(host_, &address, channels_, 0);
            if (link.peer == nullptr) push_event(Event{kEventDisconnect, 0, {}, 0});
            break;
        }
        case CommandKind::Send: {
            // A message sent while no connection is up is lost without notice.
            ENetPeer* peer = link.peer;
            if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) break;
            enet_uint32 flags = c.reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
            ENetPacket* packet = enet_packet_create(c.data.data(), c.data.size(), flags);
            if (packet == nullptr) break;
            if (enet_peer_send(peer, static_cast<enet_uint8>(c.channel), packet) != 0)
                enet_packet_destroy(packet);
            break;
        }
        case CommandKind::SoftDisconnect:
            if (link.peer != nullptr && link.peer->state != ENET_PEER_STATE_DISCONNECTED) {
                start_drain(link);
            }
            break;
        }
    }
    batch.clear();

    if (closing) {
        // Only an established connection is worth draining; an attempt still under way is
        // simply abandoned.
        if (!drain || link.peer == nullptr || !established(link.peer)) return false;
        if (!link.draining) start_drain(link);
    }
    if (link.draining && std::chrono::steady_clock::now() >= link.drain_deadline) {
        if (closing) return false;
        // The server never acknowledged the soft disconnect: drop the peer and report it.
        enet_peer_reset(link.peer);
        lose_peer(link, true);
        link.draining = false;
    }
    return true;
}

bool Session::serve_host(Link& link) {
    ENetEvent event;
    int r;
    while ((r = enet_host_service(host_, &event, 0)) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (event.peer == link.peer) {
                push_event(Event{kEventConnect, 0, {}, link.peer->incomingPeerID});
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (event.peer == link.peer) {
                lose_peer(link, true);
                link.draining = false;
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            if (event.peer != link.peer) {
                enet_packet_destroy(event.packet);
                break;
            }
            Event e{kEventReceive, event.channelID, {}, event.peer->incomingPeerID};
            if (timing_waits()) e.queued_at = std::chrono::steady_clock::now();
            e.data.assign(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
            enet_packet_destroy(event.packet);
            if (!push_event(std::move(e))) {
                // The queue is full: a server that sends faster than the client takes its
                // messages loses the connection, and the client hears of it as of any loss.
                enet_peer_disconnect_now(link.peer, 0);
                lose_peer(link, true);
                link.draining = false;
            }
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    received_.fetch_add(host_->totalReceivedData, std::memory_order_relaxed);
    sent_.fetch_add(host_->totalSentData, std::memory_order_relaxed);
    host_->totalReceivedData = 0;
    host_->totalSentData = 0;
    if (r < 0) {
        if (link.peer != nullptr) lose_peer(link, true);
        return false;
    }
    return true;
}

void Session::wait_for_work(const Link& link) {
    pollfd fds[2] = {{host_->socket, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, service_wait(link.peer, link.draining)) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
}

}  // namespace qlnet
