// Where the audio libraries' own messages go.
//
// ALSA and JACK print what they find while they probe for devices (dozens of "ALSA lib ..."
// lines and JACK's "cannot connect to server" when no card or JACK server is there) on
// standard error, which is the terminal a braille or screen-reader user reads. Both let a
// program set the function that receives those messages: snd_lib_error_set_handler and
// jack_set_error_function / jack_set_info_function. The handlers installed here write each
// message as one line to a file descriptor the caller gives (the client's log), up to a number
// of lines per process, and then one line saying that the rest is not logged.
//
// The libraries are reached through dlopen, so that neither is a build dependency and a system
// without one simply has nothing to route. A library is opened once and never closed: its
// handler must stay in place for the life of the process. The handlers run on whatever thread
// the library reports from (OpenAL's and PortAudio's own threads among them), and write their
// lines as ../library_log.hpp does: no Python, no lock, one write() of a whole line.
#include "library_messages.hpp"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../library_log.hpp"

namespace qlal {

namespace {

qlnative::LibraryLog library_log("further messages of the audio libraries are not logged");

// ALSA's handler: (file, line, function, error, format, ...); the error is a negative errno.
extern "C" void alsa_message(const char* file, int line, const char* function, int err,
                             const char* fmt, ...) {
    char message[640] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(message, sizeof message, fmt, ap);
        va_end(ap);
    }
    char reason[128] = "";
    if (err != 0) {
        char buf[96] = "";
        // GNU strerror_r gives its text as the result, which need not be `buf`.
        const char* e = strerror_r(err < 0 ? -err : err, buf, sizeof buf);
        std::snprintf(reason, sizeof reason, ": %s", e ? e : "");
    }
    char text[900];
    std::snprintf(text, sizeof text, "%s:%d:(%s) %s%s", file ? file : "?", line,
                  function ? function : "?", message, reason);
    library_log.write_line("ALSA lib", text);
}

extern "C" void jack_message(const char* text) {
    library_log.write_line("JACK", text ? text : "");
}

using alsa_handler_t = void (*)(const char*, int, const char*, int, const char*, ...);
using alsa_set_t = int (*)(alsa_handler_t);
using jack_handler_t = void (*)(const char*);
using jack_set_t = void (*)(jack_handler_t);

void* open_library(const char* const* names) {
    for (const char* const* n = names; *n; ++n) {
        if (void* h = dlopen(*n, RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return nullptr;
}

}  // namespace

int route_library_messages(int fd, long max_lines) {
    library_log.route(fd, max_lines);
    int routed = 0;
    static const char* const alsa_names[] = {"libasound.so.2", nullptr};
    static const char* const jack_names[] = {"libjack.so.0", nullptr};
    static void* alsa = open_library(alsa_names);
    static void* jack = open_library(jack_names);
    if (alsa) {
        if (auto set = reinterpret_cast<alsa_set_t>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            if (set(&alsa_message) == 0) routed |= routed_alsa;
        }
    }
    if (jack) {
        auto set_error = reinterpret_cast<jack_set_t>(dlsym(jack, "jack_set_error_function"));
        auto set_info = reinterpret_cast<jack_set_t>(dlsym(jack, "jack_set_info_function"));
        if (set_error) set_error(&jack_message);
        if (set_info) set_info(&jack_message);
        if (set_error || set_info) routed |= routed_jack;
    }
    return routed;
}

}  // namespace qlal
