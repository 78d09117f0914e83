/*
 * Checks the byte count worked out for a block of PCM samples, with its refusals, and the filling
 * of an output buffer from a source that may be longer, shorter or absent.
 */
#include "voice/devices/pcm.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

TEST(PcmBytes, SizesOfBlocks) {
    struct Case {
        long long frames, channels, sample_bytes;
        std::optional<std::size_t> want;
    };
    // A zero frame count gives 0 bytes, while a zero channel count or sample size gives no value.
    // In the LLONG_MAX / 4 row the product with 3 still fits and only the further factor 4
    // overflows, so checking the first multiplication alone would not do.
    const Case cases[] = {
        {1920, 1, 2, 3840},          // one 40 ms mono frame at 48 kHz
        {960, 2, 2, 3840},
        {0, 1, 2, 0},                // an empty block is fine
        {-1, 1, 2, std::nullopt},
        {10, 0, 2, std::nullopt},
        {10, 1, 0, std::nullopt},
        {10, -2, 2, std::nullopt},
        {LLONG_MAX, 1, 2, std::nullopt},
        {LLONG_MAX / 4, 3, 4, std::nullopt},
        {1, LLONG_MAX, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voice::pcm_bytes(c.frames, c.channels, c.sample_bytes), c.want)
            << c.frames << " " << c.channels << " " << c.sample_bytes;
    }
}

TEST(FillOutput, CopiesAndPadsWithSilence) {
    const std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6};

    // The 0xAA filler differs from silence, so a padding byte left unwritten would show.
    std::vector<std::uint8_t> shorter(4, 0xAA);
    EXPECT_EQ(voice::fill_output(shorter.data(), shorter.size(), src.data(), src.size()), 4u);
    EXPECT_EQ(shorter, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    std::vector<std::uint8_t> longer(9, 0xAA);
    // The result counts the bytes copied, 6 of 9, not the padding.
    EXPECT_EQ(voice::fill_output(longer.data(), longer.size(), src.data(), src.size()), 6u);
    EXPECT_EQ(longer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 0}));

    std::vector<std::uint8_t> none(3, 0xAA);
    EXPECT_EQ(voice::fill_output(none.data(), none.size(), nullptr, 0), 0u);
    EXPECT_EQ(none, (std::vector<std::uint8_t>{0, 0, 0}));
}

}  // namespace
