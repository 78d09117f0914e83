// The microphone senders of both kinds of voice chat, the voice gain the host can call, and the
// re-initialisation of the voice audio objects.
//
// Operations defined in the client namespace:
//   record_voice()        the first kind: while g.recording is true, one Opus packet per 40 ms
//                         frame, unreliable on channel 5
//   record_voice2()       the second kind: while g.recording2 is true, each frame raised by the
//                         voice volume (three times g.volumeg / 100), unreliable on channel 6
//   amplify_audio_data(audio_data, amplification_factor)   the gain with clipping, as bytes
//   reinit_voicechat()    rebuilds the audio-library instance, the encoder and the microphone
//                         from g.samplerate, g.inputdevice and g.bitrate
//
// One sender reads the microphone and codes with the encoder at a time: each start takes a new
// generation and waits for the sender before it, which ends at its next frame. A sender whose
// place the other kind has taken switches its own transmission off, so that neither kind stays
// "on" while nothing is sent. A sender drops what the microphone kept unread before its first
// frame (a sound server keeps the input nobody reads): only what was heard after the start is
// sent. Every pass looks
// the stream, the encoder and the network up anew, so a replacement is used from the next pass
// on. A frame that cannot be read, coded or sent is dropped; when no frame has gone out for a
// second (or there is no microphone at all) the sender ends, switches its transmission off and
// says so once. The microphone is read, and the frame raised and coded, without the GIL; while
// g.n is the platform's own network client, the packet is queued on its native client without
// the GIL as well, the moment it is coded (what g.n.send_unreliable does for the server).
#include <pybind11/pybind11.h>

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "qlnet_api.h"
#include "voice/chat/lock_within.hpp"
#include "voice/chat/microphones.hpp"
#include "voice/devices/opus_coders.hpp"
#include "voice/devices/portaudio_objects.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_gain.hpp"
#include "voice/chat/voice_rules.hpp"
#include "voice/chat/voice_timings.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;
using clock = std::chrono::steady_clock;

namespace {

constexpr int kChunkSize = 1920;                            // CHUNK_SIZE: 40 ms at 48 kHz
constexpr auto kLastingFailure = std::chrono::seconds(1);   // no frame out for this long
constexpr auto kAfterFailure = std::chrono::milliseconds(10);
constexpr auto kStopWait = std::chrono::seconds(2);
constexpr const char* kCaptureEnded = "Voice chat stopped: the microphone cannot be read.";

std::mutex recorder_mutex;   // held by the one sender reading the microphone
std::atomic<unsigned long> recorder_generation{0};

// "voiceoff", "voiceoff2" and "voiceon" go out guarded: a failed send changes nothing else.
void send_word(std::string_view word) {
    try {
        host::send(protocol::to_server::command_channel, std::string(word));
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
}

struct Kind {
    int id;                 // 1 or 2, as newest_kind names the kind of the newest sender
    const char* flag;       // the field of g that keeps the sender going
    int channel;
    bool raised;            // raised by the voice volume, after a 1 ms pause
    std::string_view off_word;   // told to the server when the sender ends by itself, or none
};

constexpr Kind kFirstKind{1, "recording", protocol::to_server::voice_channel, false, {}};
constexpr Kind kSecondKind{2, "recording2", protocol::to_server::voice2_channel, true,
                           protocol::word::voiceoff2};

// The kind of the sender that took the newest generation, 0 after a stop (re-initialisation,
// the end of the process). Written with the generation, with the GIL held.
std::atomic<int> newest_kind{0};

unsigned long take_generation(int kind) {
    newest_kind.store(kind);
    return ++recorder_generation;
}

// Drops what the microphone kept while nobody read it, so that the first frame a sender reads
// holds sound from after its start. A stand-in of the stream is asked through its own stop and
// start, where it has them. A failure is left to the read that follows, which reports it.
void drop_waiting_input() {
    py::object stream = client().get("pstream");
    if (stream.is_none()) return;
    if (const auto in = InputHold::of(stream)) {
        py::gil_scoped_release nogil;
        in->drop_waiting();
        return;
    }
    if (!py::hasattr(stream, "stop_stream") || !py::hasattr(stream, "start_stream")) return;
    try {
        stream.attr("stop_stream")();
        stream.attr("start_stream")();
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
}

// A sender that another has taken over from: when the other kind took the microphone, this
// kind's transmission is off now, and the flag says so (with the server told, where the kind
// has a word for it). A sender of the same kind goes on with the flag as it is.
void superseded(const Kind& kind) {
    const int newest = newest_kind.load();
    if (newest == 0 || newest == kind.id || !host::gtrue(kind.flag)) return;
    host::gset(kind.flag, py::bool_(false));
    if (!kind.off_word.empty()) send_word(kind.off_word);
}

enum class Frame { sent, failed, no_microphone, superseded };

// The network helper's interface (platform/native/net/qlnet_api.h), asked for once; null when
// the helper or its interface is not there, and every packet then goes through g.n. Called with
// the GIL, which guards the two values.
const QlNetApi* net_api() {
    static const QlNetApi* api = nullptr;
    static bool asked = false;
    if (asked) return api;
    auto* found = static_cast<const QlNetApi*>(PyCapsule_Import(QLNET_API_CAPSULE, 0));
    if (!found || found->version != QLNET_API_VERSION || !found->client_of || !found->send) {
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) {
            throw py::error_already_set();
        }
        PyErr_Clear();
        found = nullptr;
    }
    api = found;
    asked = true;
    return api;
}

// Where a frame's packet goes without the interpreter: the native client of g.n, while g.n is
// the platform's network client whose send_unreliable is its own (network.native_client). Found
// with the GIL held before the frame is read; empty otherwise, and the packet then goes through
// g.n.send_unreliable.
class DirectSend {
public:
    static DirectSend of(py::handle n) {
        DirectSend d;
        const QlNetApi* api = net_api();
        if (!api) return d;
        try {
            py::object find = py::getattr(host::import("network"), "native_client", py::none());
            if (find.is_none()) return d;
            py::object client = find(n);
            void* handle = api->client_of(client.ptr());
            if (!handle) return d;
            d.client_ = std::move(client);
            d.handle_ = handle;
            d.api_ = api;
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
        }
        return d;
    }

    explicit operator bool() const { return handle_ != nullptr; }

    // Without the GIL. What the method would answer is not read, as the method's answer is not;
    // the moment the packet was in the network's queue, when it was, else now.
    clock::time_point send(const unsigned char* data, int length, int channel) const {
        long long queued_ns = 0;
        if (!api_->send(handle_, reinterpret_cast<const char*>(data), static_cast<size_t>(length),
                        channel, 0, &queued_ns)) {
            return clock::now();
        }
        return clock::time_point(std::chrono::duration_cast<clock::duration>(
            std::chrono::nanoseconds(queued_ns)));
    }

private:
    py::object client_;   // held while the GIL is let go: the native client stays
    void* handle_ = nullptr;
    const QlNetApi* api_ = nullptr;
};

// One frame read, coded and sent. `current` tells whether this sender is still the newest.
template <class Current>
Frame one_frame(const Kind& kind, Current current, std::vector<std::int16_t>& pcm) {
    host::Namespace& ns = client();
    py::object stream = ns.get("pstream");
    if (stream.is_none()) return Frame::no_microphone;
    py::object encoder = ns.get("opus_encoder");
    const double factor =
        kind.raised ? host::gattr("volumeg").cast<double>() / 100.0 : 0.0;
    const py::object n = gattr("n");
    const auto in = InputHold::of(stream);
    const auto coder = EncoderHold::of(encoder);
    py::object packet;
    clock::time_point complete;
    if (in && coder) {
        const auto samples = frame_samples(static_cast<long long>(in->rate()));
        const int frames = samples.value_or(kChunkSize);
        pcm.resize(static_cast<std::size_t>(frames));
        unsigned char out[kMaxPacket];
        int read_result = paNoError;
        int length = 0;
        bool sent = false;
        const DirectSend direct = DirectSend::of(n);
        {
            py::gil_scoped_release nogil;
            read_result = in->read(pcm.data(), static_cast<unsigned long>(frames));
            if (read_result == paNoError) {
                complete = clock::now();
                if (kind.raised) amplify_samples(pcm.data(), pcm.size(), factor);
                length = coder->encode(pcm.data(), frames, out, kMaxPacket);
                record_timing(Timing::coding, complete);
                // Handed over the moment it is coded: no wait for the GIL in between.
                if (direct && length >= 0 && current(false)) {
                    // Handed over once it is in the network's queue: the network's thread,
                    // woken then, may run before this one goes on, and sends it meanwhile.
                    record_timing(Timing::capture, complete, direct.send(out, length, kind.channel));
                    sent = true;
                }
            }
        }
        if (read_result != paNoError) return Frame::failed;   // an overflow counts too
        if (sent) return Frame::sent;
        if (!current(false)) return Frame::superseded;
        if (length < 0) return Frame::failed;
        packet = py::bytes(reinterpret_cast<const char*>(out), length);
    } else {
        // A stream or an encoder of another kind (a stand-in): through their own operations.
        py::object data;
        try {
            data = stream.attr("read")(kChunkSize, py::arg("exception_on_overflow") = true);
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            return Frame::failed;
        }
        complete = clock::now();
        if (!current(false)) return Frame::superseded;
        if (kind.raised) {
            data = py::bytes(amplify_pcm16(std::string(py::bytes(data)), factor));
        }
        packet = encoder.attr("encode")(data, kChunkSize);
    }
    n.attr("send_unreliable")(0, packet, kind.channel);
    record_timing(Timing::capture, complete);
    return Frame::sent;
}

void capture(const Kind& kind) {
    const unsigned long mine = take_generation(kind.id);
    std::unique_lock<std::mutex> hold(recorder_mutex, std::defer_lock);
    if (!hold.try_lock()) {
        // A sender still in its last frame ends at its next test: this one waits for it.
        py::gil_scoped_release nogil;
        hold.lock();
    }
    // The flag is asked only where a pass begins; after a frame only the generation counts.
    auto current = [&](bool with_flag) {
        return mine == recorder_generation.load() && (!with_flag || host::gtrue(kind.flag));
    };
    // Where the flag ends the loop: a sender another has taken over from hands over.
    auto ended = [&] {
        if (current(true)) return false;
        if (mine != recorder_generation.load()) superseded(kind);
        return true;
    };
    std::vector<std::int16_t> pcm;
    bool first = true;
    bool failing = false;
    clock::time_point failing_since{};
    for (;;) {
        if (ended()) return;
        if (first) {
            first = false;
            drop_waiting_input();
        }
        if (kind.raised) {
            py::gil_scoped_release nogil;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Frame f;
        try {
            f = one_frame(kind, current, pcm);
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            f = Frame::failed;   // a frame that cannot be coded or sent is dropped
        }
        if (f == Frame::superseded) {
            superseded(kind);
            return;
        }
        if (f == Frame::sent) {
            failing = false;
            continue;
        }
        const auto now = clock::now();
        if (!failing) {
            failing = true;
            failing_since = now;
        }
        if (f == Frame::no_microphone || now - failing_since >= kLastingFailure) {
            // Nothing goes out any more: the transmission is switched off, not left "on".
            if (ended()) return;
            host::gset(kind.flag, py::bool_(false));
            if (!kind.off_word.empty()) send_word(kind.off_word);
            host::speak(kCaptureEnded);
            return;
        }
        py::gil_scoped_release nogil;
        std::this_thread::sleep_for(kAfterFailure);
    }
}

void record_voice() { capture(kFirstKind); }
void record_voice2() { capture(kSecondKind); }

py::bytes amplify_audio_data(py::bytes audio_data, double amplification_factor) {
    const std::string pcm = audio_data;
    if (pcm.size() % 2 != 0) throw py::value_error("16-bit audio holds an even number of bytes");
    return py::bytes(amplify_pcm16(pcm, amplification_factor));
}

// Waits, without the GIL, until no sender reads the microphone (each ends at its next frame
// once the generation has moved on); false when one is still reading after the wait.
bool wait_for_senders() {
    take_generation(0);
    py::gil_scoped_release nogil;
    if (!lock_within(recorder_mutex, kStopWait)) return false;
    recorder_mutex.unlock();
    return true;
}

// ---- re-initialisation ----------------------------------------------------------------------

void reinit_voicechat() {
    host::Namespace& ns = client();
    // The rate is checked before anything is torn down: the encoder takes only Opus's rates,
    // and a frame must be a whole number of samples in 40 ms.
    py::object rate_value = gattr("samplerate");
    const auto rate = host::whole_number(rate_value, false);
    const auto frames = rate ? frame_samples(*rate) : std::nullopt;
    if (!frames) {
        throw py::value_error("g.samplerate must be 8000, 12000, 16000, 24000 or 48000");
    }

    bool startrecording = false;
    if (host::gtrue("recording")) {
        host::gset("recording", py::bool_(false));
        if (!host::gtrue("recording")) send_word(protocol::word::voiceoff);
        startrecording = true;
    }
    if (host::gtrue("recording2")) {
        host::gset("recording2", py::bool_(false));
        if (!host::gtrue("recording2")) send_word(protocol::word::voiceoff2);
    }
    // The stream is closed only once no sender reads it any more.
    wait_for_senders();
    try {
        ns.get("pstream").attr("close")();
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
    ns.get("p").attr("terminate")();
    py::object p = ns.get("PortAudio")();
    ns.set("p", p);
    host::gset("pa", p);
    ns.set("opus_encoder",
           ns.get("OpusEncoder")(rate_value, ns.get("CHANNELS"), ns.get("APPLICATION_VOIP")));
    ns.set("pstream", py::none());
    try {
        ns.set("pstream", p.attr("open")(py::arg("format") = ns.get("FORMAT"),
                                         py::arg("channels") = 1,
                                         py::arg("rate") = gattr("samplerate"),
                                         py::arg("input") = true,
                                         py::arg("frames_per_buffer") = *frames,
                                         py::arg("input_device_index") = chosen_microphone(p)));
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
    py::object encoder = ns.get("opus_encoder");
    encoder.attr("bitrate") = gattr("bitrate");
    encoder.attr("complexity") = 0;
    if (startrecording) {
        host::gset("recording", py::bool_(true));
        host::gset("recording2", py::bool_(false));
        if (host::gtrue("recording")) send_word(protocol::word::voiceon);
        start_recorder();
    }
}

// At the end of the process, before the host ends its remaining threads: a sender ended by the
// host in the middle of this module's code would take the process down with it.
void end_senders() {
    take_generation(0);
    py::gil_scoped_release nogil;
    if (lock_within(recorder_mutex, std::chrono::milliseconds(500))) recorder_mutex.unlock();
}

void define_capture(host::Namespace& ns) {
    host::define(ns, "record_voice", &record_voice);
    host::define(ns, "record_voice2", &record_voice2);
    host::define(ns, "amplify_audio_data", &amplify_audio_data, py::arg("audio_data"),
                 py::arg("amplification_factor"));
    host::define(ns, "reinit_voicechat", &reinit_voicechat);
    host::import("atexit").attr("register")(py::cpp_function(&end_senders));
}

}  // namespace

void start_recorder() {
    host::start_worker([] { client().call("record_voice"); });
}

bool has_microphone() {
    host::Namespace& ns = client();
    return ns.has("pstream") && !ns.get("pstream").is_none();
}

QL_AT_LOAD_STEP(20, 215, &define_capture);

}  // namespace voice
