/*
 * Wraps Opus encoders and decoders as Python types and lends mono ones to native code that runs
 * without the GIL. Calls from Python check the sizes, run Opus and turn a negative result into the
 * registered exception, while the holds hand back plain results. A hold shares ownership of the
 * very coder object Python uses, so both sides may call it at once and a lock per coder keeps the
 * calls apart. register_opus must run before the rest, since it fills the globals for the error
 * and the two types.
 */
#include "voice/devices/opus_coders.hpp"

#include <opus.h>

#include <memory>
#include <mutex>
#include <vector>

#include "voice/devices/opus_frames.hpp"
#include "voice/devices/pcm.hpp"
#include "voice/devices/py_bytes.hpp"

namespace voice {

namespace py = pybind11;

namespace {

// Null until register_opus runs; after that it owns one reference that is never dropped, so
// raise_opus can use it at any time.
PyObject* opus_error_type = nullptr;

// Needs the GIL, as it sets the Python error that error_already_set then picks up. Code that runs
// without the GIL must return the Opus code instead.
[[noreturn]] void raise_opus(int err) {
    PyErr_SetString(opus_error_type ? opus_error_type : PyExc_RuntimeError, opus_strerror(err));
    throw py::error_already_set();
}

// ---- Opus -------------------------------------------------------------------------------------

class Encoder {
public:
    Encoder(int rate, int channels, int application) : channels_(channels) {
        int err = OPUS_OK;
        enc_ = opus_encoder_create(rate, channels, application, &err);
        // A null encoder with no error code is reported as a failed allocation, so enc_ is never
        // null in a constructed object.
        if (err != OPUS_OK || !enc_) raise_opus(err != OPUS_OK ? err : OPUS_ALLOC_FAIL);
    }
    ~Encoder() { opus_encoder_destroy(enc_); }
    // A copy would destroy the same native encoder twice.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    int bitrate() const {
        opus_int32 v = 0;
        // Waiting here with the GIL held cannot deadlock against a capture loop: encode_raw calls
        // only Opus under this lock and never asks for the GIL.
        std::lock_guard<std::mutex> hold(mu_);
        int err = opus_encoder_ctl(enc_, OPUS_GET_BITRATE(&v));
        if (err != OPUS_OK) raise_opus(err);
        return v;
    }
    void set_bitrate(int v) {
        std::unique_lock<std::mutex> hold(mu_);
        int err = opus_encoder_ctl(enc_, OPUS_SET_BITRATE(v));
        if (err != OPUS_OK) raise_opus(err);
    }
    int complexity() const {
        opus_int32 v = 0;
        std::lock_guard<std::mutex> hold(mu_);
        int err = opus_encoder_ctl(enc_, OPUS_GET_COMPLEXITY(&v));
        if (err != OPUS_OK) raise_opus(err);
        return v;
    }
    void set_complexity(int v) {
        std::unique_lock<std::mutex> hold(mu_);
        int err = opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(v));
        if (err != OPUS_OK) raise_opus(err);
    }

    // One frame of 16-bit samples in, one packet out. The GIL stays held: encoding a frame is
    // short (a capture loop encodes without it, through EncoderHold).
    py::bytes encode(py::handle pcm, long long frame_size) {
        BufferView view(pcm);
        auto need = pcm_bytes(frame_size, channels_, 2);
        // Opus takes the frame size as an int, so anything above the int range is refused before
        // the cast below.
        if (!need || frame_size == 0 || frame_size > 0x7fffffffLL) {
            throw py::value_error("invalid frame size");
        }
        // A longer buffer is accepted, and only its first frame_size samples per channel are
        // encoded.
        if (*need > view.size()) throw py::value_error("pcm holds fewer samples than the frame");
        unsigned char packet[kMaxPacket];
        opus_int32 n = encode_raw(static_cast<const opus_int16*>(view.data()),
                                  static_cast<int>(frame_size), packet, sizeof packet);
        if (n < 0) raise_opus(n);
        return py::bytes(reinterpret_cast<const char*>(packet), n);
    }

    // Any thread, with or without the GIL: the packet's length, or an Opus error (negative).
    int encode_raw(const opus_int16* pcm, int frame_size, unsigned char* out, int capacity) {
        std::lock_guard<std::mutex> hold(mu_);
        return opus_encode(enc_, pcm, frame_size, out, capacity);
    }

    int channels() const { return channels_; }

private:
    // Mutable so that the const getters can lock it too.
    mutable std::mutex mu_;   // one use of the native encoder at a time
    OpusEncoder* enc_ = nullptr;
    int channels_;
};

class Decoder {
public:
    Decoder(int rate, int channels) {
        int err = OPUS_OK;
        native_ = NativeDecoder::make(rate, channels, err);
        if (!native_) raise_opus(err);
    }

    // One packet in (None or empty: a lost packet, concealed), at most `frame_size` samples per
    // channel out.
    py::bytes decode(py::object packet, long long frame_size, bool decode_fec) {
        const int channels = native_->channels();
        auto cap = pcm_bytes(frame_size, channels, 2);
        if (!cap || frame_size == 0 || frame_size > 0x7fffffffLL) {
            throw py::value_error("invalid frame size");
        }
        // Room for the largest result the caller allows; Opus may fill less of it.
        std::vector<opus_int16> pcm(static_cast<std::size_t>(frame_size) * channels);
        int n;
        if (packet.is_none()) {
            n = native_->decode(nullptr, 0, pcm.data(), static_cast<int>(frame_size), decode_fec);
        } else {
            BufferView view(packet);
            // The length is passed on as a signed 32-bit value, which a longer packet would
            // overflow.
            if (view.size() > 0x7fffffffu) throw py::value_error("packet too long");
            n = native_->decode(static_cast<const unsigned char*>(view.data()),
                                static_cast<opus_int32>(view.size()), pcm.data(),
                                static_cast<int>(frame_size), decode_fec);
        }
        if (n < 0) raise_opus(n);
        // Only the decoded part is returned: n counts samples per channel, so 960 samples in
        // stereo give 960 * 2 * 2 = 3840 bytes, however large frame_size was.
        return py::bytes(reinterpret_cast<const char*>(pcm.data()),
                         static_cast<py::ssize_t>(n) * channels * 2);
    }

    // The native decoder, used on any thread with or without the GIL (it takes its own lock).
    NativeDecoder& native() { return *native_; }
    int channels() const { return native_->channels(); }

private:
    std::unique_ptr<NativeDecoder> native_;
};

// Owned references set at the end of register_opus and never released; null before that.
PyObject* encoder_type_ = nullptr;
PyObject* decoder_type_ = nullptr;

}  // namespace

std::optional<EncoderHold> EncoderHold::of(py::handle encoder) {
    if (!py::isinstance<Encoder>(encoder)) return std::nullopt;
    auto held = py::cast<std::shared_ptr<Encoder>>(encoder);
    // encode passes on a sample count but no channel count. A stereo encoder would read 2 *
    // frame_size samples from a buffer that holds frame_size, so only mono is accepted.
    if (held->channels() != 1) return std::nullopt;
    EncoderHold hold;
    // The shared pointer keeps the encoder alive after its Python object is gone. Though typed
    // void, it remembers how to delete an Encoder, which touches no Python state.
    hold.coder_ = std::move(held);
    return hold;
}

int EncoderHold::encode(const std::int16_t* pcm, int frame_size, unsigned char* out,
                        int capacity) const {
    // The cast is valid because only of() fills coder_, and always with an Encoder. A hold that
    // did not come from of() is empty and must not be used.
    return static_cast<Encoder*>(coder_.get())->encode_raw(pcm, frame_size, out, capacity);
}

std::optional<DecoderHold> DecoderHold::of(py::handle decoder) {
    if (!py::isinstance<Decoder>(decoder)) return std::nullopt;
    auto held = py::cast<std::shared_ptr<Decoder>>(decoder);
    if (held->channels() != 1) return std::nullopt;
    DecoderHold hold;
    hold.coder_ = std::move(held);
    return hold;
}

std::vector<std::int16_t> DecoderHold::frame(std::string_view packet) const {
    // The caller's packet bytes must stay valid until this returns, as the view does not own them.
    return decode_frame(static_cast<Decoder*>(coder_.get())->native(), packet);
}

void register_opus(py::module_& m) {
    opus_error_type = PyErr_NewException("quorland.OpusError", PyExc_Exception, nullptr);
    if (!opus_error_type) throw py::error_already_set();
    // Borrowing adds a reference for the module, leaving the global's own one intact.
    m.attr("OpusError") = py::reinterpret_borrow<py::object>(opus_error_type);

    m.attr("APPLICATION_VOIP") = OPUS_APPLICATION_VOIP;
    m.attr("APPLICATION_AUDIO") = OPUS_APPLICATION_AUDIO;
    m.attr("APPLICATION_RESTRICTED_LOWDELAY") = OPUS_APPLICATION_RESTRICTED_LOWDELAY;

    // The shared_ptr holder is what lets EncoderHold::of share ownership with Python; with the
    // default unique holder that cast would fail.
    py::class_<Encoder, std::shared_ptr<Encoder>>(m, "OpusEncoder", "An Opus encoder of 16-bit PCM.")
        .def(py::init<int, int, int>(), py::arg("rate"), py::arg("channels"),
             py::arg("application"))
        .def_property("bitrate", &Encoder::bitrate, &Encoder::set_bitrate)
        .def_property("complexity", &Encoder::complexity, &Encoder::set_complexity)
        .def("encode", &Encoder::encode, py::arg("pcm"), py::arg("frame_size"));

    py::class_<Decoder, std::shared_ptr<Decoder>>(m, "OpusDecoder", "An Opus decoder to 16-bit PCM.")
        .def(py::init<int, int>(), py::arg("rate"), py::arg("channels"))
        .def("decode", &Decoder::decode, py::arg("packet"), py::arg("frame_size"),
             py::arg("decode_fec") = false);

    // Read back from the module, so this must follow both class registrations. release() gives up
    // the wrapper's ownership without dropping the reference.
    encoder_type_ = py::object(m.attr("OpusEncoder")).release().ptr();
    decoder_type_ = py::object(m.attr("OpusDecoder")).release().ptr();
}

// Each call returns a new reference, so the caller may drop its object without affecting the
// global.
py::object encoder_type() { return py::reinterpret_borrow<py::object>(encoder_type_); }
py::object decoder_type() { return py::reinterpret_borrow<py::object>(decoder_type_); }

}  // namespace voice
