#include "voice/voice_chat.hpp"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "voice/voice_gain.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;

namespace {

constexpr int kChunkSize = 1920;        // samples of one 40 ms voice frame at 48 kHz
constexpr std::size_t kBatch = 20;      // frames (or packets) that make a batch playable
constexpr auto kPollPeriod = std::chrono::milliseconds(10);

bool is_exception(const py::error_already_set& e) {
    return e.matches(PyExc_Exception) && !host::is_handover(e);
}

// Runs `body`; a failure of the host's kind (an Exception) ends it quietly.
template <class F>
void quietly(F&& body) {
    try {
        body();
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
    }
}

// Holds a host lock (threading.Lock) for a scope; the wait gives up the GIL, as acquire does.
class HostLock {
public:
    explicit HostLock(py::object lock) : lock_(std::move(lock)) {
        if (!lock_.is_none()) lock_.attr("acquire")();
    }
    ~HostLock() {
        if (!lock_.is_none()) {
            try {
                lock_.attr("release")();
            } catch (py::error_already_set&) {
            }
        }
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    py::object lock_;
};

// The Opus packet decoded to PCM bytes, or no value for a packet the decoder refuses.
std::optional<py::bytes> decode(py::handle decoder, py::handle packet) {
    try {
        py::object pcm = decoder.attr("decode")(packet, kChunkSize);
        if (!PyBytes_Check(pcm.ptr())) return std::nullopt;
        return py::reinterpret_borrow<py::bytes>(pcm);
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        return std::nullopt;   // a corrupt frame is dropped
    }
}

std::string_view bytes_view(py::handle b) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(b.ptr(), &data, &size) != 0) throw py::error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
}

// ---- the first kind: one queue, one output stream ------------------------------------------

// Writes one batch to the voice output stream; the stream is free again afterwards, whether the
// write succeeded or not (no output stream, a device error), so later batches are tried again.
// Batches being written; the end of the process waits for them.
std::atomic<int> writes_in_flight{0};

void play_audio(py::bytes batch) {
    struct Count {
        Count() { ++writes_in_flight; }
        ~Count() { --writes_in_flight; }
    } count;
    try {
        py::object stream = client().get("pstream2");
        if (!stream.is_none()) stream.attr("write")(batch);
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) {
            host::gset("writing_to_stream", py::int_(0));
            throw;
        }
    }
    host::gset("writing_to_stream", py::int_(0));
}

void buffer_audio(py::object data) {
    host::Namespace& ns = client();
    // An empty packet would decode as a lost one; like a corrupt one it is dropped.
    if (!PyBytes_Check(data.ptr()) || PyBytes_GET_SIZE(data.ptr()) == 0) return;
    const auto frame = decode(ns.get("opus_decoder"), data);
    if (!frame) return;
    py::list queue = ns.get("audio_buffer");
    py::object lock = ns.get("audio_buffer_lock");
    {
        HostLock hold(lock);
        queue.append(*frame);
    }
    if (py::len(queue) < kBatch || host::gtrue("writing_to_stream")) return;
    host::gset("writing_to_stream", py::bool_(true));
    py::bytes batch = py::bytes("").attr("join")(queue);
    {
        HostLock hold(lock);
        queue.attr("clear")();
    }
    host::start_worker([batch = std::move(batch)]() mutable { play_audio(std::move(batch)); });
}

// ---- the second kind: per player --------------------------------------------------------------

void play_for_voicechat2() {
    py::object data = gattr("vcdata2");
    if (data.is_none()) return;
    host::gset("vcdata2", py::none());
    if (host::compare(gattr("voicechat2"), py::int_(0), Py_EQ)) return;   // reception off
    if (!PyBytes_Check(data.ptr())) return;
    const std::string_view packet = bytes_view(data);
    const std::size_t blank = packet.find(' ');
    const std::string_view name = packet.substr(0, blank);
    if (blank == std::string_view::npos || blank + 1 >= packet.size()) return;   // no voice
    PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()),
                                          "strict");
    if (!text) {
        PyErr_Clear();
        return;   // a name that is not UTF-8: dropped
    }
    const py::object player_name = py::reinterpret_steal<py::object>(text);
    const py::bytes voice(packet.data() + blank + 1, packet.size() - blank - 1);
    py::list players = gattr("players");
    for (py::handle p : players) {
        py::object n = py::getattr(p, "name", py::none());
        if (!PyUnicode_Check(n.ptr()) || !host::compare(n, player_name, Py_EQ)) continue;
        HostLock hold(py::getattr(p, "voice_lock", py::none()));
        p.attr("audio_buffer2").attr("append")(voice);
        return;
    }
}

ALuint al_name(py::handle v) {
    if (py::hasattr(v, "value")) return py::cast<ALuint>(v.attr("value"));
    return py::cast<ALuint>(v);
}

// The player's batch, decoded: packets that do not decode are left out.
std::string decode_batch(py::handle player, const py::list& packets) {
    py::object decoder = player.attr("opus_decoder2");
    if (decoder.is_none()) {
        decoder = client().get("OpusDecoder")(player.attr("samplerate"), 1);
        player.attr("opus_decoder2") = decoder;
    }
    std::string pcm;
    for (py::handle packet : packets) {
        if (!PyBytes_Check(packet.ptr())) continue;
        if (const auto frame = decode(decoder, packet)) pcm.append(bytes_view(*frame));
    }
    return pcm;
}

// The listener's volume for the player as a factor, or no value when none is set.
std::optional<double> volume_factor(py::handle player) {
    py::object volumes = gattr("playervolumes");
    py::object name = player.attr("name");
    if (!PySequence_Contains(volumes.ptr(), name.ptr())) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return std::nullopt;
    }
    return py::cast<double>(volumes[name]) / 100.0;
}

// Loads one batch into the player's buffer and plays it on the player's source.
void play_batch(py::handle player, const py::list& packets) {
    player.attr("clearbuffertimer2").attr("restart")();
    std::string pcm = decode_batch(player, packets);
    if (pcm.empty()) return;   // nothing decoded
    if (const auto factor = volume_factor(player)) pcm = amplify_pcm16(pcm, *factor);
    const ALuint src = al_name(player.attr("alsrc2"));
    const ALuint buf = al_name(player.attr("albuf2"));
    const ALsizei rate = py::cast<ALsizei>(player.attr("samplerate"));
    // A source still playing keeps its buffer: it is stopped before the buffer is refilled.
    alSourceStop(src);
    alSourcei(src, AL_BUFFER, 0);
    alBufferData(buf, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size()), rate);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
    alSourcePlay(src);
}

// One pass of the player's playback; false when the player asked it to stop.
bool voice_pass(py::handle player) {
    // The host's own sleep: at the end of the process a daemon thread that wakes is ended by
    // the host, which a wait of this module's own could not survive.
    static const py::handle sleep = py::object(host::import("time").attr("sleep")).release();
    sleep(std::chrono::duration<double>(kPollPeriod).count());
    if (py::bool_(player.attr("voice_stop"))) return false;
    ALint state = 0;
    alGetSourcei(al_name(player.attr("alsrc2")), AL_SOURCE_STATE, &state);
    const bool playing = state == AL_PLAYING;
    py::list batch;
    {
        HostLock hold(py::getattr(player, "voice_lock", py::none()));
        py::object queue = player.attr("audio_buffer2");
        if (py::len(queue) < kBatch) return true;
        const bool played = py::bool_(player.attr("alplayed2"));
        if (played && playing) return true;   // later batches wait for the source to stop
        if (!played) player.attr("alplayed2") = py::bool_(true);
        // The batch is taken whole and the queue emptied at once, so packets that arrive while
        // it is decoded wait for the next batch.
        PyObject* copy = PySequence_List(queue.ptr());
        if (!copy) throw py::error_already_set();
        batch = py::reinterpret_steal<py::list>(copy);
        queue.attr("clear")();
    }
    play_batch(player, batch);
    return true;
}

void handle_voicechat_data2(py::object player) {
    try {
        while (voice_pass(player)) {
        }
    } catch (py::error_already_set& e) {
        // A pass that fails ends this player's playback, quietly.
        if (!is_exception(e)) throw;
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
            if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
            player.attr("opus_decoder2") = py::none();
        }
    }
}

// The players whose playback thread was started and may still run, kept for the end of the
// process (leaked with the module, never destroyed after the interpreter).
py::list& playback_players() {
    static py::list* players = new py::list();
    return *players;
}

void start_playback(py::object player) {
    make_voice_objects(player);
    if (!client().has("handle_voicechat_data2")) return;   // a host that took the body away
    // Players whose thread has ended are let go.
    py::list& started = playback_players();
    py::list alive;
    for (py::handle p : started) {
        py::object t = py::getattr(p, "voice_thread", py::none());
        if (!t.is_none() && py::bool_(t.attr("is_alive")())) alive.append(p);
    }
    alive.append(player);
    started = alive;
    py::module_ threading = host::import("threading");
    py::object thread = threading.attr("Thread")(
        py::arg("target") = client().get("handle_voicechat_data2"),
        py::arg("args") = py::make_tuple(player), py::arg("daemon") = true);
    player.attr("voice_stop") = py::bool_(false);
    player.attr("voice_thread") = thread;
    thread.attr("start")();
}

// ---- the microphone -------------------------------------------------------------------------

std::timed_mutex recorder_mutex;           // held by the one recorder reading the microphone
std::atomic<unsigned long> recorder_generation{0};

void record_voice() {
    const unsigned long mine = ++recorder_generation;
    std::unique_lock<std::timed_mutex> hold(recorder_mutex, std::defer_lock);
    if (!hold.try_lock()) {
        // A recorder still in its last frame ends at its next test: this one waits for it.
        py::gil_scoped_release nogil;
        hold.lock();
    }
    auto current = [&] { return mine == recorder_generation.load() && host::gtrue("recording"); };
    try {
        while (current()) {
            py::object stream = client().get("pstream");
            if (stream.is_none()) return;
            py::object pcm = stream.attr("read")(kChunkSize, py::arg("exception_on_overflow") = true);
            if (mine != recorder_generation.load()) return;
            py::object packet = client().get("opus_encoder").attr("encode")(pcm, kChunkSize);
            gattr("n").attr("send_unreliable")(0, packet, protocol::to_server::voice_channel);
        }
    } catch (py::error_already_set& e) {
        // A failing read, encode or send ends the recorder; g.recording keeps its value.
        if (!is_exception(e)) throw;
    }
}

// The microphone sender of the second kind of voice chat: while g.recording2 is true, one
// 40 ms frame a pass, raised by the voice volume (g.volumeg / 100, three times), one Opus
// packet unreliable on channel 6. It shares the one microphone with record_voice: a new sender
// of either kind waits for the one before, which ends at its next frame. A failed read skips
// the rest of its pass; any other failure ends the sender with g.recording2 as it was.
void record_voice2() {
    const unsigned long mine = ++recorder_generation;
    std::unique_lock<std::timed_mutex> hold(recorder_mutex, std::defer_lock);
    if (!hold.try_lock()) {
        py::gil_scoped_release nogil;
        hold.lock();
    }
    auto current = [&] { return mine == recorder_generation.load() && host::gtrue("recording2"); };
    try {
        while (current()) {
            {
                py::gil_scoped_release nogil;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            py::object stream = client().get("pstream");
            if (stream.is_none()) return;
            py::object pcm;
            try {
                pcm = stream.attr("read")(kChunkSize, py::arg("exception_on_overflow") = false);
            } catch (py::error_already_set& e) {
                if (!is_exception(e)) throw;
                continue;
            }
            if (mine != recorder_generation.load()) return;
            const double factor = host::gattr("volumeg").cast<double>() / 100.0;
            const std::string raw = py::bytes(pcm);
            const py::bytes louder(amplify_pcm16(raw, factor));
            py::object packet = client().get("opus_encoder").attr("encode")(louder, kChunkSize);
            gattr("n").attr("send_unreliable")(0, packet, protocol::to_server::voice2_channel);
        }
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
    }
}

// At the end of the process, before the host ends its remaining threads: the voice threads are
// asked to stop and waited for a little, since a thread ended by the host in the middle of this
// module's code would take the process down with it. The recorder ends at its next frame, each
// playback thread at its next pass, a batch being written when its write returns.
void end_voice_chat() {
    using clock = std::chrono::steady_clock;
    ++recorder_generation;
    py::list& started = playback_players();
    for (py::handle p : started) {
        try {
            p.attr("voice_stop") = py::bool_(true);
        } catch (py::error_already_set&) {
        }
    }
    for (py::handle p : started) {
        try {
            py::object t = py::getattr(p, "voice_thread", py::none());
            if (!t.is_none()) t.attr("join")(0.5);
        } catch (py::error_already_set&) {
        }
    }
    py::gil_scoped_release nogil;
    if (recorder_mutex.try_lock_for(std::chrono::milliseconds(500))) recorder_mutex.unlock();
    const auto until = clock::now() + std::chrono::seconds(3);
    while (writes_in_flight.load() > 0 && clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void define_voice_chat(host::Namespace& ns) {
    host::define(ns, "buffer_audio", &buffer_audio, py::arg("data"));
    host::define(ns, "play_for_voicechat2", &play_for_voicechat2);
    host::define(ns, "handle_voicechat_data2", &handle_voicechat_data2, py::arg("p"));
    host::define(ns, "start_voice_playback", &start_playback, py::arg("p"));
    host::define(ns, "record_voice", &record_voice);
    host::define(ns, "record_voice2", &record_voice2);
    host::import("atexit").attr("register")(py::cpp_function(&end_voice_chat));
}

}  // namespace

void start_recorder() {
    host::start_worker([] { client().call("record_voice"); });
}

void start_voice_playback(py::object player) { start_playback(std::move(player)); }

bool release_voice_playback(py::handle player) {
    constexpr double kStopWaitSeconds = 2.0;
    player.attr("voice_stop") = py::bool_(true);
    py::object thread = py::getattr(player, "voice_thread", py::none());
    if (!thread.is_none()) {
        thread.attr("join")(kStopWaitSeconds);   // gives up the GIL while it waits
        if (py::bool_(thread.attr("is_alive")())) return false;
        player.attr("voice_thread") = py::none();
    }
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

bool has_microphone() {
    host::Namespace& ns = client();
    return ns.has("pstream") && !ns.get("pstream").is_none();
}

QL_AT_LOAD_STEP(20, 220, &define_voice_chat);

}  // namespace voice
