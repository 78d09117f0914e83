#include "voice/devices/portaudio_objects.hpp"

#include <portaudio.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/devices/portaudio_stream.hpp"

namespace voice {

namespace py = pybind11;

namespace {

using portaudio::close_callback_streams;
using portaudio::pa_mutex;
using portaudio::raise_pa;
using portaudio::remember_callback_stream;
using portaudio::Stream;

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

// Initialises the library (under pa_mutex, when it is not yet). Listing the devices makes ALSA
// read its whole configuration and load every plugin it names (JACK, PulseAudio, OSS, the a52
// encoder with its codec library, ...): about 10 MB that ALSA would keep for the whole session.
// Nothing of PortAudio's is open once the list is made, so ALSA is asked to let its cached
// configuration and unused plugins go; it reads them again when a stream is opened, and a
// plugin that another library (OpenAL) has open stays, as ALSA counts their users.
PaError initialise_library() {
    if (library_ready) return paNoError;
    PaError err = Pa_Initialize();
    if (err != paNoError) return err;
    library_ready = true;
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        using free_global_t = int (*)();
        if (auto free_global = reinterpret_cast<free_global_t>(
                dlsym(alsa, "snd_config_update_free_global"))) {
            free_global();
        }
        dlclose(alsa);
    }
    return paNoError;
}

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
            err = initialise_library();
            if (err == paNoError) ++instances;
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
            initialise_library();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the first instance initialises the library itself.
    }
}

}  // namespace

QL_AT_LOAD_STEP(4, 50, &begin_library_initialisation);

}  // namespace voice
