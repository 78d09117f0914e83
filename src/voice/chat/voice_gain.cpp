#include "voice/chat/voice_gain.hpp"

#include <cmath>
#include <cstring>

namespace voice {

namespace {

// The gain in double precision, each product in single precision, as the sender and every peer
// compute it; the fraction dropped, the result clipped to the 16-bit range.
struct Gain {
    explicit Gain(double factor)
        : gain(static_cast<float>(std::isnan(factor) ? 0.0 : 3.0 * factor)) {}
    std::int16_t operator()(std::int16_t sample) const {
        float v = std::trunc(static_cast<float>(sample) * gain);
        if (std::isnan(v)) v = 0.0f;   // an infinite gain on a silent sample
        if (v < -32768.0f) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        return static_cast<std::int16_t>(v);
    }
    float gain;
};

}  // namespace

void amplify_samples(std::int16_t* samples, std::size_t count, double factor) {
    const Gain g(factor);
    for (std::size_t i = 0; i < count; ++i) samples[i] = g(samples[i]);
}

std::string amplify_pcm16(std::string_view pcm, double factor) {
    std::string out(pcm);
    const Gain g(factor);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(out[i]);
        const auto hi = static_cast<unsigned char>(out[i + 1]);
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        const auto s = static_cast<std::uint16_t>(g(sample));
        out[i] = static_cast<char>(s & 0xff);
        out[i + 1] = static_cast<char>(s >> 8);
    }
    return out;
}

}  // namespace voice
