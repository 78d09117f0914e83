// Opus: the encoder and decoder of voice, as types of the client module.
//
//   OpusEncoder(rate, channels, application)   .bitrate, .complexity, .encode(pcm, frame_size)
//   OpusDecoder(rate, channels)                .decode(packet, frame_size, decode_fec=False)
//   OpusError, APPLICATION_VOIP, APPLICATION_AUDIO, APPLICATION_RESTRICTED_LOWDELAY
#pragma once

#include <pybind11/pybind11.h>

namespace voice {

// Registers the coder types, their error and the application constants on `m`.
void register_opus(pybind11::module_& m);

// The registered types.
pybind11::object encoder_type();
pybind11::object decoder_type();

}  // namespace voice
