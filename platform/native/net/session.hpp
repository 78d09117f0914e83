// One client host and the thread that serves it.
//
// Promises:
// - Only the service thread touches ENet objects once the session has started; every other
//   thread talks to it through the command queue (sends, connect, soft disconnect) and the
//   event queue (connect, disconnect, received messages), both under one mutex.
// - Commands are carried out in the order they were queued, so the messages one thread sends
//   on one channel leave in that order, each as one ENet packet.
// - Nothing waits without a bound: the thread wakes at least every few milliseconds, a closing
//   session drains for at most kDrainLimit, and wait_finished() and wait_for_event() take a
//   time limit.
// - A session never calls into Python; it holds no GIL and needs none.
// - The received messages that wait in the event queue are bounded in bytes (queue_limit()).
//   The message that would pass the bound is not queued: the connection is dropped at once
//   (with a disconnect notice to the server) and one disconnect event follows what was queued
//   before, as for any lost connection. close() frees whatever is still queued, since nothing
//   can take it any more.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct _ENetHost;
struct _ENetPeer;

namespace qlnet {

enum EventType : int { kEventNone = 0, kEventConnect = 1, kEventDisconnect = 2, kEventReceive = 3 };

struct Event {
    int type = kEventNone;
    int channel = 0;
    std::string data;
    int peer_id = 0;
    // When the service thread queued it (kept only while waits are timed: timing_waits()).
    std::chrono::steady_clock::time_point queued_at{};
};

// Whether the time received messages wait in the event queue is kept (the environment value
// QL_NET_TIMINGS is 1; a benchmark sets it), and the waits so kept: the last 4096 of each
// channel, in milliseconds, given once (taken, they are forgotten).
bool timing_waits();
std::deque<double> take_waits(int channel);

class Session : public std::enable_shared_from_this<Session> {
public:
    // The longest a closing session keeps serving a soft disconnect before it gives up.
    static constexpr std::chrono::milliseconds kDrainLimit{3000};

    // The most bytes of received messages the event queue holds by default. A server that
    // keeps sending while nothing polls (a modal box) would otherwise grow the client without
    // end; 32 MB is ENet's own default for the data a peer may keep waiting.
    static constexpr std::size_t kQueueLimit = std::size_t{32} << 20;
    // What each queued event counts for besides its bytes (its record and the allocation of its
    // text), so that a flood of empty messages is bounded too.
    static constexpr std::size_t kEventCharge = 64;

    // Makes the ENet host (one outgoing peer, `channels` channels) and starts its service
    // thread. `queue_limit` bounds the bytes of queued events (0: kQueueLimit). Throws
    // std::runtime_error when the host cannot be made.
    static std::shared_ptr<Session> open(std::size_t channels, std::size_t queue_limit = 0);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    std::size_t channels() const { return channels_; }
    std::size_t queue_limit() const { return queue_limit_; }
    // The bytes the pending events count for now (see kEventCharge).
    std::size_t queued_bytes();

    // Each of these queues a command and returns at once. They return false when the session
    // is closing or its thread has ended, or when the channel is out of range. A send given
    // `queued` notes there the moment its message was in the queue, before the thread is woken.
    bool connect(std::string address, std::uint16_t port);
    bool send(std::string data, int channel, bool reliable,
              std::chrono::steady_clock::time_point* queued = nullptr);
    bool disconnect_softly();

    // Takes the oldest pending event; false when none is pending.
    bool poll(Event& out);
    // The type and channel of the oldest pending event, left in the queue; false when none is
    // pending.
    bool peek(int& type, int& channel);
    // Waits up to `limit` until an event is pending (at once when one is); false when none is
    // pending at the end, or the session is closing.
    bool wait_for_event(std::chrono::nanoseconds limit);

    // Asks the thread to end. With `drain`, a connected peer is first disconnected in an orderly
    // way (what was sent before still arrives), for at most kDrainLimit; without it the peer is
    // dropped at once with a disconnect notice to the server.
    void close(bool drain);

    // Waits up to `limit` for the thread to end; true when it has ended (it is then joined).
    // When false, the thread is detached and ends by itself; it keeps the session alive.
    bool wait_finished(std::chrono::milliseconds limit);

    std::uint64_t total_received() const { return received_.load(std::memory_order_relaxed); }
    std::uint64_t total_sent() const { return sent_.load(std::memory_order_relaxed); }

    // How many sessions exist in the process, also those whose detached thread still drains
    // (read-only; for tests that check that replaced hosts are really gone).
    static long live() { return live_.load(std::memory_order_relaxed); }

private:
    enum class CommandKind { Connect, Send, SoftDisconnect };
    struct Command {
        CommandKind kind;
        std::string data;  // the message, or the address to connect to
        int channel = 0;
        bool reliable = true;
        std::uint16_t port = 0;
    };

    Session(_ENetHost* host, std::size_t channels, std::size_t queue_limit, int wake_fd);
    bool queue(Command command, std::chrono::steady_clock::time_point* queued = nullptr);
    // Queues the event. A received message that would take the queue past its bound is not
    // queued and false is returned; every other event is queued, except by a closing session,
    // which lets every event go.
    bool push_event(Event event);
    void wake();
    void run();

    // What only the service thread touches while it serves: the server's peer and its drain.
    struct Link {
        _ENetPeer* peer = nullptr;   // the server, once connect() has been carried out
        bool draining = false;       // a disconnect is under way, until drain_deadline
        std::chrono::steady_clock::time_point drain_deadline{};
    };
    // The service thread's rounds, each in three stages, until the session ends.
    void serve();
    // 1. The commands queued since the last round, carried out in order, then the close and
    //    the drain's limit; false when the thread is to end now. `closing` is set as read.
    bool carry_out_commands(std::deque<Command>& batch, Link& link, bool& closing);
    // 2. ENet served without waiting, its events queued for poll(); false when the socket
    //    failed (the loss is reported, and the thread ends).
    bool serve_host(Link& link);
    // 3. Sleeps until a datagram or a command comes, or for the service pace.
    void wait_for_work(const Link& link);
    // The peer is gone; with `report`, the owner gets a disconnect event.
    void lose_peer(Link& link, bool report);
    // A soft disconnect of the peer, given kDrainLimit to end.
    void start_drain(Link& link);

    _ENetHost* host_;  // owned by the service thread after start
    const std::size_t channels_;
    const std::size_t queue_limit_;
    const int wake_fd_;

    std::mutex mutex_;
    std::condition_variable finished_cv_;
    std::condition_variable arrived_cv_;   // an event was queued, or the session is closing
    std::deque<Command> commands_;
    std::deque<Event> events_;
    std::size_t queued_bytes_ = 0;   // what events_ counts for, under mutex_
    std::size_t queued_peak_ = 0;    // the most it counted for since it was last empty
    bool closing_ = false;
    bool drain_ = false;
    bool finished_ = false;
    std::thread thread_;

    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> sent_{0};

    static inline std::atomic<long> live_{0};
};

}  // namespace qlnet
