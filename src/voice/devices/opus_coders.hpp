// Opus: the encoder and decoder of voice, as types of the client module.
//
//   OpusEncoder(rate, channels, application)   .bitrate, .complexity, .encode(pcm, frame_size)
//   OpusDecoder(rate, channels)                .decode(packet, frame_size, decode_fec=False)
//   OpusError, APPLICATION_VOIP, APPLICATION_AUDIO, APPLICATION_RESTRICTED_LOWDELAY
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace voice {

// The most bytes of one packet the client's encoders produce.
inline constexpr int kMaxPacket = 4000;

// A mono encoder made by OpusEncoder, held so that a capture loop codes without the GIL. The
// hold may be made, used and dropped on any thread (making it needs the GIL); each use takes
// the encoder's own lock, so it never meets another use of the same encoder.
class EncoderHold {
public:
    static std::optional<EncoderHold> of(pybind11::handle encoder);   // none: another object
    // The packet's length, or an Opus error (negative).
    int encode(const std::int16_t* pcm, int frame_size, unsigned char* out, int capacity) const;

private:
    std::shared_ptr<void> coder_;
};

// A mono decoder made by OpusDecoder, held alike for the voice playback.
class DecoderHold {
public:
    static std::optional<DecoderHold> of(pybind11::handle decoder);
    // One received packet decoded as the voice playback takes it (voice::decode_frame).
    std::vector<std::int16_t> frame(std::string_view packet) const;

private:
    std::shared_ptr<void> coder_;
};

// Registers the coder types, their error and the application constants on `m`.
void register_opus(pybind11::module_& m);

// The registered types.
pybind11::object encoder_type();
pybind11::object decoder_type();

}  // namespace voice
