// PortAudio: the audio-library instance and its streams, as types of the client module.
//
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
//   paInt16 (and the other sample formats), paContinue, paComplete, paAbort
//
// Threads: blocking reads and writes, and every start, stop and close, run with the GIL released
// (a callback stream's callback needs the GIL on PortAudio's thread, so holding it there would
// deadlock). Each stream serialises its own native calls with a mutex.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

namespace voice {

// A microphone stream made by PortAudio.open (16-bit mono input), held so that a capture loop
// reads it without the GIL. Made and dropped with the GIL held; read without it. The stream may
// be closed meanwhile: a read then answers paBadStreamPtr.
class InputHold {
public:
    // No value for any other object (a stand-in of the stream, an output stream).
    static std::optional<InputHold> of(pybind11::handle stream);
    // One blocking read of `frames` samples into `out`: PortAudio's answer (paNoError,
    // paInputOverflowed, ...).
    int read(void* out, unsigned long frames) const;
    // Drops the input kept unread (see Stream::drop_waiting_raw): PortAudio's answer.
    int drop_waiting() const;
    double rate() const;

private:
    std::shared_ptr<void> stream_;
};

// Registers the stream and instance types and the sample-format and callback constants on `m`;
// callback streams still open are closed by an exit hook, before the host shuts down.
void register_portaudio(pybind11::module_& m);

// The registered instance type (a companion binding of the same name on the module does not
// change what the load makes).
pybind11::object portaudio_type();

}  // namespace voice
