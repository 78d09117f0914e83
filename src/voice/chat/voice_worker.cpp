#include "voice/chat/voice_worker.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <string>

#include "host/host.hpp"
#include "host/interpreter.hpp"
#include "voice/chat/host_lock.hpp"
#include "voice/chat/lock_within.hpp"
#include "voice/chat/speaker_queue.hpp"
#include "voice/chat/voice_gain.hpp"
#include "voice/chat/voice_rules.hpp"
#include "voice/chat/voice_sources.hpp"
#include "voice/chat/voice_timings.hpp"
#include "voice/devices/opus_coders.hpp"
#include "voice/devices/opus_frames.hpp"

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

}  // namespace

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One served player.
//
// The worker serves the player without the GIL: it keeps the packets of the player's queue on
// its own side (`queue`, filled by play_for_voicechat2 beside audio_buffer2), takes a batch
// from there, and later, once it holds the GIL, brings the player's fields up to date: the
// packets it took leave the head of audio_buffer2, alplayed2 becomes true, clearbuffertimer2 is
// restarted. audio_buffer2 is therefore, at any moment, the packets taken and not yet removed
// (`queue.taken()`) followed by those `queue` holds.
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
    SpeakerQueue queue;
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

namespace {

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

bool python_usable() { return Py_IsInitialized() && !host::interpreter_finalizing(); }

// With the GIL and v.mu held. A volume that is no number leaves the one before.
void read_volume(Voice& v) {
    try {
        v.factor = volume_factor(py::handle(v.player));
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    } catch (py::cast_error&) {
    }
}

bool source_playing(ALuint src) {
    ALint state = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// With the GIL and `serving` held.
void update(Voice& v) {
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
    const auto taken = std::min(static_cast<Py_ssize_t>(v.queue.taken()), n);
    v.queue.taken_removed();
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

void forget(Voice& v) {   // with the GIL; the worker does not serve `v`
    std::lock_guard<std::mutex> serving(v.serving);
    v.removed = true;
    Py_CLEAR(v.player);
}

}  // namespace

void VoiceWorker::add(py::handle player) {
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
                const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(packet.ptr()));
                v->queue.adopt(std::string(PyBytes_AS_STRING(packet.ptr()), size));
            }
        }
        v->undecoded.store(v->queue.size() > 0);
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

bool VoiceWorker::remove(py::handle player) {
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

std::shared_ptr<Voice> VoiceWorker::find(py::handle player) {
    std::lock_guard<std::mutex> hold(mu_);
    const auto at = voices_.find(player.ptr());
    return at == voices_.end() ? nullptr : at->second;
}

void VoiceWorker::queued(Voice& v, py::handle queue, py::bytes packet) {
    {
        std::lock_guard<std::mutex> hold(v.mu);
        read_volume(v);
        // The packets the worker has taken leave the player's queue now; the worker's own
        // update then finds nothing more to remove.
        if (v.queue.taken() > 0) {
            const Py_ssize_t length = PyObject_Length(queue.ptr());
            if (length < 0) throw py::error_already_set();
            const auto taken = std::min(static_cast<Py_ssize_t>(v.queue.taken()), length - 1);
            if (taken > 0 && PySequence_DelSlice(queue.ptr(), 0, taken) != 0) {
                throw py::error_already_set();
            }
            v.queue.taken_removed();
        }
        // Past 10 s of speech the oldest packets go, behind those already taken, from both
        // queues.
        if (const std::size_t extra = v.queue.push(std::string(packet)); extra > 0) {
            const auto from = static_cast<Py_ssize_t>(v.queue.taken());
            if (PySequence_DelSlice(queue.ptr(), from, from + static_cast<Py_ssize_t>(extra)) !=
                0) {
                throw py::error_already_set();
            }
        }
        if (!v.undecoded.exchange(true)) poke_if_idle();
        if (v.queue.size() >= kBatchPackets && !v.ready) {
            v.ready = true;
            v.ready_since = TimingClock::now();
        }
    }
    wake_if_due(v);
}

void VoiceWorker::volume_changed(Voice& v) {
    std::lock_guard<std::mutex> hold(v.mu);
    read_volume(v);
}

bool VoiceWorker::clearable(Voice& v) {
    std::lock_guard<std::mutex> hold(v.mu);
    if (v.restart_news) {
        v.restart_news = false;
        py::handle(v.player).attr("clearbuffertimer2").attr("restart")();
        return false;
    }
    v.queue.clear();
    v.played = false;
    v.played_news = false;
    v.ready = false;
    return true;
}

py::list VoiceWorker::players() {
    py::list out;
    std::lock_guard<std::mutex> hold(mu_);
    for (const auto& [ptr, v] : voices_) out.append(py::handle(v->player));
    return out;
}

void VoiceWorker::stop() {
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

void VoiceWorker::poke_if_idle() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (!sleeping_) return;
        wake_ = true;
    }
    cv_.notify_one();
}

void VoiceWorker::wake_if_due(Voice& v) {
    {
        std::lock_guard<std::mutex> hold(v.mu);
        if (v.queue.size() < kBatchPackets) return;
    }
    if (v.waiting.load() || v.due.exchange(true)) return;
    {
        std::lock_guard<std::mutex> hold(mu_);
        wake_ = true;
    }
    batch_due_.store(true);   // a decoding ahead in progress makes way
    cv_.notify_one();
}

void VoiceWorker::run() {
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

void VoiceWorker::run_sync() {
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

std::optional<std::chrono::steady_clock::time_point> VoiceWorker::next_look() const {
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

bool VoiceWorker::sweep_due() const {
    return std::chrono::steady_clock::now() >= last_sweep_ + kDecodeAhead;
}

void VoiceWorker::decode_ahead() {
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
        SpeakerQueue::Undecoded todo;
        std::optional<DecoderHold> decoder;
        {
            std::lock_guard<std::mutex> hold(v->mu);
            v->undecoded.store(false);
            todo = v->queue.undecoded();
            decoder = v->decoder;
        }
        if (todo.packets.empty() || !decoder) continue;
        std::vector<SpeakerQueue::Frame> frames;
        for (const std::string& p : todo.packets) {
            if (batch_due_.load()) break;   // kept up to here; the rest comes next time
            frames.push_back(decoder->frame(p));
        }
        if (frames.size() < todo.packets.size()) {
            v->undecoded.store(true);
            last_sweep_ = std::chrono::steady_clock::time_point{};
        }
        std::lock_guard<std::mutex> hold(v->mu);
        v->queue.keep_decoded(todo.seq, std::move(frames));
    }
}

bool VoiceWorker::serve(Voice& v) {
    std::unique_lock<std::mutex> serving(v.serving);
    if (v.removed) return false;
    SpeakerQueue::Batch batch;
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
        if (v.queue.size() < kBatchPackets) {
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
        batch = v.queue.take();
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
    pcm.reserve(batch.packets.size() * kMaxFrameSamples);
    for (const auto& f : batch.ahead) pcm.insert(pcm.end(), f.begin(), f.end());
    if (decoder) {
        for (std::size_t i = batch.ahead.size(); i < batch.packets.size(); ++i) {
            const auto f = decoder->frame(batch.packets[i]);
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

VoiceWorker& worker() {
    static auto* w = new VoiceWorker();   // leaked with the module: never destroyed after the host
    return *w;
}

}  // namespace voice
