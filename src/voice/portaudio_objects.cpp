#include "voice/portaudio_objects.hpp"

#include <portaudio.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host.hpp"
#include "host/interpreter.hpp"
#include "host/load_steps.hpp"
#include "voice/pcm.hpp"
#include "voice/py_bytes.hpp"

namespace voice {

namespace py = pybind11;

namespace {

// ---- errors -----------------------------------------------------------------------------------

// PortAudio's initialise/terminate and stream opening are not thread-safe; device queries must
// not overlap a terminate. Never wait for the GIL while holding this.
std::mutex& pa_mutex() {
    static auto* m = new std::mutex();
    return *m;
}

// OSError(code, text), as a failed PortAudio call. Call with the GIL held.
[[noreturn]] void raise_pa(int code, const char* text) {
    py::object args = py::make_tuple(code, text);
    PyErr_SetObject(PyExc_OSError, args.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_pa(PaError err) { raise_pa(err, Pa_GetErrorText(err)); }

bool python_usable() { return Py_IsInitialized() && !host::interpreter_finalizing(); }

// ---- streams ----------------------------------------------------------------------------------

class Stream;

// Every open callback stream, so that they can be stopped before the interpreter shuts down
// (their callbacks take the GIL, which must not happen once finalisation has begun).
std::mutex& callback_streams_mutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<std::weak_ptr<Stream>>& callback_streams() {
    static auto* v = new std::vector<std::weak_ptr<Stream>>();
    return *v;
}

int pa_callback(const void* input, void* output, unsigned long frames,
                const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status,
                void* user);

class Stream {
public:
    Stream(int channels, PaSampleFormat format, bool input, bool output, py::object callback)
        : channels_(channels), input_(input), output_(output),
          callback_(std::move(callback)) {
        sample_bytes_ = Pa_GetSampleSize(format);
    }

    ~Stream() {
        PaStream* s = handle_.exchange(nullptr);
        if (!s) return;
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

    // Opens the PortAudio stream. Called with the GIL released and pa_mutex held.
    PaError open_native(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                        unsigned long frames_per_buffer) {
        PaStream* s = nullptr;
        PaError err = Pa_OpenStream(&s, in, out, rate, frames_per_buffer, paNoFlag,
                                    has_callback() ? pa_callback : nullptr,
                                    has_callback() ? this : nullptr);
        if (err == paNoError) handle_.store(s);
        return err;
    }

    bool has_callback() const { return has_callback_flag_; }
    void mark_callback() { has_callback_flag_ = true; }

    // Runs `op` on the open stream with the GIL released and the stream's lock held. Raises
    // when the stream is closed, or when PortAudio reports a failure other than `tolerated`.
    template <class Op>
    PaError on_stream(Op op, PaError tolerated = paNoError) {
        PaError err = paNoError;
        bool closed = false;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lk(mu_);
            PaStream* s = handle_.load();
            if (!s) {
                closed = true;
            } else {
                err = op(s);
            }
        }
        if (closed) raise_closed();
        // A negative value is an error; zero and positive values are answers.
        if (err < 0 && err != tolerated) raise_pa(err);
        return err;
    }

    void start_stream() {
        on_stream([](PaStream* s) {
            return Pa_IsStreamStopped(s) == 1 ? Pa_StartStream(s) : paNoError;
        });
    }

    void stop_stream() {
        on_stream([](PaStream* s) {
            return Pa_IsStreamStopped(s) == 0 ? Pa_StopStream(s) : paNoError;
        });
    }

    // Closing an already closed stream does nothing.
    void close() {
        PaError err = paNoError;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lk(mu_);
            PaStream* s = handle_.exchange(nullptr);
            if (s) err = Pa_CloseStream(s);
        }
        // PortAudio's thread is gone now; the callback (which may hold references back to this
        // stream) is dropped with the GIL held.
        callback_ = py::none();
        if (err != paNoError) raise_pa(err);
    }

    bool is_active() { return query(Pa_IsStreamActive); }
    bool is_stopped() { return query(Pa_IsStreamStopped); }

    // A blocking read into `data`, called without the GIL: PortAudio's answer, or paBadStreamPtr
    // once the stream is closed.
    PaError read_raw(void* data, unsigned long frames) {
        std::lock_guard<std::mutex> lk(mu_);
        PaStream* s = handle_.load();
        if (!s) return paBadStreamPtr;
        return frames > 0 ? Pa_ReadStream(s, data, frames) : paNoError;
    }

    double rate() const { return rate_; }
    void set_rate(double rate) { rate_ = rate; }
    bool is_input() const { return input_; }

    py::bytes read(long long frames, bool exception_on_overflow) {
        auto size = pcm_bytes(frames, channels_, sample_bytes_);
        if (!size || frames > 0x7fffffffLL) throw py::value_error("invalid number of frames");
        char* data = nullptr;
        py::bytes out = new_bytes(*size, &data);
        on_stream(
            [&](PaStream* s) {
                return frames > 0 ? Pa_ReadStream(s, data, static_cast<unsigned long>(frames))
                                  : paNoError;
            },
            exception_on_overflow ? paNoError : paInputOverflowed);
        return out;
    }

    void write(py::handle data, py::object num_frames, bool exception_on_underflow) {
        BufferView view(data);
        auto frame_bytes = pcm_bytes(1, channels_, sample_bytes_);
        if (!frame_bytes) throw py::value_error("invalid stream format");
        long long frames = num_frames.is_none()
                               ? static_cast<long long>(view.size() / *frame_bytes)
                               : num_frames.cast<long long>();
        auto need = pcm_bytes(frames, channels_, sample_bytes_);
        if (!need || frames > 0x7fffffffLL) throw py::value_error("invalid number of frames");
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

    // Runs the Python callback for one buffer; called on PortAudio's thread with the GIL held.
    int run_callback(const void* input, void* output, unsigned long frames,
                     const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status) {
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
            in_data = py::bytes(static_cast<const char*>(input), static_cast<py::ssize_t>(in_len));
        }
        py::dict info;
        info["input_buffer_adc_time"] = time_info ? time_info->inputBufferAdcTime : 0.0;
        info["current_time"] = time_info ? time_info->currentTime : 0.0;
        info["output_buffer_dac_time"] = time_info ? time_info->outputBufferDacTime : 0.0;
        py::object callback = callback_;   // kept alive even if the stream is closed meanwhile
        py::object result = callback(in_data, frames, info, status);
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
                fill_output(output, out_len, view.data(), view.size());
            }
        }
        if (flag != paContinue && flag != paComplete && flag != paAbort) return paAbort;
        return flag;
    }

    int channels() const { return channels_; }
    bool output() const { return output_; }
    int sample_bytes() const { return sample_bytes_; }

private:
    // A yes/no question to PortAudio about the stream (a reader may hold the stream meanwhile).
    bool query(PaError (*ask)(PaStream*)) { return on_stream(ask) == 1; }

    [[noreturn]] static void raise_closed() { raise_pa(paBadStreamPtr, "Stream closed"); }

    std::mutex mu_;   // serialises the native calls on this stream
    std::atomic<PaStream*> handle_{nullptr};
    double rate_ = 0;
    int channels_;
    int sample_bytes_ = 0;
    bool input_;
    bool output_;
    bool has_callback_flag_ = false;
    py::object callback_;   // touched only with the GIL held
};

int pa_callback(const void* input, void* output, unsigned long frames,
                const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status,
                void* user) {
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
            e.discard_as_unraisable("audio stream callback");
        } catch (...) {
        }
        PyGILState_Release(gil);
    }
    if (!filled && output) {
        auto len = pcm_bytes(static_cast<long long>(frames), stream->channels(),
                             stream->sample_bytes());
        std::memset(output, 0, len.value_or(0));
        result = paAbort;
    }
    pthread_setcancelstate(old_cancel, nullptr);
    return result;
}

// Stops every callback stream still open; registered with the host's exit hooks.
void close_callback_streams() {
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
            e.discard_as_unraisable("closing an audio stream at exit");
        }
    }
}

void remember_callback_stream(const std::shared_ptr<Stream>& s) {
    std::lock_guard<std::mutex> lk(callback_streams_mutex());
    auto& v = callback_streams();
    std::erase_if(v, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
    v.push_back(s);
}

// ---- the audio-library instance ---------------------------------------------------------------

py::dict device_info(PaDeviceIndex index, const PaDeviceInfo* info) {
    py::dict d;
    d["index"] = index;
    d["structVersion"] = info->structVersion;
    d["name"] = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(info->name, static_cast<Py_ssize_t>(std::strlen(info->name)),
                             "replace"));
    // The name as PortAudio gives it, byte for byte (the text above replaces what is not UTF-8).
    d["raw_name"] = py::bytes(info->name);
    d["hostApi"] = info->hostApi;
    d["maxInputChannels"] = info->maxInputChannels;
    d["maxOutputChannels"] = info->maxOutputChannels;
    d["defaultLowInputLatency"] = info->defaultLowInputLatency;
    d["defaultLowOutputLatency"] = info->defaultLowOutputLatency;
    d["defaultHighInputLatency"] = info->defaultHighInputLatency;
    d["defaultHighOutputLatency"] = info->defaultHighOutputLatency;
    d["defaultSampleRate"] = info->defaultSampleRate;
    return d;
}

// Under pa_mutex.
bool library_ready = false;
int instances = 0;

class AudioLib {
public:
    // The library is initialised once for the process, by the first instance, and stays so:
    // instances are counted, and ending one never ends the library under the streams of
    // another (initialising it again would also close them).
    AudioLib() {
        PaError err = paNoError;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lk(pa_mutex());
            if (!library_ready) err = Pa_Initialize();
            if (err == paNoError) {
                library_ready = true;
                ++instances;
            }
        }
        if (err != paNoError) raise_pa(err);
    }

    // Not ended on destruction: an instance that is no longer named keeps the library (and the
    // streams opened through it) alive, as the first instance of the load must.
    ~AudioLib() = default;

    // Closes the streams opened through this instance, then gives back its hold on the library.
    // A second call does nothing.
    void terminate() {
        if (terminated_) return;
        std::vector<std::shared_ptr<Stream>> mine;
        for (auto& w : streams_) {
            if (auto s = w.lock()) mine.push_back(std::move(s));
        }
        streams_.clear();
        terminated_ = true;
        {
            std::lock_guard<std::mutex> lk(pa_mutex());
            --instances;
        }
        for (auto& s : mine) s->close();
    }

    // Instances made and not ended (the library stays initialised whatever the count).
    static int live_instances() {
        std::lock_guard<std::mutex> lk(pa_mutex());
        return instances;
    }

    int get_device_count() {
        std::lock_guard<std::mutex> lk(pa_mutex());
        PaDeviceIndex n = Pa_GetDeviceCount();
        if (n < 0) raise_pa(n);
        return n;
    }

    py::dict get_device_info_by_index(long long index) {
        std::lock_guard<std::mutex> lk(pa_mutex());
        PaDeviceIndex n = Pa_GetDeviceCount();
        if (n < 0) raise_pa(n);
        if (index < 0 || index >= n) raise_pa(paInvalidDevice, "Invalid device index");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(index));
        if (!info) raise_pa(paInvalidDevice, "Invalid device index");
        return device_info(static_cast<PaDeviceIndex>(index), info);
    }

    py::dict get_default_input_device_info() {
        return default_info(Pa_GetDefaultInputDevice, "No Default Input Device Available");
    }

    py::dict get_default_output_device_info() {
        return default_info(Pa_GetDefaultOutputDevice, "No Default Output Device Available");
    }

    std::shared_ptr<Stream> open(double rate, int channels, unsigned long format, bool input,
                                 bool output, py::object input_device_index,
                                 py::object output_device_index, long long frames_per_buffer,
                                 bool start, py::object stream_callback) {
        if (!input && !output) throw py::value_error("Must specify an input or output stream.");
        if (channels <= 0) throw py::value_error("Invalid number of channels");
        if (frames_per_buffer < 0 || frames_per_buffer > 0x7fffffffLL) {
            throw py::value_error("Invalid number of frames per buffer");
        }
        auto sample_format = static_cast<PaSampleFormat>(format);
        if (Pa_GetSampleSize(sample_format) <= 0) raise_pa(paSampleFormatNotSupported);
        std::optional<long long> in_dev = device_arg(input_device_index);
        std::optional<long long> out_dev = device_arg(output_device_index);

        bool with_callback = !stream_callback.is_none();
        auto stream = std::make_shared<Stream>(channels, sample_format, input, output,
                                               with_callback ? stream_callback : py::none());
        if (with_callback) stream->mark_callback();
        stream->set_rate(rate);

        PaError err = paNoError;
        const char* failure = nullptr;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lk(pa_mutex());
            PaStreamParameters in_params{}, out_params{};
            if (input) failure = fill_params(in_params, in_dev, true, channels, sample_format, err);
            if (!failure && err == paNoError && output) {
                failure = fill_params(out_params, out_dev, false, channels, sample_format, err);
            }
            if (!failure && err == paNoError) {
                err = stream->open_native(input ? &in_params : nullptr,
                                          output ? &out_params : nullptr, rate,
                                          static_cast<unsigned long>(frames_per_buffer));
            }
        }
        if (failure) raise_pa(err, failure);
        if (err != paNoError) raise_pa(err);

        std::erase_if(streams_, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
        streams_.push_back(stream);
        if (with_callback) remember_callback_stream(stream);
        if (start) {
            try {
                stream->start_stream();
            } catch (...) {
                try {
                    stream->close();
                } catch (py::error_already_set&) {
                }
                throw;
            }
        }
        return stream;
    }

private:
    // None or -1 choose the default device.
    static std::optional<long long> device_arg(const py::object& v) {
        if (v.is_none()) return std::nullopt;
        long long i = v.cast<long long>();
        if (i == -1) return std::nullopt;
        return i;
    }

    // Fills one direction's parameters; called with pa_mutex held and the GIL released.
    // Returns a failure text (with `err` set) when the device cannot be used.
    static const char* fill_params(PaStreamParameters& p, std::optional<long long> dev,
                                   bool input, int channels, PaSampleFormat format, PaError& err) {
        PaDeviceIndex n = Pa_GetDeviceCount();
        if (n < 0) {
            err = n;
            return nullptr;
        }
        PaDeviceIndex index;
        if (dev) {
            if (*dev < 0 || *dev >= n) {
                err = paInvalidDevice;
                return "Invalid device index";
            }
            index = static_cast<PaDeviceIndex>(*dev);
        } else {
            index = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
            if (index == paNoDevice) {
                err = paDeviceUnavailable;
                return input ? "No Default Input Device Available"
                             : "No Default Output Device Available";
            }
        }
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info) {
            err = paInvalidDevice;
            return "Invalid device index";
        }
        p.device = index;
        p.channelCount = channels;
        p.sampleFormat = format;
        p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        p.hostApiSpecificStreamInfo = nullptr;
        return nullptr;
    }

    py::dict default_info(PaDeviceIndex (*which)(), const char* none_text) {
        std::lock_guard<std::mutex> lk(pa_mutex());
        PaDeviceIndex n = Pa_GetDeviceCount();
        if (n < 0) raise_pa(n);
        PaDeviceIndex index = which();
        if (index == paNoDevice) raise_pa(paDeviceUnavailable, none_text);
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info) raise_pa(paInvalidDevice, "Invalid device index");
        return device_info(index, info);
    }

    bool terminated_ = false;
    std::vector<std::weak_ptr<Stream>> streams_;   // touched only with the GIL held
};

PyObject* audio_lib_type = nullptr;

}  // namespace

std::optional<InputHold> InputHold::of(py::handle stream) {
    if (!py::isinstance<Stream>(stream)) return std::nullopt;
    auto held = py::cast<std::shared_ptr<Stream>>(stream);
    if (!held->is_input() || held->channels() != 1 || held->sample_bytes() != 2) {
        return std::nullopt;
    }
    InputHold hold;
    hold.stream_ = std::move(held);
    return hold;
}

int InputHold::read(void* out, unsigned long frames) const {
    return static_cast<Stream*>(stream_.get())->read_raw(out, frames);
}

double InputHold::rate() const { return static_cast<Stream*>(stream_.get())->rate(); }

void register_portaudio(py::module_& m) {
    m.attr("paFloat32") = static_cast<unsigned long>(paFloat32);
    m.attr("paInt32") = static_cast<unsigned long>(paInt32);
    m.attr("paInt24") = static_cast<unsigned long>(paInt24);
    m.attr("paInt16") = static_cast<unsigned long>(paInt16);
    m.attr("paInt8") = static_cast<unsigned long>(paInt8);
    m.attr("paUInt8") = static_cast<unsigned long>(paUInt8);
    m.attr("paContinue") = static_cast<int>(paContinue);
    m.attr("paComplete") = static_cast<int>(paComplete);
    m.attr("paAbort") = static_cast<int>(paAbort);
    m.attr("paFramesPerBufferUnspecified") = 0;
    py::class_<Stream, std::shared_ptr<Stream>>(m, "PortAudioStream",
                                                "A PortAudio stream opened by PortAudio.open.")
        .def("read", &Stream::read, py::arg("num_frames"), py::arg("exception_on_overflow") = false)
        .def("write", &Stream::write, py::arg("frames"), py::arg("num_frames") = py::none(),
             py::arg("exception_on_underflow") = false)
        .def("start_stream", &Stream::start_stream)
        .def("stop_stream", &Stream::stop_stream)
        .def("close", &Stream::close)
        .def("is_active", &Stream::is_active)
        .def("is_stopped", &Stream::is_stopped);

    py::class_<AudioLib>(m, "PortAudio", "An audio-library instance (PortAudio).")
        .def(py::init<>())
        .def("open", &AudioLib::open, py::arg("rate"), py::arg("channels"), py::arg("format"),
             py::arg("input") = false, py::arg("output") = false,
             py::arg("input_device_index") = py::none(),
             py::arg("output_device_index") = py::none(), py::arg("frames_per_buffer") = 0,
             py::arg("start") = true, py::arg("stream_callback") = py::none())
        .def("terminate", &AudioLib::terminate)
        .def_static("live_instances", &AudioLib::live_instances)
        .def("get_device_count", &AudioLib::get_device_count)
        .def("get_device_info_by_index", &AudioLib::get_device_info_by_index,
             py::arg("device_index"))
        .def("get_default_input_device_info", &AudioLib::get_default_input_device_info)
        .def("get_default_output_device_info", &AudioLib::get_default_output_device_info)
        .def_static("get_sample_size", [](unsigned long format) {
            PaError n = Pa_GetSampleSize(static_cast<PaSampleFormat>(format));
            if (n < 0) raise_pa(n);
            return n;
        }, py::arg("format"));

    audio_lib_type = py::object(m.attr("PortAudio")).release().ptr();

    // Callback streams must be quiet before the interpreter starts shutting down.
    host::import("atexit").attr("register")(py::cpp_function(&close_callback_streams));
}

py::object portaudio_type() { return py::reinterpret_borrow<py::object>(audio_lib_type); }

namespace {

// The library's initialisation (it asks the sound system for its devices: a sixth of the
// client's start-up) begins on a thread of its own while the load goes on importing the
// companion modules; the first instance (load step 7) waits for it under the library's mutex,
// and does it itself if the thread has not begun. A failure leaves the library as it was, for
// the instance to fail as it would have. The thread touches no Python object.
void begin_library_initialisation(host::Namespace&) {
    try {
        std::thread([] {
            std::lock_guard<std::mutex> lk(pa_mutex());
            if (!library_ready && Pa_Initialize() == paNoError) library_ready = true;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the first instance initialises the library itself.
    }
}

}  // namespace

QL_AT_LOAD_STEP(4, 50, &begin_library_initialisation);

}  // namespace voice
