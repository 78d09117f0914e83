// The voice worker of the second kind of voice chat: one thread serves every player, playing
// each speaker's batches on that speaker's own 3-D source.
//
// A player costs nothing while fewer than 20 packets are queued for it. The packet that brings a
// queue to 20 wakes the worker at once. A first batch after a pause is played straight away; a
// later batch waits for the source to stop, and while one waits the worker looks at the source
// every 10 ms without the GIL. A batch takes the packets queued at that moment and removes
// exactly those, so packets that arrive while it is decoded form the next batch. It is decoded,
// scaled by the listener's volume for the speaker (as last set: a change reaches the worker at
// once, a batch waiting included) and loaded into the player's buffer without the GIL; the
// source is stopped before its buffer is detached. A packet that does not decode is left out of
// its batch.
//
// Releasing a player's voice (a player leaving, `reset`) takes it off the worker and waits, a
// bounded time, until the worker is not serving it; only then are its source, buffer and
// decoder freed. The worker ends with the process.
#pragma once

#include <pybind11/pybind11.h>

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace voice {

struct Voice;   // one served player (voice_worker.cpp)

// The steady clock in nanoseconds.
std::int64_t now_ns();

class VoiceWorker {
public:
    // Serves `player` from now on (GIL held). A player served already stays as it is; what its
    // queue holds is taken as it is.
    void add(pybind11::handle player);

    // Takes `player` off the worker and waits until it is not being served (GIL held; the wait
    // gives it up). False when the worker still serves it after the bounded wait.
    bool remove(pybind11::handle player);

    std::shared_ptr<Voice> find(pybind11::handle player);

    // A packet appended to the player's audio_buffer2 (GIL and voice_lock held): queued on the
    // worker's side too, both queues kept within their bound, and the worker woken when the
    // queue is a batch long.
    void queued(Voice& v, pybind11::handle queue, pybind11::bytes packet);

    // The listener's volume for the player, read again (GIL held): the next batch is scaled by
    // it, whether or not a packet comes first.
    void volume_changed(Voice& v);

    // The world tick's idle clear (GIL and voice_lock held). False when the worker has just
    // started a batch for the player: its timer is restarted now, and nothing is cleared.
    // Otherwise the worker forgets the player's queue, as the caller empties audio_buffer2.
    bool clearable(Voice& v);

    pybind11::list players();

    // At the end of the process (GIL held): the worker is asked to end and waited for.
    void stop();

private:
    // Speech has begun to arrive while the worker sleeps with nothing to wait for: it starts
    // decoding ahead.
    void poke_if_idle();
    void wake_if_due(Voice& v);
    void run();
    // The players' fields follow their batches on a thread of their own, which waits for the
    // GIL, so that the thread playing the batches never does. Orphans are let go here too.
    void run_sync();
    // When the worker must look next (under mu_): the earliest end of a batch that another
    // waits for, and no later than one poll period from now; the next decoding ahead while
    // packets wait for it; none while nothing waits.
    std::optional<std::chrono::steady_clock::time_point> next_look() const;
    bool sweep_due() const;
    // Decodes, without the GIL, what has arrived for each player since the last time, in the
    // order it arrived (only this thread decodes, so frames follow their packets).
    void decode_ahead();
    // One look at a player's queue, without the GIL; true when a batch was started.
    bool serve(Voice& v);

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable sync_cv_;
    std::vector<std::shared_ptr<Voice>> to_update_;   // under mu_
    bool wake_ = false;
    bool sleeping_ = false;                 // waiting with nothing to wait for (under mu_)
    std::atomic<bool> batch_due_{false};
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
    std::thread sync_thread_;
    std::chrono::steady_clock::time_point last_sweep_{};   // worker only
    std::unordered_map<PyObject*, std::shared_ptr<Voice>> voices_;
    std::vector<std::shared_ptr<Voice>> orphans_;
};

// The one worker, made when first asked for.
VoiceWorker& worker();

}  // namespace voice
