#include "voice/devices/opus_frames.hpp"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <string>
#include <vector>

#include "voice/chat/voice_rules.hpp"

namespace {

// One packet of a 440 Hz tone, `samples` long, coded at `rate`.
std::string tone_packet(int rate, int samples) {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &err);
    EXPECT_EQ(err, OPUS_OK);
    std::vector<opus_int16> pcm(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        pcm[static_cast<std::size_t>(i)] =
            static_cast<opus_int16>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    }
    unsigned char out[4000];
    const int n = opus_encode(enc, pcm.data(), samples, out, sizeof out);
    opus_encoder_destroy(enc);
    EXPECT_GT(n, 0);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n > 0 ? n : 0));
}

TEST(VoicePackets, TheNameBeforeTheFirstBlankAndTheVoiceAfterIt) {
    const struct {
        std::string packet;
        bool read;
        std::string name, voice;
    } cases[] = {
        {"ann \x01\x02", true, "ann", "\x01\x02"},
        {"ann  x", true, "ann", " x"},          // the voice may begin with a blank
        {" x", true, "", "x"},                  // an empty name is the host's to refuse
        {std::string("a\0b \0", 5), true, std::string("a\0b", 3), std::string(1, '\0')},
        {"ann ", false, "", ""},                // no voice after the blank
        {"ann", false, "", ""},                 // no blank
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto p = voice::read_voice_packet(c.packet);
        ASSERT_EQ(p.has_value(), c.read) << c.packet;
        if (!p) continue;
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->voice, c.voice);
    }
}

TEST(VoiceDecoding, OnePacketAtMostFortyMillisecondsAtFortyEightKilohertz) {
    int err = 0;
    auto at48 = voice::NativeDecoder::make(48000, 1, err);
    ASSERT_TRUE(at48);
    auto at16 = voice::NativeDecoder::make(16000, 1, err);
    ASSERT_TRUE(at16);
    EXPECT_EQ(voice::decode_frame(*at48, tone_packet(48000, 1920)).size(), 1920u);
    EXPECT_EQ(voice::decode_frame(*at16, tone_packet(16000, 640)).size(), 640u);
    // A packet made at another rate decodes at the decoder's own.
    EXPECT_EQ(voice::decode_frame(*at16, tone_packet(48000, 1920)).size(), 640u);
    // 60 ms at 48 kHz is more than a frame holds: left out, as an empty or a damaged packet.
    EXPECT_TRUE(voice::decode_frame(*at48, tone_packet(48000, 2880)).empty());
    EXPECT_TRUE(voice::decode_frame(*at48, "").empty());
    EXPECT_TRUE(voice::decode_frame(*at48, std::string(1, '\x03')).empty());   // code 3, cut
    // The decoder goes on after a refused packet.
    EXPECT_EQ(voice::decode_frame(*at48, tone_packet(48000, 1920)).size(), 1920u);
    // libopus's own refusals: a rate it does not code, a channel count it has no layout for.
    EXPECT_FALSE(voice::NativeDecoder::make(44100, 1, err));
    EXPECT_EQ(err, OPUS_BAD_ARG);
    EXPECT_FALSE(voice::NativeDecoder::make(48000, 3, err));
}

}  // namespace
