// The voices of the other players (the second kind of voice chat): received packets queued per
// speaker, and the voice worker that plays every speaker's batches on that speaker's own 3-D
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
// One voice worker (voice_worker) serves every player's queue: see there for how batches are
// taken and played.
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

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/chat/host_lock.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_rules.hpp"
#include "voice/chat/voice_sources.hpp"
#include "voice/chat/voice_worker.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;

namespace {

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
