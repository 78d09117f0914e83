/*
 * Checks the amplifying of 16-bit samples held as bytes in a string, where the gain is three times
 * the factor given.
 */
#include "voice/chat/voice_gain.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Packs each sample low byte first. The unsigned cast makes the shift work on the bit pattern:
// -100 is 0xff9c and becomes 9c ff.
std::string pcm(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(AmplifyPcm16, ThreeTimesTheFactorClipped) {
    struct Case {
        double factor;
        std::vector<std::int16_t> in, want;
    };
    // With factor 2.0 the gain is 6, so 5462 gives 32772 and is clipped to 32767. A NaN product
    // must become 0, which also covers infinity times a zero sample.
    const Case cases[] = {
        {0.5, {100, -100, 0}, {150, -150, 0}},
        {0.5, {5, -5}, {7, -7}},                   // the fraction dropped, not rounded
        // Each product in single precision: 10 x 2.1f is 21 where a double product gives 20.
        {0.7, {10, -10}, {21, -21}},
        {0.37, {100}, {111}},
        {1.0, {100, 20000, -20000}, {300, 32767, -32768}},
        {0.0, {12345, -32768}, {0, 0}},
        {2.0, {-16384, 5462}, {-32768, 32767}},
        {std::numeric_limits<double>::quiet_NaN(), {500}, {0}},
        {std::numeric_limits<double>::infinity(), {1, 0, -1}, {32767, 0, -32768}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voice::amplify_pcm16(pcm(c.in), c.factor), pcm(c.want)) << c.factor;
    }
}

// A lone last byte is no whole sample, so it passes through without gain.
TEST(AmplifyPcm16, OddTrailingByteKept) {
    EXPECT_EQ(voice::amplify_pcm16(pcm({10}) + "x", 1.0), pcm({30}) + "x");
    EXPECT_EQ(voice::amplify_pcm16("", 1.0), "");
}

}  // namespace
