#include "voice/media/media_player.hpp"

#include <dlfcn.h>
#include <vlc/vlc.h>

#include <mutex>
#include <type_traits>
#include <sstream>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace voice {

namespace py = pybind11;

namespace {

// The options of the libVLC instance, from the configuration.
std::vector<std::string> media_options() {
    std::string text = "--no-video";
    try {
        text = host::setting("media_options").value_or(text);
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
    std::vector<std::string> options;
    std::istringstream in(text);
    for (std::string word; in >> word;) options.push_back(word);
    return options;
}

// The calls of libVLC this player makes. The library (and the media framework under it) is
// loaded by the first player, not by every start of the client.
struct Vlc {
    decltype(&libvlc_new) make_instance;
    decltype(&libvlc_media_new_location) media_new_location;
    decltype(&libvlc_media_add_option) media_add_option;
    decltype(&libvlc_media_player_new_from_media) player_new_from_media;
    decltype(&libvlc_media_release) media_release;
    decltype(&libvlc_media_player_play) play;
    decltype(&libvlc_media_player_pause) pause;
    decltype(&libvlc_media_player_stop) stop;
    decltype(&libvlc_media_player_set_time) set_time;
    decltype(&libvlc_media_player_get_time) get_time;
    decltype(&libvlc_media_player_is_playing) is_playing;
    decltype(&libvlc_media_player_event_manager) event_manager;
    decltype(&libvlc_event_attach) event_attach;
    decltype(&libvlc_event_detach) event_detach;
    decltype(&libvlc_media_player_release) player_release;
};

// Loaded once; null when the library or one of its calls is not there (no player can then be
// made, as when the library cannot start). Without the GIL, under the instance's lock.
const Vlc* load_vlc() {
    void* lib = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;   // kept loaded for the life of the process, as the instance
    auto* api = new Vlc();
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        ok = ok && fn != nullptr;
    };
    get(api->make_instance, "libvlc_new");
    get(api->media_new_location, "libvlc_media_new_location");
    get(api->media_add_option, "libvlc_media_add_option");
    get(api->player_new_from_media, "libvlc_media_player_new_from_media");
    get(api->media_release, "libvlc_media_release");
    get(api->play, "libvlc_media_player_play");
    get(api->pause, "libvlc_media_player_pause");
    get(api->stop, "libvlc_media_player_stop");
    get(api->set_time, "libvlc_media_player_set_time");
    get(api->get_time, "libvlc_media_player_get_time");
    get(api->is_playing, "libvlc_media_player_is_playing");
    get(api->event_manager, "libvlc_media_player_event_manager");
    get(api->event_attach, "libvlc_event_attach");
    get(api->event_detach, "libvlc_event_detach");
    get(api->player_release, "libvlc_media_player_release");
    if (ok) return api;
    delete api;
    return nullptr;
}

// Set once the instance below was made; every player is made after it, so its calls find it.
const Vlc* api = nullptr;

// The process's libVLC instance, made at the first player and kept for the life of the process.
// Called with the GIL held; the making runs without it, under a lock of its own.
libvlc_instance_t* vlc() {
    static std::mutex mutex;
    static libvlc_instance_t* instance = nullptr;
    static bool tried = false;
    const std::vector<std::string> options = media_options();
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> hold(mutex);
    if (!tried) {
        tried = true;
        if (const Vlc* loaded = load_vlc()) {
            std::vector<const char*> argv;
            for (const std::string& o : options) argv.push_back(o.c_str());
            instance = loaded->make_instance(static_cast<int>(argv.size()), argv.data());
            if (instance) api = loaded;
        }
    }
    return instance;
}

class MediaPlayer {
public:
    MediaPlayer(const std::string& address, long long start_ms) {
        libvlc_instance_t* inst = vlc();
        if (!inst) throw std::runtime_error("the media library could not be started");
        py::gil_scoped_release nogil;
        libvlc_media_t* media = api->media_new_location(inst, address.c_str());
        if (!media) throw std::runtime_error("the media could not be opened");
        if (start_ms > 0) {
            const std::string option = ":start-time=" + std::to_string(start_ms / 1000.0);
            api->media_add_option(media, option.c_str());
        }
        mp_ = api->player_new_from_media(media);
        api->media_release(media);
        if (!mp_) throw std::runtime_error("the media player could not be made");
    }
    ~MediaPlayer() {
        // The host may let the object go without release(): the player is freed then, without
        // the GIL, so that libVLC's event thread can finish a call back first.
        py::gil_scoped_release nogil;
        close();
    }
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    int play() { return with_player([](libvlc_media_player_t* mp) { return api->play(mp); }); }
    void pause() {
        with_player([](libvlc_media_player_t* mp) { api->pause(mp); return 0; });
    }
    void stop() {
        with_player([](libvlc_media_player_t* mp) { api->stop(mp); return 0; });
    }
    void set_time(long long ms) {
        with_player([ms](libvlc_media_player_t* mp) {
            api->set_time(mp, static_cast<libvlc_time_t>(ms));
            return 0;
        });
    }
    long long get_time() {
        long long t = -1;
        with_player([&t](libvlc_media_player_t* mp) {
            t = api->get_time(mp);
            return 0;
        });
        return t;
    }
    bool is_playing() {
        bool on = false;
        with_player([&on](libvlc_media_player_t* mp) {
            on = api->is_playing(mp) != 0;
            return 0;
        });
        return on;
    }
    void release() {
        py::gil_scoped_release nogil;
        close();
    }
    // Calls `callback` (without arguments) when the media has ended. The callback is kept under
    // the GIL (libVLC's event thread reads it under the GIL); the attachment under the player's
    // lock, taken without the GIL, as every other use of the player.
    void on_end(py::object callback) {
        on_end_ = std::move(callback);
        with_player([this](libvlc_media_player_t* mp) {
            if (!attached_) {
                api->event_attach(api->event_manager(mp),
                                    libvlc_MediaPlayerEndReached, &MediaPlayer::ended, this);
                attached_ = true;
            }
            return 0;
        });
    }

private:
    // Runs `f` on the player with the GIL given up; nothing after release().
    template <class F>
    int with_player(F f) {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> hold(mutex_);
        if (!mp_) return -1;
        return f(mp_);
    }

    void close() {   // without the GIL
        libvlc_media_player_t* mp = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            mp = mp_;
            mp_ = nullptr;
            if (mp && attached_) {
                api->event_detach(api->event_manager(mp),
                                    libvlc_MediaPlayerEndReached, &MediaPlayer::ended, this);
                attached_ = false;
            }
        }
        if (mp) {
            api->stop(mp);
            api->player_release(mp);
        }
        py::gil_scoped_acquire gil;
        on_end_ = py::object();
    }

    static void ended(const libvlc_event_t*, void* self) {
        auto* me = static_cast<MediaPlayer*>(self);
        py::gil_scoped_acquire gil;
        py::object cb = me->on_end_;
        if (!cb) return;
        try {
            cb();
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("quorland media end");
        }
    }

    std::mutex mutex_;
    libvlc_media_player_t* mp_ = nullptr;
    bool attached_ = false;
    py::object on_end_;
};

std::mutex slot_mutex;           // guards the swap of g.media_player and the generation
std::uint64_t slot_generation = 0;

void define_media_player(host::Namespace& ns) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        py::class_<MediaPlayer>(ns.module(), "MediaPlayer",
                                "A media player of the video audio (libVLC).")
            .def(py::init<const std::string&, long long>(), py::arg("address"),
                 py::arg("start_ms") = 0)
            .def("play", &MediaPlayer::play)
            .def("pause", &MediaPlayer::pause)
            .def("stop", &MediaPlayer::stop)
            .def("release", &MediaPlayer::release)
            .def("set_time", &MediaPlayer::set_time, py::arg("ms"))
            .def("get_time", &MediaPlayer::get_time)
            .def("is_playing", &MediaPlayer::is_playing)
            .def("on_end", &MediaPlayer::on_end, py::arg("callback"));
    }
    host::define(ns, "stop_video", &stop_media_player);
}

}  // namespace

std::uint64_t begin_media_switch() {
    std::lock_guard<std::mutex> hold(slot_mutex);
    return ++slot_generation;
}

bool is_current(std::uint64_t generation) {
    std::lock_guard<std::mutex> hold(slot_mutex);
    return generation == slot_generation;
}

// The swaps below make no call that could run host code while the lock is held (a reference to
// the old player is kept, so setting the field frees nothing), so the lock is never held while
// waiting for the GIL.
std::optional<py::object> take_media(std::uint64_t generation) {
    std::lock_guard<std::mutex> hold(slot_mutex);
    if (generation != slot_generation) return std::nullopt;
    py::object old = host::gattr("media_player");
    host::gset("media_player", py::none());
    return old;
}

bool store_media(std::uint64_t generation, py::object player, bool first_entry) {
    py::object old;
    std::lock_guard<std::mutex> hold(slot_mutex);
    if (generation != slot_generation) return false;
    old = host::gattr("media_player");
    host::gset("media_player", std::move(player));
    if (first_entry) host::gset("video_index", py::int_(0));
    return true;
}

void drop_player(py::object player) {
    if (player.is_none()) return;
    for (const char* op : {"stop", "release"}) {
        try {
            player.attr(op)();
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
        }
    }
}

void stop_media_player() {
    const auto old = take_media(begin_media_switch());
    if (old) drop_player(*old);
}

QL_AT_LOAD_STEP(20, 230, &define_media_player);

}  // namespace voice
