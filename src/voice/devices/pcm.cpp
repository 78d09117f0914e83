/*
 * Computes PCM block sizes without letting a multiplication wrap, and fills fixed-length device
 * buffers from audio of any length.
 */
#include "voice/devices/pcm.hpp"

#include <cstring>
#include <limits>

namespace voice {

std::optional<std::size_t> pcm_bytes(long long frames, long long channels, long long sample_bytes) {
    if (frames < 0 || channels <= 0 || sample_bytes <= 0) return std::nullopt;
    // Keep every block well inside what a Python bytes object and a signed size can hold.
    constexpr unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max()) / 2;
    unsigned long long f = static_cast<unsigned long long>(frames);
    unsigned long long per_frame = static_cast<unsigned long long>(channels);
    unsigned long long sb = static_cast<unsigned long long>(sample_bytes);
    // Dividing first shows whether the product would fit. Two channels of 2 bytes give 4 bytes a
    // frame, so 480 frames come to 1920.
    if (per_frame > limit / sb) return std::nullopt;
    per_frame *= sb;
    if (f != 0 && f > limit / per_frame) return std::nullopt;
    unsigned long long total = f * per_frame;
    if (total > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return static_cast<std::size_t>(total);
}

std::size_t fill_output(void* dst, std::size_t dst_len, const void* src, std::size_t src_len) {
    std::size_t n = src_len < dst_len ? src_len : dst_len;
    // Skipping an empty copy lets the source be null when its length is 0.
    if (n != 0) std::memcpy(dst, src, n);
    // With 100 bytes supplied for 160, the last 60 are zeroed.
    if (n < dst_len) std::memset(static_cast<unsigned char*>(dst) + n, 0, dst_len - n);
    return n;
}

}  // namespace voice
