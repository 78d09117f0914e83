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
// the speaker and loaded into the player's buffer without the GIL; the source is stopped before
// its buffer is detached. A packet that does not decode is left out of its batch.
//
// Releasing a player's voice (a player leaving, `reset`) takes it off the worker and waits, a
// bounded time, until the worker is not serving it; only then are its source, buffer and
// decoder freed. The worker ends with the process.
#include <pybind11/pybind11.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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
#include "voice/opus_coders.hpp"
#include "voice/host_lock.hpp"
#include "voice/voice_chat.hpp"
#include "voice/voice_gain.hpp"
#include "voice/voice_rules.hpp"
#include "voice/voice_timings.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;

namespace {

constexpr int kChunkSize = 1920;   // the most samples one packet decodes to (40 ms at 48 kHz)
constexpr auto kSourcePoll = std::chrono::milliseconds(10);
constexpr auto kReleaseWait = std::chrono::seconds(2);

bool is_failure(const py::error_already_set& e) {
    return e.matches(PyExc_Exception) && !host::is_handover(e);
}

ALuint al_name(py::handle v) {
    static const py::handle value = host::name("value");
    if (py::hasattr(v, value)) return py::cast<ALuint>(v.attr(value));
    return py::cast<ALuint>(v);
}

// One served player. The reference to the player is given back explicitly, with the GIL held,
// once the worker can no longer touch it (`removed` set under `serving`): a copy of the Voice
// that the worker drops without the GIL never lets a Python object go.
struct Voice {
    explicit Voice(py::handle p) : player(p.inc_ref().ptr()) {}
    PyObject* player;               // an owned reference; touched with the GIL held
    std::timed_mutex serving;       // held by the worker while it serves this player
    bool removed = false;           // under `serving`
    std::atomic<bool> due{false};          // a queue of a batch or more: look at it
    std::atomic<bool> waiting{false};      // a batch waits for the source to stop
    std::atomic<ALuint> source{0};         // the source the wait looks at
    TimingClock::time_point due_since{};   // when it became due (for the timings)
};

class Worker {
public:
    // Serves `player` from now on (GIL held). A player served already stays as it is.
    void add(py::handle player) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (voices_.count(player.ptr())) return;
            voices_.emplace(player.ptr(), std::make_shared<Voice>(player));
            if (!started_) {
                started_ = true;
                thread_ = std::thread([this] { run(); });
            }
        }
        // A queue that is already a batch long is looked at now.
        note_queue(player);
    }

    // Takes `player` off the worker and waits until it is not being served (GIL held; the wait
    // gives it up). False when the worker still serves it after the bounded wait.
    bool remove(py::handle player) {
        std::shared_ptr<Voice> v;
        {
            std::lock_guard<std::mutex> hold(mu_);
            const auto at = voices_.find(player.ptr());
            if (at == voices_.end()) return true;
            v = at->second;
            voices_.erase(at);
        }
        bool stopped;
        {
            py::gil_scoped_release nogil;
            stopped = v->serving.try_lock_for(kReleaseWait);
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

    // After a packet was queued for `player` (GIL held): wakes the worker when the queue is a
    // batch long and the worker is not watching that player's source already.
    void note_queue(py::handle player) {
        static const py::handle queue_f = host::name("audio_buffer2");
        std::shared_ptr<Voice> v;
        {
            std::lock_guard<std::mutex> hold(mu_);
            const auto at = voices_.find(player.ptr());
            if (at == voices_.end()) return;
            v = at->second;
        }
        if (v->waiting.load() || v->due.load()) return;
        py::object queue = player.attr(queue_f);
        if (static_cast<std::size_t>(py::len(queue)) < kBatchPackets) return;
        v->due_since = TimingClock::now();
        v->due.store(true);
        {
            std::lock_guard<std::mutex> hold(mu_);
            wake_ = true;
        }
        cv_.notify_one();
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
        if (thread_.joinable()) {
            py::gil_scoped_release nogil;
            thread_.join();
        }
        std::lock_guard<std::mutex> hold(mu_);
        // The players are let go with the GIL held; the worker is gone.
        for (auto& [ptr, v] : voices_) forget(*v);
        for (auto& v : orphans_) forget(*v);
        voices_.clear();
        orphans_.clear();
    }

private:
    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Voice>> work;
            {
                std::unique_lock<std::mutex> hold(mu_);
                const bool watching = any_waiting();
                auto ready = [&] { return wake_ || stopping_; };
                if (watching) {
                    cv_.wait_for(hold, kSourcePoll, ready);
                } else {
                    cv_.wait(hold, ready);
                }
                wake_ = false;
                if (stopping_) return;
                for (const auto& [ptr, v] : voices_) {
                    if (v->due.load() || v->waiting.load()) work.push_back(v);
                }
            }
            for (const auto& v : work) serve(*v);
            if (!work.empty()) let_go_orphans();
        }
    }

    bool any_waiting() const {   // under mu_
        for (const auto& [ptr, v] : voices_) {
            if (v->waiting.load()) return true;
        }
        return false;
    }

    // A player taken off while the worker served it is let go once the worker is done with
    // it, here, with the GIL.
    void let_go_orphans() {
        std::vector<std::shared_ptr<Voice>> gone;
        {
            std::lock_guard<std::mutex> hold(mu_);
            gone.swap(orphans_);
        }
        if (gone.empty() || !python_usable()) return;
        py::gil_scoped_acquire gil;
        for (auto& v : gone) forget(*v);
    }

    static void forget(Voice& v) {   // with the GIL; the worker does not serve `v`
        std::lock_guard<std::timed_mutex> serving(v.serving);
        v.removed = true;
        Py_CLEAR(v.player);
    }

    static bool python_usable() { return Py_IsInitialized() && !host::interpreter_finalizing(); }

    void serve(Voice& v) {
        std::unique_lock<std::timed_mutex> serving(v.serving);
        if (v.removed) return;
        if (v.waiting.load() && !v.due.load()) {
            // Without the GIL: is the source still playing the batch before?
            ALint state = 0;
            alGetSourcei(v.source.load(), AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) return;
        }
        if (!python_usable()) return;
        bool done = false;
        try {
            py::gil_scoped_acquire gil;
            try {
                pass(v);
                done = true;
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("quorland voice playback");
            }
        } catch (abi::__forced_unwind&) {
            throw;   // the host ending the thread: it must go on unwinding
        } catch (...) {
            // Nothing else leaves the worker: a cast that fails, say.
        }
        if (!done) {
            // A pass that fails leaves this player's queue for the next packet to look at
            // again; it never ends the worker or keeps it busy.
            v.due.store(false);
            v.waiting.store(false);
        }
    }

    // One look at a player's queue, with the GIL held.
    void pass(Voice& v) {
        static const py::handle queue_f = host::name("audio_buffer2");
        static const py::handle played_f = host::name("alplayed2");
        static const py::handle timer_f = host::name("clearbuffertimer2");
        static const py::handle src_f = host::name("alsrc2");
        static const py::handle buf_f = host::name("albuf2");
        static const py::handle lock_f = host::name("voice_lock");
        const py::handle player(v.player);
        const ALuint src = al_name(player.attr(src_f));
        v.source.store(src);
        ALint state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        const bool playing = state == AL_PLAYING;

        std::vector<std::string> packets;
        {
            HostLock hold(py::getattr(player, lock_f, py::none()));
            py::object queue = player.attr(queue_f);
            const Py_ssize_t n = PyObject_Length(queue.ptr());
            if (n < 0) throw py::error_already_set();
            v.due.store(false);
            if (static_cast<std::size_t>(n) < kBatchPackets) {
                v.waiting.store(false);
                return;
            }
            const bool played = host::truth(player.attr(played_f));
            if (played && playing) {
                // Later batches wait for the source to stop.
                v.waiting.store(true);
                return;
            }
            v.waiting.store(false);
            if (!played) player.attr(played_f) = py::bool_(true);
            // The batch is the packets queued now; exactly those leave the queue.
            packets.reserve(static_cast<std::size_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) {
                py::object packet = py::reinterpret_steal<py::object>(
                    PySequence_GetItem(queue.ptr(), i));
                if (!packet) throw py::error_already_set();
                if (PyBytes_Check(packet.ptr())) {
                    packets.emplace_back(PyBytes_AS_STRING(packet.ptr()),
                                         static_cast<std::size_t>(PyBytes_GET_SIZE(packet.ptr())));
                }
            }
            if (PySequence_DelSlice(queue.ptr(), 0, n) != 0) throw py::error_already_set();
        }
        player.attr(timer_f).attr("restart")();
        const std::optional<double> factor = volume_factor(player);
        const ALuint buf = al_name(player.attr(buf_f));
        const ALsizei rate = py::cast<ALsizei>(player.attr("samplerate"));
        py::object decoder = player.attr("opus_decoder2");
        if (decoder.is_none()) {
            decoder = client().get("OpusDecoder")(player.attr("samplerate"), 1);
            player.attr("opus_decoder2") = decoder;
        }
        const auto hold = DecoderHold::of(decoder);
        std::vector<std::int16_t> pcm;
        if (hold) {
            py::gil_scoped_release nogil;
            decode_native(*hold, packets, pcm);
        } else {
            decode_hosted(decoder, packets, pcm);   // a decoder of another kind
        }
        if (pcm.empty()) return;   // nothing decoded
        const auto since = v.due_since;
        py::gil_scoped_release nogil;
        if (factor) amplify_samples(pcm.data(), pcm.size(), *factor);
        // A source still playing keeps its buffer: it is stopped before the buffer is refilled.
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
        alBufferData(buf, AL_FORMAT_MONO16, pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), rate);
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
        alSourcePlay(src);
        record_timing(Timing::batch, since);
    }

    static void decode_native(const DecoderHold& hold, const std::vector<std::string>& packets,
                              std::vector<std::int16_t>& pcm) {
        pcm.reserve(packets.size() * kChunkSize);
        std::int16_t frame[kChunkSize];
        for (const std::string& p : packets) {
            if (p.empty() || p.size() > 0x7fffffff) continue;
            const int n = hold.decode(reinterpret_cast<const unsigned char*>(p.data()),
                                      static_cast<int>(p.size()), frame, kChunkSize);
            if (n > 0) pcm.insert(pcm.end(), frame, frame + n);
        }
    }

    static void decode_hosted(py::handle decoder, const std::vector<std::string>& packets,
                              std::vector<std::int16_t>& pcm) {
        for (const std::string& p : packets) {
            if (p.empty()) continue;
            try {
                py::object out = decoder.attr("decode")(py::bytes(p), kChunkSize);
                const std::string bytes = py::bytes(out);
                const std::size_t n = bytes.size() / 2;
                const std::size_t at = pcm.size();
                pcm.resize(at + n);
                std::memcpy(pcm.data() + at, bytes.data(), n * 2);
            } catch (py::error_already_set& e) {
                if (!is_failure(e)) throw;   // a packet that does not decode is left out
            }
        }
    }

    // The listener's volume for the player as a factor, or no value when none is set.
    static std::optional<double> volume_factor(py::handle player) {
        py::object volumes = gattr("playervolumes");
        py::object name = player.attr("name");
        const int has = PySequence_Contains(volumes.ptr(), name.ptr());
        if (has < 0) throw py::error_already_set();
        if (has == 0) return std::nullopt;
        return py::cast<double>(volumes[name]) / 100.0;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool wake_ = false;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
    std::unordered_map<PyObject*, std::shared_ptr<Voice>> voices_;
    std::vector<std::shared_ptr<Voice>> orphans_;
};

Worker& worker() {
    static auto* w = new Worker();   // leaked with the module: never destroyed after the host
    return *w;
}

// ---- receiving ---------------------------------------------------------------------------------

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
    const std::string_view packet = bytes_view(data);
    const std::size_t blank = packet.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= packet.size()) return;
    const std::string_view name = packet.substr(0, blank);
    PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()),
                                          "strict");
    if (!text) {
        PyErr_Clear();
        return;
    }
    const py::object player_name = py::reinterpret_steal<py::object>(text);
    py::list players = gattr("players");
    for (py::handle p : players) {
        py::object n = py::getattr(p, name_f, py::none());
        if (!PyUnicode_Check(n.ptr()) || !host::equal(n, player_name)) continue;
        const py::bytes voice(packet.data() + blank + 1, packet.size() - blank - 1);
        {
            HostLock hold(py::getattr(p, lock_f, py::none()));
            py::object queue = p.attr(queue_f);
            queue.attr("append")(voice);
            // Each queue is bounded: past 10 s of speech the oldest packets go.
            const Py_ssize_t n = PyObject_Length(queue.ptr());
            if (n < 0) throw py::error_already_set();
            if (static_cast<std::size_t>(n) > kQueuePackets) {
                const auto extra = n - static_cast<Py_ssize_t>(kQueuePackets);
                if (PySequence_DelSlice(queue.ptr(), 0, extra) != 0) throw py::error_already_set();
            }
        }
        worker().note_queue(p);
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
            if (!is_failure(e)) throw;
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

QL_AT_LOAD_STEP(20, 220, &define_reception);

}  // namespace voice
