// _qlal: the OpenAL Soft side of the sound modules (platform/sound.py and its neighbours).
//
// One device and one context for the whole process, opened with HRTF asked for and made
// current for the process (not per thread), so that every OpenAL call in the process, the
// client's own voice sources included, lands in the same scene. Buffers are decoded from
// sound files with libsndfile (wav, ogg vorbis, ogg opus, flac); sources play them.
//
// Objects remember the device generation they were made in: after close() their names are
// dead and every call on them does nothing, so a sound object that outlives the device (at
// interpreter exit, for example) never touches a freed context.
//
// Decoding, archive reads and archive building release the GIL; OpenAL itself is thread-safe.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library_messages.hpp"
#include "sound_archive.hpp"
#include "tone.hpp"

namespace py = pybind11;

namespace {

// Held while the device and context are opened, closed, reset or queried, so that those calls find
// the two pointers both set or both null.
std::mutex device_mutex;
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
// close_device raises it as well: the first open gives 1, closing gives 2 and the next open 3, so
// an object stamped 1 stays dead after the reopening.
unsigned generation = 0;     // grows at every open
// Written where open_device fails and not cleared when it succeeds, so it has a meaning only right
// after an open that returned false.
std::string last_error;

// Both tests are needed. A null context means closed; the generation catches an object made before
// a close and a reopening, whose number may by then name something else in the new context.
bool alive(unsigned gen) { return context != nullptr && gen == generation; }

// Pairs of attribute and value, ended by a single 0. Creation and set_hrtf share this list, so
// that a reset asks for the same source counts again and changes HRTF alone.
std::vector<ALCint> context_attributes(bool hrtf) {
    // Room for many sounds at once (the default limit of 256 is low for a busy map).
    return {ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE, ALC_MONO_SOURCES, 4000,
            ALC_STEREO_SOURCES, 1000, 0};
}

// Does nothing and returns true when a context exists, even if `name` or `hrtf` differ from those
// it was opened with; set_hrtf changes HRTF later. An empty name means the system's default
// device, which is also the second try when a named one does not open.
bool open_device(const std::string& name, bool hrtf) {
    std::lock_guard<std::mutex> lock(device_mutex);
    if (context) return true;
    ALCdevice* dev = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!dev && !name.empty()) dev = alcOpenDevice(nullptr);   // a device that went away
    if (!dev) {
        last_error = "no audio output device could be opened";
        return false;
    }
    auto attrs = context_attributes(hrtf);
    ALCcontext* ctx = alcCreateContext(dev, attrs.data());
    if (!ctx) {
        alcCloseDevice(dev);
        last_error = "no audio context could be made";
        return false;
    }
    // Each failure undoes what was made before it, context first and then device, and leaves the
    // globals untouched, so the module still counts as closed and open may be tried again.
    if (!alcMakeContextCurrent(ctx)) {
        alcDestroyContext(ctx);
        alcCloseDevice(dev);
        last_error = "the audio context could not be made current";
        return false;
    }
    // The globals are set after the last step that can fail. Code that finds `context` non-null
    // may therefore count on a current context and an open device.
    device = dev;
    context = ctx;
    ++generation;
    // Distances are the game's own business: the sound layer sets gains itself.
    alDistanceModel(AL_NONE);
    return true;
}

void close_device() {
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!context) return;
    // From here alive() is false for all existing buffers and sources. Their destructors then skip
    // the OpenAL deletes, because their names end with the context and device released below.
    ++generation;
    // The order matters: a context is released from being current before it is destroyed, and a
    // device is closed after its context has gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

bool is_open() {
    std::lock_guard<std::mutex> lock(device_mutex);
    return context != nullptr;
}

std::string device_name() {
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!device) return std::string();
    // The first query gives the full name of the output where the extension for it exists; the
    // older one is the fallback. The text belongs to OpenAL, so it is copied into a string while
    // the lock is held.
    const ALCchar* n = alcGetString(device, ALC_ALL_DEVICES_SPECIFIER);
    if (!n) n = alcGetString(device, ALC_DEVICE_SPECIFIER);
    return n ? std::string(n) : std::string();
}

// Asks the device what it does now, which can differ from what was requested: HRTF in the
// attribute list is a request that the device may turn down.
bool hrtf_status() {
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) return false;
    ALCint on = 0;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &on);
    return on == ALC_TRUE;
}

// Resets the open device in place. The context and the generation stay as they are, so existing
// buffers and sources remain usable. True says that the reset succeeded, not that HRTF is now on;
// hrtf_status tells that.
bool set_hrtf(bool on) {
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) return false;
    // An extension function, so its address is looked up at run time, and a null result means this
    // device cannot be reset.
    auto reset = reinterpret_cast<LPALCRESETDEVICESOFT>(
        alcGetProcAddress(device, "alcResetDeviceSOFT"));
    if (!reset) return false;
    auto attrs = context_attributes(on);
    return reset(device, attrs.data()) == ALC_TRUE;
}

// Needs no open device, since the queries are made on the null device. The result is empty when
// neither list is there.
std::vector<std::string> output_devices() {
    std::vector<std::string> out;
    const ALCchar* list = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    if (!list) list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    // The list is a run of strings that each end in a zero byte, closed by an empty string. For
    // "ab", "cd" and the empty end, the pointer moves 3 bytes twice and then stands on the zero
    // that stops the loop.
    while (list && *list) {
        out.emplace_back(list);
        list += std::strlen(list) + 1;
    }
    return out;
}

bool efx_available() {
    std::lock_guard<std::mutex> lock(device_mutex);
    return device && alcIsExtensionPresent(device, "ALC_EXT_EFX");
}

// Zero while the device is closed. It equals current_context while this module's context is the
// one that receives the process's OpenAL calls.
std::uintptr_t context_handle() {
    std::lock_guard<std::mutex> lock(device_mutex);
    return reinterpret_cast<std::uintptr_t>(context);
}

std::uintptr_t current_context() { return reinterpret_cast<std::uintptr_t>(alcGetCurrentContext()); }

void listener_position(float x, float y, float z) {
    if (context) alListener3f(AL_POSITION, x, y, z);
}

void listener_orientation(float ax, float ay, float az, float ux, float uy, float uz) {
    if (!context) return;
    // AL_ORIENTATION takes one array of six: the direction the listener faces, then the direction
    // that is up.
    ALfloat v[6] = {ax, ay, az, ux, uy, uz};
    alListenerfv(AL_ORIENTATION, v);
}

void listener_gain(float gain) {
    // OpenAL refuses a negative gain and would keep the old one, so a negative value becomes
    // silence instead.
    if (context) alListenerf(AL_GAIN, std::max(0.0f, gain));
}

// ---------------------------------------------------------------- decoding

struct memory_file {
    // Borrowed, not owned: the string given to decode_bytes has to outlive the open sound file
    // that reads through this.
    const std::uint8_t* data;
    sf_count_t size;
    // Stays between 0 and `size`, which mf_seek and mf_read both keep, so `size - pos` is never
    // negative.
    sf_count_t pos;
};

sf_count_t mf_length(void* p) { return static_cast<memory_file*>(p)->size; }
// Refuses a target outside the data and leaves the position alone. With 100 bytes, an offset of
// -10 from the end gives 90, while +1 from the end would be 101 and returns -1.
sf_count_t mf_seek(sf_count_t offset, int whence, void* p) {
    auto* f = static_cast<memory_file*>(p);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->pos + offset : f->size + offset;
    if (to < 0 || to > f->size) return -1;
    f->pos = to;
    return f->pos;
}
sf_count_t mf_read(void* dst, sf_count_t count, void* p) {
    auto* f = static_cast<memory_file*>(p);
    // Cuts the request to what is left: at position 90 of 100, a request for 4096 bytes copies 10.
    // At the end it gives 0, which libsndfile takes as the end of the file.
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->size - f->pos));
    std::memcpy(dst, f->data + f->pos, size_t(n));
    f->pos += n;
    return n;
}
// Fills the write slot of the callback table; the file is opened for reading, so nothing is to be
// written.
sf_count_t mf_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mf_tell(void* p) { return static_cast<memory_file*>(p)->pos; }

struct pcm {
    std::vector<std::int16_t> samples;   // interleaved
    int channels = 0;
    int rate = 0;
};

// Decodes a whole sound file; `mono` mixes every channel down to one (for 3-D placement).
pcm decode_bytes(const std::string& data, bool mono) {
    // libsndfile keeps a pointer to `mf` and calls back through it, so it has to stay in place
    // until sf_close.
    memory_file mf{reinterpret_cast<const std::uint8_t*>(data.data()), sf_count_t(data.size()), 0};
    SF_VIRTUAL_IO io{mf_length, mf_seek, mf_read, mf_write, mf_tell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mf);
    if (!sf) throw std::runtime_error(std::string("not a sound file: ") + sf_strerror(nullptr));
    pcm out;
    // An hour of sound at most: a damaged header must not ask for unbounded memory.
    const sf_count_t max_frames = sf_count_t(3600) * std::max(1, info.samplerate);
    // Checked before the channel count sizes the chunk and the rate is passed on. The handle is a
    // plain pointer that no destructor closes, hence the sf_close ahead of the throw.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
        info.samplerate > 384000) {
        sf_close(sf);
        throw std::runtime_error("unsupported sound file layout");
    }
    std::vector<std::int16_t> raw;
    std::vector<std::int16_t> chunk(size_t(4096) * size_t(info.channels));
    sf_count_t total = 0;
    while (total < max_frames) {
        // Counts frames, not samples, and converts to 16 bits whatever the file stores. A full
        // stereo chunk is 4096 frames, that is 8192 values, which is why the insert multiplies by
        // the channel count.
        sf_count_t got = sf_readf_short(sf, chunk.data(), 4096);
        if (got <= 0) break;
        raw.insert(raw.end(), chunk.begin(), chunk.begin() + got * info.channels);
        total += got;
    }
    sf_close(sf);
    out.rate = info.samplerate;
    // Sound that already has the wanted layout is moved out unmixed: mono in either mode, and
    // stereo unless mono was asked for.
    if (info.channels == 1 || (info.channels == 2 && !mono)) {
        out.channels = info.channels;
        out.samples = std::move(raw);
        return out;
    }
    // Down to mono (3-D) or, for more than two channels, to stereo by folding.
    const int in_ch = info.channels;
    // Output channel `o` is the average of the input channels o, o + out_ch, o + 2 * out_ch and so
    // on. Six channels to stereo give left from 0, 2 and 4 and right from 1, 3 and 5; to mono, all
    // six go into one.
    const int out_ch = mono ? 1 : 2;
    out.channels = out_ch;
    out.samples.resize(size_t(total) * out_ch);
    for (sf_count_t i = 0; i < total; ++i) {
        for (int o = 0; o < out_ch; ++o) {
            // Wider than a sample, because up to eight are added: 8 times 32768 is 262144.
            // Dividing by the number added brings the result back into the 16-bit range, so the
            // cast loses nothing.
            long sum = 0;
            int n = 0;
            for (int c = o; c < in_ch; c += out_ch) {
                sum += raw[size_t(i) * in_ch + c];
                ++n;
            }
            out.samples[size_t(i) * out_ch + o] = std::int16_t(sum / std::max(1, n));
        }
    }
    return out;
}

// Encodes interleaved 16-bit PCM into a sound file: "wav", "ogg" (vorbis) or "opus".
py::bytes encode_pcm(const std::string& data, int channels, int rate, const std::string& kind) {
    int format = 0;
    if (kind == "wav") format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    else if (kind == "ogg") format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    else if (kind == "opus") format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    else throw std::invalid_argument("unknown sound file kind: " + kind);
    if (channels < 1 || channels > 2) throw std::invalid_argument("one or two channels");
    // The encoded file grows in memory here. The position is kept apart from the length because a
    // writer may go back, as for a WAV header whose lengths are known only at the end.
    struct sink { std::string out; sf_count_t pos = 0; } s;
    SF_VIRTUAL_IO io{
        [](void* p) -> sf_count_t { return sf_count_t(static_cast<sink*>(p)->out.size()); },
        [](sf_count_t off, int whence, void* p) -> sf_count_t {
            auto* k = static_cast<sink*>(p);
            sf_count_t to = whence == SEEK_SET ? off : whence == SEEK_CUR ? k->pos + off
                                                                          : sf_count_t(k->out.size()) + off;
            // Unlike mf_seek, a position beyond the end is accepted; the next write there fills
            // the gap with zeros through resize.
            if (to < 0) return -1;
            k->pos = to;
            return to;
        },
        [](void* dst, sf_count_t n, void* p) -> sf_count_t {
            auto* k = static_cast<sink*>(p);
            sf_count_t avail = std::max<sf_count_t>(0, sf_count_t(k->out.size()) - k->pos);
            n = std::min(n, avail);
            std::memcpy(dst, k->out.data() + k->pos, size_t(n));
            k->pos += n;
            return n;
        },
        [](const void* src, sf_count_t n, void* p) -> sf_count_t {
            auto* k = static_cast<sink*>(p);
            // Grows only when the write passes the end. With 100 bytes held, 8 bytes at position
            // 40 overwrite and the length stays 100, while 8 bytes at 96 make it 104.
            if (size_t(k->pos + n) > k->out.size()) k->out.resize(size_t(k->pos + n));
            std::memcpy(&k->out[size_t(k->pos)], src, size_t(n));
            k->pos += n;
            return n;
        },
        [](void* p) -> sf_count_t { return static_cast<sink*>(p)->pos; }};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    {
        // `data` is already a C++ copy and the callbacks touch only `s`, so no Python object is
        // used while the GIL is released.
        py::gil_scoped_release release;
        SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &s);
        if (!sf) {
            py::gil_scoped_acquire again;
            throw std::runtime_error(std::string("cannot encode: ") + sf_strerror(nullptr));
        }
        // Two bytes a sample: 1003 bytes of stereo give 250 frames, and the 3 bytes left over are
        // not encoded.
        sf_count_t frames = sf_count_t(data.size() / (2 * size_t(channels)));
        sf_writef_short(sf, reinterpret_cast<const short*>(data.data()), frames);
        // Closing writes what the encoder still holds and completes the headers, so `s.out` is a
        // whole file only after this.
        sf_close(sf);
    }
    return py::bytes(s.out);
}

// ---------------------------------------------------------------- buffers and sources

struct Buffer {
    // Zero means that no OpenAL buffer is held, and the destructor then has nothing to delete.
    ALuint id = 0;
    unsigned gen = 0;
    int channels = 0;
    int rate = 0;
    // Samples per channel, so that dividing by the rate gives the length in seconds.
    long frames = 0;

    ~Buffer() {
        if (id && alive(gen)) alDeleteBuffers(1, &id);
    }
    double seconds() const { return rate ? double(frames) / rate : 0.0; }
};

// The last step of both decode and from_pcm. It makes OpenAL calls and so needs the open device,
// while decoding itself does not.
std::shared_ptr<Buffer> buffer_from_pcm(const pcm& p) {
    if (!context) throw std::runtime_error("the audio device is not open");
    auto b = std::make_shared<Buffer>();
    // OpenAL keeps an error until it is read. Reading it here clears what an earlier call left, so
    // the check below speaks of alGenBuffers alone.
    alGetError();
    alGenBuffers(1, &b->id);
    if (alGetError() != AL_NO_ERROR) {
        b->id = 0;
        throw std::runtime_error("no audio buffer could be made");
    }
    // Stamped before the upload: if alBufferData fails, the throw destroys `b`, and its destructor
    // deletes the new name only because the generation matches.
    b->gen = generation;
    b->channels = p.channels;
    b->rate = p.rate;
    b->frames = long(p.samples.size() / size_t(std::max(1, p.channels)));
    // Two formats are enough, since decode_bytes folds larger layouts to one or two channels and
    // from_pcm refuses them.
    ALenum format = p.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    // The size is in bytes, two for each sample. OpenAL takes its own copy, so `p` need not
    // outlive the call.
    alBufferData(b->id, format, p.samples.data(), ALsizei(p.samples.size() * 2), p.rate);
    if (alGetError() != AL_NO_ERROR) throw std::runtime_error("the audio buffer refused the sound");
    return b;
}

std::shared_ptr<Buffer> decode(const py::bytes& data, bool mono) {
    // Copied while the GIL is held, so that the decoding below works on memory no Python thread
    // can release.
    std::string raw = data;
    pcm p;
    {
        py::gil_scoped_release release;
        // If this throws, leaving the block takes the GIL back before pybind11 turns the exception
        // into a Python one.
        p = decode_bytes(raw, mono);
    }
    return buffer_from_pcm(p);
}

std::shared_ptr<Buffer> from_pcm(const py::bytes& data, int channels, int rate) {
    std::string raw = data;
    if (channels < 1 || channels > 2 || rate < 1000) throw std::invalid_argument("bad PCM layout");
    pcm p;
    p.channels = channels;
    p.rate = rate;
    // An odd last byte is dropped: 5 bytes give 2 samples. The samples are taken in the machine's
    // own byte order.
    p.samples.resize(raw.size() / 2);
    std::memcpy(p.samples.data(), raw.data(), p.samples.size() * 2);
    return buffer_from_pcm(p);
}

// Owns one OpenAL source name and shares ownership of the buffer attached to it. The playback
// calls and setters test ok() first, so after close() or the end of the device they do nothing
// instead of raising an error.
class Source {
public:
    Source() {
        if (!context) throw std::runtime_error("the audio device is not open");
        // Clears an older error, so that a failure found below is that of alGenSources, for
        // example when the context's sources are used up.
        alGetError();
        alGenSources(1, &id_);
        if (alGetError() != AL_NO_ERROR) {
            id_ = 0;
            throw std::runtime_error("no audio source is free");
        }
        gen_ = generation;
    }
    ~Source() { close(); }

    bool ok() const { return id_ && alive(gen_); }
    ALuint id() const { return id_; }

    // May be called more than once: the first call sets the name to 0, which makes ok() false.
    // When the device has gone the OpenAL part is skipped, but the reference to the buffer is
    // still given up.
    void close() {
        if (ok()) {
            alSourceStop(id_);
            // Detached before the buffer's reference is dropped below, because OpenAL refuses to
            // delete a buffer that a source still uses.
            alSourcei(id_, AL_BUFFER, 0);
            alDeleteSources(1, &id_);
        }
        id_ = 0;
        buffer_.reset();
    }

    void set_buffer(std::shared_ptr<Buffer> b) {
        if (!ok()) return;
        // OpenAL does not let the buffer of a playing or paused source be changed, so it is
        // stopped first.
        alSourceStop(id_);
        // A null buffer, or one from an earlier device generation, detaches whatever was there.
        alSourcei(id_, AL_BUFFER, b && alive(b->gen) ? ALint(b->id) : 0);
        // Assigned last: dropping the old reference may delete the old buffer, which works only
        // once the source no longer uses it.
        buffer_ = std::move(b);
    }
    void play() { if (ok()) alSourcePlay(id_); }
    void stop() { if (ok()) alSourceStop(id_); }
    void pause() { if (ok()) alSourcePause(id_); }
    void rewind() { if (ok()) alSourceRewind(id_); }
    // Gives the module's own small numbers in place of OpenAL's constants. A closed source reports
    // 0, the same as one that has never played.
    int state() const {
        if (!ok()) return 0;
        ALint s = AL_INITIAL;
        alGetSourcei(id_, AL_SOURCE_STATE, &s);
        switch (s) {
        case AL_PLAYING: return 1;
        case AL_PAUSED: return 2;
        case AL_STOPPED: return 3;
        default: return 0;
        }
    }
    void set_gain(float g) { if (ok()) alSourcef(id_, AL_GAIN, std::max(0.0f, g)); }
    // OpenAL accepts only a pitch above zero, so zero and negative values become 0.01.
    void set_pitch(float p) { if (ok()) alSourcef(id_, AL_PITCH, std::max(0.01f, p)); }
    void set_looping(bool l) { if (ok()) alSourcei(id_, AL_LOOPING, l ? AL_TRUE : AL_FALSE); }
    // When true, the position is measured from the listener, so (0, 0, 0) stays at the listener
    // wherever it moves.
    void set_relative(bool r) { if (ok()) alSourcei(id_, AL_SOURCE_RELATIVE, r ? AL_TRUE : AL_FALSE); }
    void set_position(float x, float y, float z) { if (ok()) alSource3f(id_, AL_POSITION, x, y, z); }
    void set_direct_channels(bool d) {
        if (ok()) alSourcei(id_, AL_DIRECT_CHANNELS_SOFT, d ? AL_TRUE : AL_FALSE);
    }
    void set_spatialize(bool s) {
        // Without the extension the attribute would be an OpenAL error, so the call is left out
        // and the source keeps its default treatment.
        if (ok() && alIsExtensionPresent("AL_SOFT_source_spatialize"))
            alSourcei(id_, AL_SOURCE_SPATIALIZE_SOFT, s ? AL_TRUE : AL_FALSE);
    }
    void set_offset(float seconds) { if (ok()) alSourcef(id_, AL_SEC_OFFSET, std::max(0.0f, seconds)); }
    float offset() const {
        if (!ok()) return 0.0f;
        ALfloat v = 0;
        alGetSourcef(id_, AL_SEC_OFFSET, &v);
        return v;
    }

private:
    ALuint id_ = 0;
    unsigned gen_ = 0;
    // Keeps the attached buffer alive even when Python has dropped its own reference to it.
    std::shared_ptr<Buffer> buffer_;
};

// ---------------------------------------------------------------- raw calls on names

// The few plain OpenAL calls that Python code makes on sources it did not make itself (the
// client's voice sources): no effect while the device is closed.
void raw_source3f(ALuint src, int param, float a, float b, float c) {
    // The name and parameter go to OpenAL as given; a wrong one shows up only in raw_get_error.
    if (context) alSource3f(src, param, a, b, c);
}
void raw_sourcef(ALuint src, int param, float v) {
    if (context) alSourcef(src, param, v);
}
void raw_sourcei(ALuint src, int param, int v) {
    if (context) alSourcei(src, param, v);
}
int raw_get_sourcei(ALuint src, int param) {
    // Also the result when the device is closed or the query fails, so 0 alone does not prove that
    // the source has that value.
    ALint v = 0;
    if (context) alGetSourcei(src, param, &v);
    return v;
}
// Reading the error also clears it. Making a Buffer or a Source clears it too, so it has to be
// read straight after the raw call in question.
int raw_get_error() { return context ? int(alGetError()) : 0; }

// How many OpenAL sources are alive in the current context, the client's own included: every
// name from 1 to `limit` is asked with alIsSource (OpenAL Soft hands names out densely from 1).
// For the long runs that check nothing is left behind.
int live_sources(int limit) {
    // Looks at whichever context is current in the process, not at this module's `context`.
    if (!alcGetCurrentContext()) return 0;
    int n = 0;
    // The comparison adds 1 for each live name. A limit of zero or less asks about none, and
    // sources with names above the limit are not counted.
    for (ALuint id = 1; id <= ALuint(std::max(0, limit)); ++id) n += alIsSource(id) == AL_TRUE;
    return n;
}

// ---------------------------------------------------------------- archive

class Archive {
public:
    Archive(const std::string& path, const std::string& key) {
        try {
            // Opens and checks the index at once, so a wrong key or a damaged index shows here as
            // a ValueError and not at the first read.
            reader_ = std::make_unique<qlal::archive_reader>(path, key);
        } catch (const qlal::archive_error& e) {
            throw py::value_error(e.what());
        }
    }
    bool contains(const std::string& name) const { return reader_->contains(name); }
    std::vector<std::string> names() const { return reader_->names(); }
    py::bytes read(const std::string& name) {
        qlal::bytes data;
        std::string error;
        {
            // The file access and decryption run without the GIL. A failure is carried out of the
            // block as text, so that the Python exception is raised once the GIL is held again.
            py::gil_scoped_release release;
            try {
                data = reader_->read(name);
            } catch (const qlal::archive_error& e) {
                error = e.what();
            }
        }
        // A missing name and a sound that does not authenticate both arrive in Python as KeyError,
        // told apart only by the text.
        if (!error.empty()) throw py::key_error(error);
        return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
    }

private:
    std::unique_ptr<qlal::archive_reader> reader_;
};

py::bytes build(const std::vector<std::pair<std::string, py::bytes>>& files, const std::string& key) {
    std::vector<std::pair<std::string, qlal::bytes>> plain;
    plain.reserve(files.size());
    for (const auto& f : files) {
        // Python's bytes can be read only with the GIL held, so each file is copied here before
        // the sealing releases it.
        std::string s = f.second;
        plain.emplace_back(f.first, qlal::bytes(s.begin(), s.end()));
    }
    qlal::bytes out;
    std::string error;
    {
        py::gil_scoped_release release;
        try {
            out = qlal::build_archive(plain, key);
        } catch (const qlal::archive_error& e) {
            error = e.what();
        }
    }
    if (!error.empty()) throw py::value_error(error);
    return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
}

py::bytes tone(double frequency, int milliseconds, int waveform, double volume_db, int fade_in,
               int fade_out, int rate) {
    auto s = qlal::make_tone(frequency, milliseconds, waveform, volume_db, fade_in, fade_out, rate);
    // Two bytes a sample in the machine's order, the same form from_pcm takes with one channel.
    return py::bytes(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

}  // namespace

PYBIND11_MODULE(_qlal, m) {
    m.doc() = "OpenAL Soft device, buffers, sources and listener; sound files and the archive";
    m.def("open", &open_device, py::arg("device") = "", py::arg("hrtf") = true,
          "Opens the one device and context of the process with HRTF asked for; true on success");
    m.def("close", &close_device);
    m.def("is_open", &is_open);
    m.def("device_name", &device_name);
    m.def("hrtf_status", &hrtf_status, "True while the device mixes with HRTF");
    m.def("set_hrtf", &set_hrtf, py::arg("on"), "Resets the device with HRTF asked on or off");
    m.def("output_devices", &output_devices);
    m.def("efx_available", &efx_available);
    m.def("context_handle", &context_handle, "The context of this module, as a number");
    m.def("current_context", &current_context, "The process's current context, as a number");
    m.def("get_error", [] { return last_error; });
    m.def("live_sources", &live_sources, py::arg("limit") = 16384,
          "The OpenAL sources alive in the current context");
    m.def("listener_position", &listener_position);
    m.def("listener_orientation", &listener_orientation);
    m.def("listener_gain", &listener_gain);
    m.def("decode", &decode, py::arg("data"), py::arg("mono") = false,
          "A buffer holding the decoded sound file");
    m.def("buffer_from_pcm", &from_pcm, py::arg("data"), py::arg("channels"), py::arg("rate"));
    m.def("encode", &encode_pcm, py::arg("pcm"), py::arg("channels"), py::arg("rate"),
          py::arg("kind"), "A sound file (wav, ogg or opus) made of 16-bit PCM");
    m.def("tone", &tone, py::arg("frequency"), py::arg("milliseconds"), py::arg("waveform") = 1,
          py::arg("volume_db") = 0.0, py::arg("fade_in_ms") = 0, py::arg("fade_out_ms") = 0,
          py::arg("rate") = 44100, "16-bit mono PCM of a tone");
    m.def("build_archive", &build, py::arg("files"), py::arg("key"),
          "The bytes of a sound archive holding (name, data) files");
    m.def("safe_name", &qlal::safe_name, py::arg("name"));
    m.def("route_library_messages", &qlal::route_library_messages, py::arg("fd"),
          py::arg("max_lines"),
          "Sends ALSA's and JACK's own messages to the file descriptor as lines, at most "
          "max_lines of them; gives 1 for ALSA, 2 for JACK, or both, for those routed");

    // Has no constructor for Python: buffers come from decode and buffer_from_pcm. The shared_ptr
    // holder lets a Source share ownership with the Python object.
    py::class_<Buffer, std::shared_ptr<Buffer>>(m, "Buffer")
        .def_readonly("channels", &Buffer::channels)
        .def_readonly("rate", &Buffer::rate)
        .def_readonly("frames", &Buffer::frames)
        .def_property_readonly("seconds", &Buffer::seconds);

    // Python owns each source, and collecting the object closes it, which also stops its sound.
    py::class_<Source>(m, "Source")
        .def(py::init<>())
        .def_property_readonly("id", &Source::id)
        .def_property_readonly("ok", &Source::ok)
        .def("close", &Source::close)
        .def("set_buffer", &Source::set_buffer, py::arg("buffer").none(true))
        .def("play", &Source::play)
        .def("stop", &Source::stop)
        .def("pause", &Source::pause)
        .def("rewind", &Source::rewind)
        .def("state", &Source::state, "0 initial, 1 playing, 2 paused, 3 stopped")
        .def("set_gain", &Source::set_gain)
        .def("set_pitch", &Source::set_pitch)
        .def("set_looping", &Source::set_looping)
        .def("set_relative", &Source::set_relative)
        .def("set_position", &Source::set_position)
        .def("set_direct_channels", &Source::set_direct_channels)
        .def("set_spatialize", &Source::set_spatialize)
        .def("set_offset", &Source::set_offset)
        .def("offset", &Source::offset);

    py::class_<Archive>(m, "Archive")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"), py::arg("key"))
        .def("contains", &Archive::contains)
        .def("names", &Archive::names)
        .def("read", &Archive::read);

    m.def("source3f", &raw_source3f);
    m.def("sourcef", &raw_sourcef);
    m.def("sourcei", &raw_sourcei);
    m.def("get_sourcei", &raw_get_sourcei);
    m.def("al_get_error", &raw_get_error);
    // The numbers that the raw calls above take as `param`, so that Python code need not carry its
    // own copy of OpenAL's constants.
    m.attr("AL_POSITION") = int(AL_POSITION);
    m.attr("AL_VELOCITY") = int(AL_VELOCITY);
    m.attr("AL_GAIN") = int(AL_GAIN);
    m.attr("AL_PITCH") = int(AL_PITCH);
    m.attr("AL_BUFFER") = int(AL_BUFFER);
    m.attr("AL_LOOPING") = int(AL_LOOPING);
    m.attr("AL_SOURCE_RELATIVE") = int(AL_SOURCE_RELATIVE);
    m.attr("AL_SOURCE_STATE") = int(AL_SOURCE_STATE);
    m.attr("AL_PLAYING") = int(AL_PLAYING);
    m.attr("AL_DIRECT_CHANNELS_SOFT") = int(AL_DIRECT_CHANNELS_SOFT);
}
