#include "voice/voice_gain.hpp"

#include <cmath>
#include <cstdint>

namespace voice {

std::string amplify_pcm16(std::string_view pcm, double factor) {
    std::string out(pcm);
    // The gain in double precision, each product in single precision, as the sender and every
    // peer compute it.
    const double gain = std::isnan(factor) ? 0.0 : 3.0 * factor;
    const float fgain = static_cast<float>(gain);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(out[i]);
        const auto hi = static_cast<unsigned char>(out[i + 1]);
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        float v = std::trunc(static_cast<float>(sample) * fgain);
        if (std::isnan(v)) v = 0.0f;   // an infinite gain on a silent sample
        if (v < -32768.0f) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        out[i] = static_cast<char>(s & 0xff);
        out[i + 1] = static_cast<char>(s >> 8);
    }
    return out;
}

}  // namespace voice
