// A library's own messages as lines of the client's log, for the native helpers that route what
// a library would print on the terminal (ALSA and JACK in _qlal, libwayland-client in _qlsdl).
//
// Each message becomes one line, "<date> <time> <source>: <text>", written to a file descriptor
// the caller gives (the client's log, opened for appending), up to a number of lines per
// process and then one closing line saying the rest is not logged. A library reports from
// whatever thread it runs on, so a line is written with no Python, no lock and one write() of
// the whole line, which O_APPEND keeps from interleaving with other writers.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>

namespace qlnative {

class LibraryLog {
public:
    // `closing`: the last line's text, once the lines allowed are written.
    constexpr explicit LibraryLog(const char* closing) : closing_(closing) {}

    // From now on lines go to `fd` (-1 drops them), at most `max_lines` of them; may be called
    // again, and the count starts afresh.
    void route(int fd, long max_lines) {
        fd_.store(fd);
        left_.store(max_lines < 0 ? 0 : max_lines);
    }

    void write_line(const char* source, const char* text) {
        const int fd = fd_.load();
        if (fd < 0) return;
        const long left = left_.fetch_sub(1);
        if (left < 0) return;
        if (left == 0) text = closing_;
        char stamp[32] = "";
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        char line[1024];
        const int n = std::snprintf(line, sizeof line, "%s %s: %s", stamp, source, text);
        if (n < 0) return;
        std::size_t len = std::min(static_cast<std::size_t>(n), sizeof line - 2);
        // One line each: a message that ends in a line feed (JACK's and Wayland's do) keeps one.
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
        line[len++] = '\n';
        ssize_t rc;
        do {
            rc = ::write(fd, line, len);
        } while (rc < 0 && errno == EINTR);
    }

private:
    const char* closing_;
    std::atomic<int> fd_{-1};
    std::atomic<long> left_{0};
};

}  // namespace qlnative
