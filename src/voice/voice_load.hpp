// The steps of the module load that make the voice audio objects: the constants, the Opus
// decoder and encoder, the audio-library instances and the two voice streams, and the short test
// of the default output device, whose callback `playback_callback(in_data, frame_count,
// time_info, status)` serves an output stream from the client's `audio_buffer`. The types
// themselves are in portaudio_objects and opus_coders.
#pragma once

#include <pybind11/pybind11.h>

#include "host/host.hpp"

namespace voice {

// Registers the audio and codec types, their constants and `playback_callback` on the client
// module. Called once, before the load steps run.
void register_types(pybind11::module_& m);

// Load step 7: the voice constants, the decoder, the first audio-library instance `p` and the two
// voice streams `pstream` (microphone) and `pstream2` (voice output). Each stream opening is
// guarded on its own: any failure leaves that stream None, silently.
void load_step7(host::Namespace& ns);

// Load step 22: FRAME_SIZE, the encoder (its failure fails the load) and the short test of the
// default output device on a second instance, which becomes `p` and is ended by the test. A
// machine without a usable audio output still loads: a failure of the test is dropped.
void load_step22(host::Namespace& ns);

}  // namespace voice
