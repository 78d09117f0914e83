/*
 * Runs PortAudio streams for Python: blocking reads and writes, callbacks on PortAudio's own
 * thread, and closing. Starting, stopping, reading, writing and the state queries go through
 * on_stream, which releases the GIL, takes the stream's mutex and checks that the handle is still
 * there. The raw methods take the same mutex but answer with codes instead of exceptions, and
 * InputHold reads through them. Closing swaps the handle for null, so a native stream is closed
 * once and later calls find it gone. Callback streams are also listed weakly, so that the exit
 * hook can close them.
 */
#include "voice/devices/portaudio_stream.hpp"

#include <pthread.h>

#include <cstring>
#include <vector>

#include "host/interpreter.hpp"
#include "voice/devices/pcm.hpp"
#include "voice/devices/portaudio_objects.hpp"
#include "voice/devices/py_bytes.hpp"

namespace voice {

namespace py = pybind11;

namespace portaudio {

// ---- errors -----------------------------------------------------------------------------------

std::mutex& pa_mutex() {
    // Never destroyed, so a thread still running while the process exits cannot meet a dead mutex.
    static auto* m = new std::mutex();
    return *m;
}

// The GIL must be held. OSError given a pair takes the code as errno and the text as strerror.
[[noreturn]] void raise_pa(int code, const char* text) {
    py::object args = py::make_tuple(code, text);
    PyErr_SetObject(PyExc_OSError, args.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_pa(PaError err) { raise_pa(err, Pa_GetErrorText(err)); }

namespace {

bool python_usable() { return Py_IsInitialized() && !host::interpreter_finalizing(); }

// ---- streams ----------------------------------------------------------------------------------

// Every open callback stream, so that they can be stopped before the interpreter shuts down
// (their callbacks take the GIL, which must not happen once finalisation has begun).
std::mutex& callback_streams_mutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<std::weak_ptr<Stream>>& callback_streams() {
    // Weak entries, so the list does not keep a dropped stream open.
    static auto* v = new std::vector<std::weak_ptr<Stream>>();
    return *v;
}

int pa_callback(const void* input, void* output, unsigned long frames,
                const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status,
                void* user) {
    // A plain pointer without ownership: the stream's destructor closes the native stream before
    // the members used here go away.
    auto* stream = static_cast<Stream*>(user);
    // PortAudio may cancel this thread when a stream is aborted; it must never be cancelled
    // while it waits for or holds the GIL.
    int old_cancel = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_cancel);
    int result = paAbort;
    bool filled = false;
    if (python_usable()) {
        PyGILState_STATE gil = PyGILState_Ensure();
        try {
            result = stream->run_callback(input, output, frames, time_info, status);
            filled = true;
        } catch (py::error_already_set& e) {
            // No exception may pass into PortAudio's C code, so a Python error is reported here,
            // while the GIL is still held.
            e.discard_as_unraisable("audio stream callback");
        } catch (...) {
        }
        PyGILState_Release(gil);
    }
    // The callback may have failed before or after writing part of the block, so the whole block
    // is overwritten and the stream ended.
    if (!filled && output) {
        auto len = pcm_bytes(static_cast<long long>(frames), stream->channels(),
                             stream->sample_bytes());
        std::memset(output, 0, len.value_or(0));
        result = paAbort;
    }
    pthread_setcancelstate(old_cancel, nullptr);
    return result;
}

}  // namespace

Stream::Stream(int channels, PaSampleFormat format, bool input, bool output, py::object callback)
    : channels_(channels), input_(input), output_(output),
      callback_(std::move(callback)) {
    // PortAudio answers an unknown format with a negative code; AudioLib::open refuses such a
    // format before it makes a stream.
    sample_bytes_ = Pa_GetSampleSize(format);
}

Stream::~Stream() {
    // After close() this yields null, and nothing is closed twice.
    PaStream* s = handle_.exchange(nullptr);
    if (!s) return;
    // Only a thread that holds the GIL can release it; otherwise the stream is closed directly.
    if (has_callback() && python_usable() && PyGILState_Check()) {
        // The callback may be waiting for the GIL; closing joins PortAudio's thread.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lk(mu_);
        Pa_CloseStream(s);
    } else {
        std::lock_guard<std::mutex> lk(mu_);
        Pa_CloseStream(s);
    }
}

// AudioLib::open calls this with the library's mutex held and the GIL released, so it reports by
// code and raises nothing.
PaError Stream::open_native(const PaStreamParameters* in, const PaStreamParameters* out,
                            double rate, unsigned long frames_per_buffer) {
    PaStream* s = nullptr;
    // A null callback makes PortAudio open the stream for blocking reads and writes.
    PaError err = Pa_OpenStream(&s, in, out, rate, frames_per_buffer, paNoFlag,
                                has_callback() ? pa_callback : nullptr,
                                has_callback() ? this : nullptr);
    if (err == paNoError) handle_.store(s);
    return err;
}

// Runs `op` on the open handle and raises only after the inner block, where the GIL is held again.
// `tolerated` is one error code to return instead of raising; paNoError tolerates nothing, as only
// negative codes are compared with it.
template <class Op>
PaError Stream::on_stream(Op op, PaError tolerated) {
    PaError err = paNoError;
    bool closed = false;
    {
        // The order matters: the lock, declared second, is released before the GIL is taken back,
        // so no thread waits for the GIL while it holds mu_.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lk(mu_);
        PaStream* s = handle_.load();
        if (!s) {
            closed = true;
        } else {
            // Runs without the GIL, so `op` must not touch Python objects.
            err = op(s);
        }
    }
    if (closed) raise_closed();
    // A negative value is an error; zero and positive values are answers.
    if (err < 0 && err != tolerated) raise_pa(err);
    return err;
}

void Stream::start_stream() {
    on_stream([](PaStream* s) {
        // PortAudio refuses to start a running stream, so a second start is made to do nothing.
        return Pa_IsStreamStopped(s) == 1 ? Pa_StartStream(s) : paNoError;
    });
}

void Stream::stop_stream() {
    on_stream([](PaStream* s) {
        // A callback stream that finished by itself still counts as not stopped; it needs this
        // call before start_stream has an effect again.
        return Pa_IsStreamStopped(s) == 0 ? Pa_StopStream(s) : paNoError;
    });
}

void Stream::close() {
    PaError err = paNoError;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lk(mu_);
        // Taking the handle under mu_ waits for a blocking read or write in progress to return.
        // Later calls then find null.
        PaStream* s = handle_.exchange(nullptr);
        if (s) err = Pa_CloseStream(s);
    }
    // PortAudio's thread is gone now; the callback (which may hold references back to this
    // stream) is dropped with the GIL held.
    callback_ = py::none();
    // Raised last, so the callback is dropped even when PortAudio reports an error.
    if (err != paNoError) raise_pa(err);
}

bool Stream::is_active() { return query(Pa_IsStreamActive); }
bool Stream::is_stopped() { return query(Pa_IsStreamStopped); }

// Uses no Python, so a thread without the GIL may call it. mu_ stays held for the whole blocking
// read, and a close waits that long.
PaError Stream::read_raw(void* data, unsigned long frames) {
    std::lock_guard<std::mutex> lk(mu_);
    PaStream* s = handle_.load();
    if (!s) return paBadStreamPtr;
    return frames > 0 ? Pa_ReadStream(s, data, frames) : paNoError;
}

PaError Stream::drop_waiting_raw() {
    std::lock_guard<std::mutex> lk(mu_);
    PaStream* s = handle_.load();
    if (!s) return paBadStreamPtr;
    // Aborting does not wait for pending buffers as stopping does, and the restart begins with
    // fresh input. A stream that was already stopped is started too.
    if (Pa_IsStreamStopped(s) == 0) {
        const PaError err = Pa_AbortStream(s);
        if (err != paNoError) return err;
    }
    return Pa_StartStream(s);
}

py::bytes Stream::read(long long frames, bool exception_on_overflow) {
    auto size = pcm_bytes(frames, channels_, sample_bytes_);
    // 480 mono frames of 2 bytes need 960 bytes; zero frames give an empty result.
    if (!size || frames > 0x7fffffffLL) throw py::value_error("invalid number of frames");
    char* data = nullptr;
    // No other Python code can reach the new object yet, so PortAudio may fill it while the GIL is
    // released.
    py::bytes out = new_bytes(*size, &data);
    on_stream(
        [&](PaStream* s) {
            return frames > 0 ? Pa_ReadStream(s, data, static_cast<unsigned long>(frames))
                              : paNoError;
        },
        exception_on_overflow ? paNoError : paInputOverflowed);
    return out;
}

void Stream::write(py::handle data, py::object num_frames, bool exception_on_underflow) {
    // Must outlive the blocking write, which reads this memory without the GIL.
    BufferView view(data);
    // Also rules out a zero or negative frame size before the division below.
    auto frame_bytes = pcm_bytes(1, channels_, sample_bytes_);
    if (!frame_bytes) throw py::value_error("invalid stream format");
    // A trailing partial frame is left out: 10 bytes at 4 bytes a frame write 2 frames.
    long long frames = num_frames.is_none()
                           ? static_cast<long long>(view.size() / *frame_bytes)
                           : num_frames.cast<long long>();
    auto need = pcm_bytes(frames, channels_, sample_bytes_);
    if (!need || frames > 0x7fffffffLL) throw py::value_error("invalid number of frames");
    // Without this check PortAudio would read past the end of the data. A smaller count is fine
    // and writes only the first frames.
    if (*need > view.size()) {
        throw py::value_error("data holds fewer frames than the number to write");
    }
    on_stream(
        [&](PaStream* s) {
            return frames > 0
                       ? Pa_WriteStream(s, view.data(), static_cast<unsigned long>(frames))
                       : paNoError;
        },
        exception_on_underflow ? paNoError : paOutputUnderflowed);
}

// pa_callback calls this with the GIL held and turns anything thrown here into silence and
// paAbort.
int Stream::run_callback(const void* input, void* output, unsigned long frames,
                         const PaStreamCallbackTimeInfo* time_info,
                         PaStreamCallbackFlags status) {
    std::size_t in_len = input_ ? pcm_bytes(static_cast<long long>(frames), channels_,
                                            sample_bytes_).value_or(0)
                                : 0;
    std::size_t out_len = output_ ? pcm_bytes(static_cast<long long>(frames), channels_,
                                              sample_bytes_).value_or(0)
                                  : 0;
    if (callback_.is_none()) {
        if (output) std::memset(output, 0, out_len);
        return paAbort;
    }
    py::object in_data = py::none();
    if (input_ && input) {
        // Copied, because PortAudio's buffer is valid only during this call while Python may keep
        // the bytes.
        in_data = py::bytes(static_cast<const char*>(input), static_cast<py::ssize_t>(in_len));
    }
    py::dict info;
    info["input_buffer_adc_time"] = time_info ? time_info->inputBufferAdcTime : 0.0;
    info["current_time"] = time_info ? time_info->currentTime : 0.0;
    info["output_buffer_dac_time"] = time_info ? time_info->outputBufferDacTime : 0.0;
    py::object callback = callback_;   // kept alive even if the stream is closed meanwhile
    py::object result = callback(in_data, frames, info, status);
    // A list of two is refused as well; only a tuple passes.
    if (!py::isinstance<py::tuple>(result) || py::len(result) != 2) {
        throw py::type_error("a stream callback must return (data, flag)");
    }
    py::tuple pair = py::reinterpret_borrow<py::tuple>(result);
    int flag = py::object(pair[1]).cast<int>();
    if (output) {
        py::object data = pair[0];
        if (data.is_none()) {
            std::memset(output, 0, out_len);
        } else {
            BufferView view(data);
            // Short data does not end the stream: 400 bytes for a 512-byte block leave 112 zero
            // bytes, and the flag alone decides what follows. Excess data is dropped.
            fill_output(output, out_len, view.data(), view.size());
        }
    }
    // An unknown flag, such as 7, ends the stream.
    if (flag != paContinue && flag != paComplete && flag != paAbort) return paAbort;
    return flag;
}

// Errors have already been raised, so 1 means yes and 0 no. A closed stream raises instead of
// answering false.
bool Stream::query(PaError (*ask)(PaStream*)) { return on_stream(ask) == 1; }

void Stream::raise_closed() { raise_pa(paBadStreamPtr, "Stream closed"); }

void close_callback_streams() {
    // Strong references are collected under the list's mutex and closed after it is released.
    // close() takes the GIL back, which would deadlock against a thread holding the GIL and
    // waiting for this mutex in remember_callback_stream.
    std::vector<std::shared_ptr<Stream>> open;
    {
        std::lock_guard<std::mutex> lk(callback_streams_mutex());
        for (auto& w : callback_streams()) {
            if (auto s = w.lock()) open.push_back(std::move(s));
        }
        callback_streams().clear();
    }
    for (auto& s : open) {
        try {
            s->close();
        } catch (py::error_already_set& e) {
            // One stream's failure must not keep the rest from being closed.
            e.discard_as_unraisable("closing an audio stream at exit");
        }
    }
}

void remember_callback_stream(const std::shared_ptr<Stream>& s) {
    std::lock_guard<std::mutex> lk(callback_streams_mutex());
    auto& v = callback_streams();
    // Dropping dead entries at each addition keeps the list from growing with every stream ever
    // opened.
    std::erase_if(v, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
    v.push_back(s);
}

}  // namespace portaudio

// ---- the microphone hold ----------------------------------------------------------------------

using portaudio::Stream;

std::optional<InputHold> InputHold::of(py::handle stream) {
    if (!py::isinstance<Stream>(stream)) return std::nullopt;
    auto held = py::cast<std::shared_ptr<Stream>>(stream);
    // One channel of 2 bytes makes a frame exactly one 16-bit sample, so a count of frames is also
    // a count of samples for the reader's buffer.
    if (!held->is_input() || held->channels() != 1 || held->sample_bytes() != 2) {
        return std::nullopt;
    }
    InputHold hold;
    // The untyped pointer still shares ownership and destroys a Stream correctly. Only a Stream is
    // stored here, which the casts below rely on.
    hold.stream_ = std::move(held);
    return hold;
}

int InputHold::read(void* out, unsigned long frames) const {
    return static_cast<Stream*>(stream_.get())->read_raw(out, frames);
}

int InputHold::drop_waiting() const {
    return static_cast<Stream*>(stream_.get())->drop_waiting_raw();
}

double InputHold::rate() const { return static_cast<Stream*>(stream_.get())->rate(); }

}  // namespace voice
