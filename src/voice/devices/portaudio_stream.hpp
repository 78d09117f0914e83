// PortAudio's streams, as the audio-library instance (portaudio_objects) opens them: the
// stream type behind `PortAudioStream`, the library-wide lock and errors, and the list of open
// callback streams that the exit hook closes.
//
// Threads: blocking reads and writes, and every start, stop and close, run with the GIL released
// (a callback stream's callback needs the GIL on PortAudio's thread, so holding it there would
// deadlock). Each stream serialises its own native calls with a mutex.
#pragma once

#include <pybind11/pybind11.h>

#include <portaudio.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace voice::portaudio {

// PortAudio's initialise/terminate and stream opening are not thread-safe; device queries must
// not overlap a terminate. Never wait for the GIL while holding this.
std::mutex& pa_mutex();

// OSError(code, text), as a failed PortAudio call. Call with the GIL held.
[[noreturn]] void raise_pa(int code, const char* text);
[[noreturn]] void raise_pa(PaError err);

class Stream {
public:
    Stream(int channels, PaSampleFormat format, bool input, bool output,
           pybind11::object callback);
    ~Stream();

    // Opens the PortAudio stream. Called with the GIL released and pa_mutex held.
    PaError open_native(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                        unsigned long frames_per_buffer);

    bool has_callback() const { return has_callback_flag_; }
    void mark_callback() { has_callback_flag_ = true; }

    // Runs `op` on the open stream with the GIL released and the stream's lock held. Raises
    // when the stream is closed, or when PortAudio reports a failure other than `tolerated`.
    template <class Op>
    PaError on_stream(Op op, PaError tolerated = paNoError);

    void start_stream();
    void stop_stream();

    // Closing an already closed stream does nothing.
    void close();

    bool is_active();
    bool is_stopped();

    // A blocking read into `data`, called without the GIL: PortAudio's answer, or paBadStreamPtr
    // once the stream is closed.
    PaError read_raw(void* data, unsigned long frames);

    // Drops what the input has kept unread: the stream is aborted (its pending frames
    // discarded) and started again, so the next read holds sound from now on. A sound server
    // keeps the input nobody read instead of letting it overrun, so without this a read would
    // give the sound of long ago. Called without the GIL: PortAudio's answer, or
    // paBadStreamPtr once the stream is closed.
    PaError drop_waiting_raw();

    double rate() const { return rate_; }
    void set_rate(double rate) { rate_ = rate; }
    bool is_input() const { return input_; }

    pybind11::bytes read(long long frames, bool exception_on_overflow);
    void write(pybind11::handle data, pybind11::object num_frames, bool exception_on_underflow);

    // Runs the Python callback for one buffer; called on PortAudio's thread with the GIL held.
    int run_callback(const void* input, void* output, unsigned long frames,
                     const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status);

    int channels() const { return channels_; }
    bool output() const { return output_; }
    int sample_bytes() const { return sample_bytes_; }

private:
    // A yes/no question to PortAudio about the stream (a reader may hold the stream meanwhile).
    bool query(PaError (*ask)(PaStream*));

    [[noreturn]] static void raise_closed();

    std::mutex mu_;   // serialises the native calls on this stream
    std::atomic<PaStream*> handle_{nullptr};
    double rate_ = 0;
    int channels_;
    int sample_bytes_ = 0;
    bool input_;
    bool output_;
    bool has_callback_flag_ = false;
    pybind11::object callback_;   // touched only with the GIL held
};

// Stops every callback stream still open; registered with the host's exit hooks.
void close_callback_streams();

// Adds a callback stream to those the exit hook closes.
void remember_callback_stream(const std::shared_ptr<Stream>& s);

}  // namespace voice::portaudio
