// The voice audio objects: PortAudio instances and streams, the Opus coders, and the steps of the
// module load that make them.
//
// The Python-visible types live on the client module:
//   PortAudio()                     an audio-library instance; PortAudio's own initialisation is
//                                   reference counted, so ending one instance leaves the library
//                                   usable through any other
//     .open(rate, channels, format, input=False, output=False, input_device_index=None,
//           output_device_index=None, frames_per_buffer=0, start=True, stream_callback=None)
//     .get_device_count(), .get_device_info_by_index(i), .get_default_input_device_info(),
//     .get_default_output_device_info(), .get_sample_size(format), .terminate()
//   PortAudioStream                 .read(frames, exception_on_overflow=False), .write(data,
//                                   num_frames=None, exception_on_underflow=False),
//                                   .start_stream(), .stop_stream(), .close(), .is_active(),
//                                   .is_stopped()
//   OpusEncoder(rate, channels, application)   .bitrate, .complexity, .encode(pcm, frame_size)
//   OpusDecoder(rate, channels)                .decode(packet, frame_size, decode_fec=False)
//   OpusError, paInt16 (and the other sample formats), paContinue, paComplete, paAbort,
//   APPLICATION_VOIP, APPLICATION_AUDIO, APPLICATION_RESTRICTED_LOWDELAY
//   playback_callback(in_data, frame_count, time_info, status)
//
// Threads: blocking reads and writes, and every start, stop and close, run with the GIL released
// (a callback stream's callback needs the GIL on PortAudio's thread, so holding it there would
// deadlock). Each stream serialises its own native calls with a mutex.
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
