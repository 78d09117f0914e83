// Sizes and copies of interleaved PCM blocks, shared by the audio streams and the Opus coders.
#pragma once

#include <cstddef>
#include <optional>

namespace voice {

// Bytes of `frames` sample frames of `channels` channels at `sample_bytes` bytes a sample, or
// nothing when an argument is negative or zero where it must not be, or the size overflows.
// Zero frames are allowed and give zero bytes.
std::optional<std::size_t> pcm_bytes(long long frames, long long channels, long long sample_bytes);

// Fills a device buffer of `dst_len` bytes from `src_len` bytes of supplied audio: as much as fits
// is copied, and whatever the supplied audio does not cover is silence (zero bytes).
// Returns the number of bytes copied.
std::size_t fill_output(void* dst, std::size_t dst_len, const void* src, std::size_t src_len);

}  // namespace voice
