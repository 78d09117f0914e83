// The voices of the other players (the second kind of voice chat): received packets queued per
// speaker, and one voice worker that plays every speaker's batches on that speaker's own 3-D
// source.
//
// Operations defined in the client namespace:
//   play_for_voicechat2()       takes the packet waiting in g.vcdata2 (channel 8: the speaker's
//                               name, a blank, one Opus packet) into that player's queue
//   handle_voicechat_data2(p)   from now on the voice worker serves player p's queue, until p's
//                               voice is released
//   start_voice_playback(p)     makes p's voice buffer, source and decoder where missing (as a
//                               spawn does) and has the worker serve p
//   release_voice_playback(p)   takes p off the worker and frees p's source, buffer and decoder
//                               (False, and nothing freed, while the worker still serves p)
//   _voice_players()            the players the worker serves (for tests)
//
// The worker. One thread serves every player: a player costs nothing while fewer than 20
// packets are queued for it. The packet that brings a queue to 20 wakes the worker at once. A
// first batch after a pause is played straight away; a later batch waits for the source to
// stop, and while one waits the worker looks at the source every 10 ms without the GIL. A batch
// takes the packets queued at that moment and removes exactly those, so packets that arrive
// while it is decoded form the next batch. It is decoded, scaled by the listener's volume for
// the speaker (as last set: a change reaches the worker at once, a batch waiting included) and
// loaded into the player's buffer without the GIL; the source is stopped before
// its buffer is detached. A packet that does not decode is left out of its batch.
//
// Voice counts as coming in for a second after a packet was queued for a served player: the
// frame pace then takes it between frames (net/between_frames.cpp).
//
// Releasing a player's voice (a player leaving, `reset`) takes it off the worker and waits, a
// bounded time, until the worker is not serving it; only then are its source, buffer and
// decoder freed. The worker ends with the process.
#include <pybind11/pybind11.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/interpreter.hpp"
#include "host/load_steps.hpp"
#include "voice/devices/opus_coders.hpp"
#include "voice/devices/opus_frames.hpp"
#include "voice/chat/host_lock.hpp"
#include "voice/chat/lock_within.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_gain.hpp"
#include "voice/chat/voice_rules.hpp"
#include "voice/chat/voice_timings.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;

namespace {

// A batch that waits for the source is looked at when the batch before should have ended (its
// length is known), then every 2 ms until the source has stopped, and at least every 10 ms.
constexpr auto kSourcePoll = std::chrono::milliseconds(10);
constexpr auto kNearEnd = std::chrono::milliseconds(2);
constexpr auto kDecodeAhead = std::chrono::milliseconds(20);
constexpr auto kReleaseWait = std::chrono::seconds(2);

ALuint al_name(py::handle v) {
    static const py::handle value = host::name("value");
    if (py::hasattr(v, value)) return py::cast<ALuint>(v.attr(value));
    return py::cast<ALuint>(v);
}

// One served player.
//
// The worker serves the player without the GIL: it keeps the packets of the player's queue on
// its own side (`packets`, filled by play_for_voicechat2 beside audio_buffer2), takes a batch
// from there, and later, once it holds the GIL, brings the player's fields up to date: the
// packets it took leave the head of audio_buffer2, alplayed2 becomes true, clearbuffertimer2 is
// restarted. audio_buffer2 is therefore, at any moment, the packets taken and not yet removed
// (`taken`) followed by `packets`.
//
// The reference to the player is given back explicitly, with the GIL held, once the worker can
// no longer touch it (`removed` set under `serving`): a copy of the Voice that the worker drops
// without the GIL never lets a Python object go.
struct Voice {
    explicit Voice(py::handle p) : player(p.inc_ref().ptr()) {}
    PyObject* player;               // an owned reference; touched with the GIL held
    std::mutex serving;       // held by the worker while it serves or updates the player
    bool removed = false;           // under `serving`

    std::mutex mu;                  // the fields below; never held while waiting for the GIL
    std::deque<std::string> packets;
    // The first packets decoded ahead, one frame each, in order: while speech comes in, the
    // worker decodes what has arrived every 20 ms, so a batch that becomes playable has little
    // left to decode. `first_seq` numbers packets.front(); a frame is kept only for the packet
    // it was decoded from.
    std::deque<std::vector<std::int16_t>> decoded;
    std::uint64_t first_seq = 0;
    std::size_t taken = 0;          // at the head of audio_buffer2, to be removed
    bool played = false;            // alplayed2, as the worker knows it
    bool played_news = false;       // alplayed2 to be set true
    bool restart_news = false;      // clearbuffertimer2 to be restarted
    std::optional<double> factor;   // the listener's volume for the player, as last seen
    ALuint src = 0;
    ALuint buf = 0;
    ALsizei rate = 48000;
    std::optional<DecoderHold> decoder;
    bool ready = false;             // the queue reached a batch at `ready_since` (timings)
    TimingClock::time_point ready_since{};

    std::atomic<bool> due{false};       // a batch is queued: look at it
    std::atomic<bool> undecoded{false}; // packets wait to be decoded ahead
    std::atomic<bool> waiting{false};   // a batch waits for the source to stop
    // When the batch playing should end (steady clock, nanoseconds).
    std::atomic<std::int64_t> ends_at{0};
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The listener's volume for the player as a factor, or no value when none is set.
std::optional<double> volume_factor(py::handle player) {
    static const py::handle name_f = host::name("name");
    py::object volumes = gattr("playervolumes");
    py::object name = player.attr(name_f);
    const int has = PySequence_Contains(volumes.ptr(), name.ptr());
    if (has < 0) throw py::error_already_set();
    if (has == 0) return std::nullopt;
    return py::cast<double>(volumes[name]) / 100.0;
}

// The player's source, buffer, rate and decoder as the worker uses them (GIL and v.mu held);
// a missing decoder is made at the player's rate.
void read_objects(Voice& v, py::handle player) {
    static const py::handle src_f = host::name("alsrc2");
    static const py::handle buf_f = host::name("albuf2");
    static const py::handle rate_f = host::name("samplerate");
    static const py::handle dec_f = host::name("opus_decoder2");
    v.src = al_name(player.attr(src_f));
    v.buf = al_name(player.attr(buf_f));
    py::object rate = player.attr(rate_f);
    v.rate = py::cast<ALsizei>(rate);
    py::object decoder = player.attr(dec_f);
    if (decoder.is_none()) {
        decoder = client().get("OpusDecoder")(rate, 1);
        player.attr(dec_f) = decoder;
    }
    v.decoder = DecoderHold::of(decoder);
}

class Worker {
public:
    // Serves `player` from now on (GIL held). A player served already stays as it is; what its
    // queue holds is taken as it is.
    void add(py::handle player) {
        static const py::handle queue_f = host::name("audio_buffer2");
        static const py::handle played_f = host::name("alplayed2");
        auto v = std::make_shared<Voice>(player);
        bool served;
        {
            std::lock_guard<std::mutex> hold(mu_);
            served = voices_.count(player.ptr()) > 0;
        }
        if (served) {
            forget(*v);
            return;
        }
        try {
            std::lock_guard<std::mutex> hold(v->mu);
            read_objects(*v, player);
            v->factor = volume_factor(player);
            v->played = host::truth(player.attr(played_f));
            for (py::handle packet : player.attr(queue_f)) {
                if (PyBytes_Check(packet.ptr())) {
                    v->packets.emplace_back(PyBytes_AS_STRING(packet.ptr()),
                                            static_cast<std::size_t>(PyBytes_GET_SIZE(packet.ptr())));
                }
            }
            v->undecoded.store(!v->packets.empty());
        } catch (py::error_already_set& e) {
            // A player without the voice fields (or with fields of another kind) is not served.
            forget(*v);
            if (host::goes_on_up(e)) throw;
            return;
        } catch (py::cast_error&) {
            forget(*v);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(mu_);
            voices_.emplace(player.ptr(), v);
            if (!started_) {
                started_ = true;
                thread_ = std::thread([this] {
                    pthread_setname_np(pthread_self(), "ql-voice");
                    run();
                });
                sync_thread_ = std::thread([this] {
                    pthread_setname_np(pthread_self(), "ql-voice-sync");
                    run_sync();
                });
            }
        }
        wake_if_due(*v);
    }

    // Takes `player` off the worker and waits until it is not being served (GIL held; the wait
    // gives it up). False when the worker still serves it after the bounded wait.
    bool remove(py::handle player) {
        std::shared_ptr<Voice> v = find(player);
        if (!v) return true;
        {
            std::lock_guard<std::mutex> hold(mu_);
            voices_.erase(player.ptr());
        }
        bool stopped;
        {
            py::gil_scoped_release nogil;
            stopped = lock_within(v->serving, kReleaseWait);
            if (stopped) {
                v->removed = true;
                v->serving.unlock();
            }
        }
        if (stopped) {
            Py_CLEAR(v->player);
        } else {
            // Still being served: the worker sees it gone when it is done, and lets it go.
            std::lock_guard<std::mutex> hold(mu_);
            orphans_.push_back(v);
        }
        return stopped;
    }

    std::shared_ptr<Voice> find(py::handle player) {
        std::lock_guard<std::mutex> hold(mu_);
        const auto at = voices_.find(player.ptr());
        return at == voices_.end() ? nullptr : at->second;
    }

    // A packet appended to the player's audio_buffer2 (GIL and voice_lock held): queued on the
    // worker's side too, both queues kept within their bound, and the worker woken when the
    // queue is a batch long.
    void queued(Voice& v, py::handle queue, py::bytes packet) {
        {
            std::lock_guard<std::mutex> hold(v.mu);
            read_volume(v);
            // The packets the worker has taken leave the player's queue now; the worker's own
            // update then finds nothing more to remove.
            if (v.taken > 0) {
                const Py_ssize_t length = PyObject_Length(queue.ptr());
                if (length < 0) throw py::error_already_set();
                const auto taken = std::min(static_cast<Py_ssize_t>(v.taken), length - 1);
                if (taken > 0 && PySequence_DelSlice(queue.ptr(), 0, taken) != 0) {
                    throw py::error_already_set();
                }
                v.taken = 0;
            }
            v.packets.emplace_back(std::string(packet));
            if (v.packets.size() > kQueuePackets) {
                // Past 10 s of speech the oldest packets go, behind those already taken.
                const std::size_t extra = v.packets.size() - kQueuePackets;
                v.packets.erase(v.packets.begin(), v.packets.begin() + extra);
                v.decoded.erase(v.decoded.begin(),
                                v.decoded.begin() + std::min(extra, v.decoded.size()));
                v.first_seq += extra;
                const auto from = static_cast<Py_ssize_t>(v.taken);
                if (PySequence_DelSlice(queue.ptr(), from, from + static_cast<Py_ssize_t>(extra)) !=
                    0) {
                    throw py::error_already_set();
                }
            }
            if (!v.undecoded.exchange(true)) poke_if_idle();
            if (v.packets.size() >= kBatchPackets && !v.ready) {
                v.ready = true;
                v.ready_since = TimingClock::now();
            }
        }
        wake_if_due(v);
    }

    // The listener's volume for the player, read again (GIL held): the next batch is scaled by
    // it, whether or not a packet comes first.
    void volume_changed(Voice& v) {
        std::lock_guard<std::mutex> hold(v.mu);
        read_volume(v);
    }

    // The world tick's idle clear (GIL and voice_lock held). False when the worker has just
    // started a batch for the player: its timer is restarted now, and nothing is cleared.
    // Otherwise the worker forgets the player's queue, as the caller empties audio_buffer2.
    bool clearable(Voice& v) {
        std::lock_guard<std::mutex> hold(v.mu);
        if (v.restart_news) {
            v.restart_news = false;
            py::handle(v.player).attr("clearbuffertimer2").attr("restart")();
            return false;
        }
        v.first_seq += v.packets.size();
        v.packets.clear();
        v.decoded.clear();
        v.taken = 0;
        v.played = false;
        v.played_news = false;
        v.ready = false;
        return true;
    }

    py::list players() {
        py::list out;
        std::lock_guard<std::mutex> hold(mu_);
        for (const auto& [ptr, v] : voices_) out.append(py::handle(v->player));
        return out;
    }

    // At the end of the process (GIL held): the worker is asked to end and waited for.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            stopping_ = true;
            wake_ = true;
        }
        cv_.notify_one();
        sync_cv_.notify_one();
        {
            py::gil_scoped_release nogil;
            if (thread_.joinable()) thread_.join();
            if (sync_thread_.joinable()) sync_thread_.join();
        }
        // The players are let go with the GIL held; the worker is gone. They leave the lists
        // first, so that no player's lock is taken under mu_: a player's locks come first
        // everywhere (the worker takes `mu` while it holds `serving`, and a queued packet wakes
        // the worker under `mu`).
        std::unordered_map<PyObject*, std::shared_ptr<Voice>> voices;
        std::vector<std::shared_ptr<Voice>> orphans;
        {
            std::lock_guard<std::mutex> hold(mu_);
            voices.swap(voices_);
            orphans.swap(orphans_);
            to_update_.clear();
        }
        for (auto& [ptr, v] : voices) forget(*v);
        for (auto& v : orphans) forget(*v);
    }

private:
    // Speech has begun to arrive while the worker sleeps with nothing to wait for: it starts
    // decoding ahead.
    void poke_if_idle() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (!sleeping_) return;
            wake_ = true;
        }
        cv_.notify_one();
    }

    void wake_if_due(Voice& v) {
        {
            std::lock_guard<std::mutex> hold(v.mu);
            if (v.packets.size() < kBatchPackets) return;
        }
        if (v.waiting.load() || v.due.exchange(true)) return;
        {
            std::lock_guard<std::mutex> hold(mu_);
            wake_ = true;
        }
        batch_due_.store(true);   // a decoding ahead in progress makes way
        cv_.notify_one();
    }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Voice>> work;
            {
                std::unique_lock<std::mutex> hold(mu_);
                const auto next = next_look();
                auto ready = [&] { return wake_ || stopping_; };
                if (next) {
                    cv_.wait_until(hold, *next, ready);
                } else {
                    sleeping_ = true;
                    cv_.wait(hold, ready);
                    sleeping_ = false;
                }
                wake_ = false;
                batch_due_.store(false);
                if (stopping_) return;
                for (const auto& [ptr, v] : voices_) {
                    if (v->due.load() || v->waiting.load()) work.push_back(v);
                }
            }
            if (work.empty() && !sweep_due()) continue;
            std::vector<std::shared_ptr<Voice>> played;
            for (const auto& v : work) {
                if (serve(*v)) played.push_back(v);
            }
            decode_ahead();
            if (!played.empty()) {
                {
                    std::lock_guard<std::mutex> hold(mu_);
                    to_update_.insert(to_update_.end(), played.begin(), played.end());
                }
                sync_cv_.notify_one();
            }
        }
    }

    // The players' fields follow their batches on a thread of their own, which waits for the
    // GIL, so that the thread playing the batches never does. Orphans are let go here too.
    void run_sync() {
        for (;;) {
            std::vector<std::shared_ptr<Voice>> update_now, gone;
            {
                std::unique_lock<std::mutex> hold(mu_);
                sync_cv_.wait_for(hold, std::chrono::milliseconds(100), [&] {
                    return stopping_ || !to_update_.empty() || !orphans_.empty();
                });
                if (stopping_) return;
                update_now.swap(to_update_);
                gone.swap(orphans_);
            }
            if (update_now.empty() && gone.empty()) continue;
            std::vector<std::shared_ptr<Voice>> later, later_gone;
            if (python_usable()) {
                try {
                    py::gil_scoped_acquire gil;
                    for (const auto& v : update_now) {
                        // A player being served right now is brought up to date next time.
                        std::unique_lock<std::mutex> serving(v->serving, std::try_to_lock);
                        if (!serving.owns_lock()) {
                            later.push_back(v);
                            continue;
                        }
                        if (v->removed) continue;
                        try {
                            update(*v);
                        } catch (py::error_already_set& e) {
                            e.discard_as_unraisable("quorland voice playback");
                        } catch (py::cast_error&) {
                        }
                    }
                    for (const auto& v : gone) {
                        std::unique_lock<std::mutex> serving(v->serving, std::try_to_lock);
                        if (!serving.owns_lock()) {
                            later_gone.push_back(v);
                            continue;
                        }
                        v->removed = true;
                        Py_CLEAR(v->player);
                    }
                } catch (abi::__forced_unwind&) {
                    throw;   // the host ending the thread: it must go on unwinding
                } catch (...) {
                    // Nothing else leaves the thread.
                }
            }
            if (!later.empty() || !later_gone.empty()) {
                std::lock_guard<std::mutex> hold(mu_);
                to_update_.insert(to_update_.end(), later.begin(), later.end());
                orphans_.insert(orphans_.end(), later_gone.begin(), later_gone.end());
            }
        }
    }

    // When the worker must look next (under mu_): the earliest end of a batch that another
    // waits for, and no later than one poll period from now; the next decoding ahead while
    // packets wait for it; none while nothing waits.
    std::optional<std::chrono::steady_clock::time_point> next_look() const {
        using std::chrono::steady_clock;
        std::optional<steady_clock::time_point> next;
        auto sooner = [&](steady_clock::time_point t) {
            if (!next || t < *next) next = t;
        };
        for (const auto& [ptr, v] : voices_) {
            if (v->waiting.load()) {
                sooner(steady_clock::time_point(std::chrono::nanoseconds(v->ends_at.load())));
                sooner(steady_clock::now() + kSourcePoll);
            }
            if (v->undecoded.load()) sooner(last_sweep_ + kDecodeAhead);
        }
        return next;
    }

    bool sweep_due() const {
        return std::chrono::steady_clock::now() >= last_sweep_ + kDecodeAhead;
    }

    // Decodes, without the GIL, what has arrived for each player since the last time, in the
    // order it arrived (only this thread decodes, so frames follow their packets).
    void decode_ahead() {
        if (!sweep_due()) return;
        last_sweep_ = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<Voice>> voices;
        {
            std::lock_guard<std::mutex> hold(mu_);
            for (const auto& [ptr, v] : voices_) {
                if (v->undecoded.load()) voices.push_back(v);
            }
        }
        for (const auto& v : voices) {
            // A batch that has become playable goes first; the rest is decoded right after.
            if (batch_due_.load()) {
                last_sweep_ = std::chrono::steady_clock::time_point{};
                return;
            }
            std::unique_lock<std::mutex> serving(v->serving);
            if (v->removed) continue;
            std::vector<std::string> todo;
            std::uint64_t seq = 0;
            std::optional<DecoderHold> decoder;
            {
                std::lock_guard<std::mutex> hold(v->mu);
                v->undecoded.store(false);
                seq = v->first_seq + v->decoded.size();
                todo.assign(v->packets.begin() + static_cast<std::ptrdiff_t>(v->decoded.size()),
                            v->packets.end());
                decoder = v->decoder;
            }
            if (todo.empty() || !decoder) continue;
            std::vector<std::vector<std::int16_t>> frames;
            for (const std::string& p : todo) {
                if (batch_due_.load()) break;   // kept up to here; the rest comes next time
                frames.push_back(decoder->frame(p));
            }
            if (frames.size() < todo.size()) {
                v->undecoded.store(true);
                last_sweep_ = std::chrono::steady_clock::time_point{};
            }
            std::lock_guard<std::mutex> hold(v->mu);
            for (auto& f : frames) {
                // Kept only while its packet is the next one without a frame.
                if (seq == v->first_seq + v->decoded.size() &&
                    v->decoded.size() < v->packets.size()) {
                    v->decoded.push_back(std::move(f));
                }
                ++seq;
            }
        }
    }

    static bool python_usable() { return Py_IsInitialized() && !host::interpreter_finalizing(); }

    // With the GIL and v.mu held. A volume that is no number leaves the one before.
    static void read_volume(Voice& v) {
        try {
            v.factor = volume_factor(py::handle(v.player));
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
        } catch (py::cast_error&) {
        }
    }

    static bool source_playing(ALuint src) {
        ALint state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    // One look at a player's queue, without the GIL; true when a batch was started.
    bool serve(Voice& v) {
        std::unique_lock<std::mutex> serving(v.serving);
        if (v.removed) return false;
        std::vector<std::string> batch;
        std::vector<std::vector<std::int16_t>> ahead;   // the batch's first packets, decoded
        std::optional<double> factor;
        std::optional<DecoderHold> decoder;
        ALuint src = 0, buf = 0;
        ALsizei rate = 0;
        TimingClock::time_point since;
        {
            std::lock_guard<std::mutex> hold(v.mu);
            const bool looked_for_end = v.waiting.load() && !v.due.load();
            if (looked_for_end && now_ns() < v.ends_at.load()) return false;
            const bool playing = source_playing(v.src);
            v.due.store(false);
            if (v.packets.size() < kBatchPackets) {
                v.waiting.store(false);
                return false;
            }
            if (v.played && playing) {
                // Later batches wait for the source to stop.
                if (looked_for_end) {
                    v.ends_at.store(now_ns() + std::chrono::nanoseconds(kNearEnd).count());
                }
                v.waiting.store(true);
                return false;
            }
            // Playable from the 20th packet on, or, for a batch that waited, from the moment
            // the worker found the source stopped.
            since = v.ready ? v.ready_since : TimingClock::now();
            if (v.waiting.load()) since = std::max(since, TimingClock::now());
            v.ready = false;
            v.waiting.store(false);
            // The batch is the packets queued now; exactly those leave the queue.
            batch.assign(std::make_move_iterator(v.packets.begin()),
                         std::make_move_iterator(v.packets.end()));
            ahead.assign(std::make_move_iterator(v.decoded.begin()),
                         std::make_move_iterator(v.decoded.end()));
            v.first_seq += v.packets.size();
            v.packets.clear();
            v.decoded.clear();
            v.taken += batch.size();
            if (!v.played) {
                v.played = true;
                v.played_news = true;
            }
            v.restart_news = true;
            factor = v.factor;
            decoder = v.decoder;
            src = v.src;
            buf = v.buf;
            rate = v.rate;
        }
        std::vector<std::int16_t> pcm;
        pcm.reserve(batch.size() * kMaxFrameSamples);
        for (const auto& f : ahead) pcm.insert(pcm.end(), f.begin(), f.end());
        if (decoder) {
            for (std::size_t i = ahead.size(); i < batch.size(); ++i) {
                const auto f = decoder->frame(batch[i]);
                pcm.insert(pcm.end(), f.begin(), f.end());
            }
        }
        if (pcm.empty()) return true;   // nothing decoded: the fields are brought up to date
        if (factor) amplify_samples(pcm.data(), pcm.size(), *factor);
        // A source still playing keeps its buffer: it is stopped before the buffer is refilled.
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
        alBufferData(buf, AL_FORMAT_MONO16, pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), rate);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
        alSourcePlay(src);
        record_timing(Timing::batch, since);
        const double seconds = rate > 0 ? static_cast<double>(pcm.size()) / rate : 0.0;
        v.ends_at.store(now_ns() + static_cast<std::int64_t>(seconds * 1e9));
        return true;
    }

    // With the GIL and `serving` held.
    static void update(Voice& v) {
        static const py::handle queue_f = host::name("audio_buffer2");
        static const py::handle played_f = host::name("alplayed2");
        static const py::handle timer_f = host::name("clearbuffertimer2");
        static const py::handle lock_f = host::name("voice_lock");
        const py::handle player(v.player);
        HostLock lock(py::getattr(player, lock_f, py::none()));
        std::lock_guard<std::mutex> hold(v.mu);
        py::object queue = player.attr(queue_f);
        const Py_ssize_t n = PyObject_Length(queue.ptr());
        if (n < 0) throw py::error_already_set();
        const auto taken = std::min(static_cast<Py_ssize_t>(v.taken), n);
        v.taken = 0;
        if (taken > 0 && PySequence_DelSlice(queue.ptr(), 0, taken) != 0) {
            throw py::error_already_set();
        }
        if (v.played_news) player.attr(played_f) = py::bool_(true);
        v.played_news = false;
        const bool restart = v.restart_news;
        v.restart_news = false;
        read_objects(v, player);
        if (restart) player.attr(timer_f).attr("restart")();
    }

    static void forget(Voice& v) {   // with the GIL; the worker does not serve `v`
        std::lock_guard<std::mutex> serving(v.serving);
        v.removed = true;
        Py_CLEAR(v.player);
    }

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

Worker& worker() {
    static auto* w = new Worker();   // leaked with the module: never destroyed after the host
    return *w;
}

// ---- receiving ---------------------------------------------------------------------------------

// When a packet was last queued for a player the worker serves (steady clock, nanoseconds).
std::atomic<std::int64_t> last_voice_ns{0};
// Voice counts as coming in for this long after its last packet.
constexpr std::int64_t kArrivingNs = 1'000'000'000;

std::string_view bytes_view(py::handle b) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(b.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
}

void play_for_voicechat2() {
    static const py::handle queue_f = host::name("audio_buffer2");
    static const py::handle name_f = host::name("name");
    static const py::handle lock_f = host::name("voice_lock");
    py::object data = gattr("vcdata2");
    if (data.is_none()) return;
    host::gset("vcdata2", py::none());
    if (host::equal(gattr("voicechat2"), py::int_(0))) return;   // reception off
    if (!PyBytes_Check(data.ptr())) return;
    // A packet without a blank, without voice after it, or with a name that is not UTF-8 is
    // dropped; the speaker's next packet is taken as usual.
    const auto packet = read_voice_packet(bytes_view(data));
    if (!packet) return;
    PyObject* text = PyUnicode_DecodeUTF8(packet->name.data(),
                                          static_cast<Py_ssize_t>(packet->name.size()), "strict");
    if (!text) {
        PyErr_Clear();
        return;
    }
    const py::object player_name = py::reinterpret_steal<py::object>(text);
    py::list players = gattr("players");
    for (py::handle p : players) {
        py::object n = py::getattr(p, name_f, py::none());
        if (!PyUnicode_Check(n.ptr()) || !host::equal(n, player_name)) continue;
        const py::bytes voice(packet->voice.data(), packet->voice.size());
        HostLock hold(py::getattr(p, lock_f, py::none()));
        py::object queue = p.attr(queue_f);
        queue.attr("append")(voice);
        if (const auto v = worker().find(p)) {
            worker().queued(*v, queue, voice);
            last_voice_ns.store(now_ns(), std::memory_order_relaxed);
            return;
        }
        // A player no worker serves: its queue is bounded alike.
        const Py_ssize_t length = PyObject_Length(queue.ptr());
        if (length < 0) throw py::error_already_set();
        if (static_cast<std::size_t>(length) > kQueuePackets) {
            const auto extra = length - static_cast<Py_ssize_t>(kQueuePackets);
            if (PySequence_DelSlice(queue.ptr(), 0, extra) != 0) throw py::error_already_set();
        }
        return;
    }
}

// The player's voice buffer, source and decoder, where the player has none yet: the buffer
// attached to the source, the source at the voice gain and mixed straight to the output
// channels, the decoder at the player's own rate.
void make_voice_objects(py::handle player) {
    auto missing = [&](const char* f) {
        return !py::hasattr(player, f) || player.attr(f).is_none();
    };
    if (missing("albuf2")) {
        ALuint buf = 0;
        alGenBuffers(1, &buf);
        player.attr("albuf2") = py::int_(buf);
    }
    if (missing("alsrc2")) {
        ALuint src = 0;
        alGenSources(1, &src);
        player.attr("alsrc2") = py::int_(src);
        const double gain = host::gattr("volumeg").cast<double>() / 100.0;
        alSourcef(src, AL_GAIN, static_cast<ALfloat>(gain));
        alSourcei(src, AL_DIRECT_CHANNELS_SOFT, 1);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(al_name(player.attr("albuf2"))));
    }
    if (missing("opus_decoder2")) {
        try {
            player.attr("opus_decoder2") =
                client().get("OpusDecoder")(player.attr("samplerate"), 1);
        } catch (py::error_already_set& e) {
            // A sample rate the codec refuses: the player stays, without a voice to play.
            if (host::goes_on_up(e)) throw;
            player.attr("opus_decoder2") = py::none();
        }
    }
}

void handle_voicechat_data2(py::object player) { worker().add(player); }

void start_playback(py::object player) {
    make_voice_objects(player);
    host::call_if_defined("handle_voicechat_data2", player);
}

py::list voice_players() { return worker().players(); }

}  // namespace

bool voice_coming_in() {
    return now_ns() - last_voice_ns.load(std::memory_order_relaxed) <= kArrivingNs;
}

namespace {

void end_reception() { worker().stop(); }

bool release_playback(py::object player);

void define_reception(host::Namespace& ns) {
    host::define(ns, "play_for_voicechat2", &play_for_voicechat2);
    host::define(ns, "handle_voicechat_data2", &handle_voicechat_data2, py::arg("p"));
    host::define(ns, "start_voice_playback", &start_playback, py::arg("p"));
    host::define(ns, "release_voice_playback", &release_playback, py::arg("p"));
    host::define(ns, "_voice_players", &voice_players);
    host::import("atexit").attr("register")(py::cpp_function(&end_reception));
}

}  // namespace

void start_voice_playback(py::object player) { start_playback(std::move(player)); }

bool release_voice_playback(py::handle player) {
    if (!worker().remove(player)) return false;
    py::object src = py::getattr(player, "alsrc2", py::none());
    py::object buf = py::getattr(player, "albuf2", py::none());
    if (!src.is_none()) {
        const ALuint s = al_name(src);
        if (s != 0) {
            alSourceStop(s);
            alSourcei(s, AL_BUFFER, 0);
            alDeleteSources(1, &s);
        }
        player.attr("alsrc2") = py::none();
    }
    if (!buf.is_none()) {
        const ALuint b = al_name(buf);
        if (b != 0) alDeleteBuffers(1, &b);
        player.attr("albuf2") = py::none();
    }
    if (py::hasattr(player, "opus_decoder2")) player.attr("opus_decoder2") = py::none();
    return true;
}

namespace {
bool release_playback(py::object player) { return release_voice_playback(player); }
}  // namespace

void volume_changed(py::handle name) {
    static const py::handle name_f = host::name("name");
    py::list players = gattr("players");
    for (py::handle p : players) {
        py::object n = py::getattr(p, name_f, py::none());
        if (!PyUnicode_Check(n.ptr()) || !host::equal(n, name)) continue;
        if (const auto v = worker().find(p)) worker().volume_changed(*v);
    }
}

bool voice_queue_clearable(py::handle player) {
    const auto v = worker().find(player);
    return !v || worker().clearable(*v);
}

QL_AT_LOAD_STEP(20, 225, &define_reception);

}  // namespace voice
