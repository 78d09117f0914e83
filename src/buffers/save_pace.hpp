// How much of a message a buffer keeps, and how often the buffers are saved.
//
// A server decides how long its messages are and how fast they come. A stored message is at
// most `kItemBytes` of UTF-8 (the rest is cut at a character's boundary), and "buffers.dat",
// which holds every buffer whole, is written at most once per `SavePace` gap while messages
// arrive: the first change after a quiet gap is written at once, later ones wait until the gap
// since that write has passed (or until the client leaves the game, resets or ends, which
// write what waits at once).
#pragma once

#include <chrono>
#include <cstddef>

namespace buffers {

inline constexpr std::size_t kItemBytes = 64 * 1024;

// Bytes of one code point in UTF-8 (a lone surrogate counts as the three it is written in).
constexpr std::size_t utf8_size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// How many of the first `length` code points fit into `max_bytes` of UTF-8; `at(i)` gives
// the i-th code point. Reads no further than the code points it keeps, and one more.
template <class At>
std::size_t utf8_prefix(std::size_t length, std::size_t max_bytes, At at) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < length; ++i) {
        bytes += utf8_size(static_cast<char32_t>(at(i)));
        if (bytes > max_bytes) return i;
    }
    return length;
}

class SavePace {
public:
    using Clock = std::chrono::steady_clock;

    explicit SavePace(Clock::duration gap) : gap_(gap) {}

    // Something to save has changed.
    void changed() { pending_ = true; }
    bool pending() const { return pending_; }
    // A change waits and the gap since the last write has passed (or nothing was written yet).
    bool due(Clock::time_point now) const {
        return pending_ && (!written_once_ || now - last_ >= gap_);
    }
    // The buffers were written (or found unsaveable) at `now`: nothing waits any more.
    void written(Clock::time_point now) {
        pending_ = false;
        written_once_ = true;
        last_ = now;
    }

private:
    Clock::duration gap_;
    Clock::time_point last_{};
    bool written_once_ = false;
    bool pending_ = false;
};

}  // namespace buffers
