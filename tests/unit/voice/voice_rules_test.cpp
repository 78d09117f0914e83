/*
 * Covers the small rules behind voice chat settings: frame lengths, which microphones a menu
 * lists, how output names are spoken, how device names are stored as text, and when a zone effect
 * is made or released. Each rule is called with plain values and judged by its result, so no sound
 * device is needed. The storing of names is checked in both directions, since reading back must
 * undo it.
 */
#include "voice/chat/voice_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Forty milliseconds is rate * 40 / 1000 samples, so 48000 gives 1920. Rates outside the five that
// Opus codes give no value, even 96000, which would divide evenly.
TEST(VoiceFrames, FortyMillisecondsAtEveryOpusRate) {
    const struct {
        long long rate;
        std::optional<int> samples;
    } cases[] = {
        {48000, 1920}, {24000, 960}, {16000, 640}, {12000, 480}, {8000, 320},
        {44100, std::nullopt}, {0, std::nullopt}, {-48000, std::nullopt}, {96000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(voice::frame_samples(c.rate), c.samples) << c.rate;
}

// The filter works by exclusion: an empty name matches no excluded text and is listed. The names
// are passed in already lowered. A good name is not enough, since the device also needs an input
// channel and host API 0.
TEST(MicrophoneMenu, FilterAsTheMenuApplies) {
    const struct {
        const char* lowered;
        long long channels, host_api;
        bool listed;
    } cases[] = {
        {"usb microphone (usb audio)", 2, 0, true},
        {"line in (usb audio)", 2, 0, false},
        {"stereo mix (high definition audio)", 2, 0, false},
        {"cable output (vb-audio virtual cable)", 2, 0, false},
        {"headset microwave", 1, 0, false},          // "wave" inside a longer word
        {"sauxophone", 1, 0, false},                  // "aux" inside a longer word
        {"stereo microphone", 1, 0, true},           // only "stereo mix" is excluded
        {"default", 1, 0, false},
        {"usb microphone", 0, 0, false},              // no input channels
        {"usb microphone", 1, 1, false},              // not the first host API
        {"", 1, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voice::microphone_listed(c.lowered, c.channels, c.host_api), c.listed)
            << c.lowered;
    }
}

// The text is removed together with its trailing blank and at each occurrence, so the words around
// it stay separated by one blank. A name that breaks off before the full text is left whole.
TEST(OutputMenu, PrefixRemovedWhereverItStands) {
    EXPECT_EQ(voice::output_device_spoken("openal soft on speakers (usb audio)"),
              "speakers (usb audio)");
    EXPECT_EQ(voice::output_device_spoken("openal soft on "), "");
    EXPECT_EQ(voice::output_device_spoken("hdmi openal soft on x openal soft on y"), "hdmi x y");
    EXPECT_EQ(voice::output_device_spoken("openal soft o"), "openal soft o");
}

TEST(StoredDeviceName, AnyBytesComeBackUnchanged) {
    // "%41" is here because the percent sign is itself the escape mark: it must be stored as
    // "%2541", or reading back would turn it into "A". The explicit length keeps the bytes after
    // the embedded zero.
    const std::string names[] = {
        "Microphone (USB Audio)", "50% \"loud\"", std::string("caf\xc3\xa9 mic"),
        std::string("bad \xff\xfe bytes"), std::string("nul\0in", 6), "", "%41",
    };
    for (const std::string& raw : names) {
        const std::string stored = voice::stored_device_name(raw);
        for (unsigned char c : stored) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << stored;
        EXPECT_EQ(voice::device_name_from_store(stored), raw) << stored;
    }
    EXPECT_EQ(voice::stored_device_name("Mic (USB)"), "Mic (USB)");
    EXPECT_EQ(voice::stored_device_name("a%\xff"), "a%25%FF");
    // An escape needs two hexadecimal digits after its percent sign. A cut or malformed one
    // refuses the whole name, so "ab%z0" does not come back as "ab".
    for (const char* broken : {"%", "%4", "%G1", "ab%z0"}) {
        EXPECT_EQ(voice::device_name_from_store(broken), std::nullopt) << broken;
    }
}

TEST(ZoneEffect, MakesReleasesOrKeeps) {
    struct Case {
        bool region, slot, effect, flag;
        voice::EffectAction want;
    };
    // Making needs the region with both slot and effect absent; releasing needs the region gone
    // with slot, effect and flag all set. The other combinations listed leave things as they are,
    // so an effect is neither replaced nor released on behalf of another kind.
    const Case cases[] = {
        {true, false, false, false, voice::EffectAction::Make},
        {true, true, true, true, voice::EffectAction::Keep},      // same kind: unchanged
        {true, true, true, false, voice::EffectAction::Keep},     // another kind holds the slot
        {false, true, true, true, voice::EffectAction::Release},
        {false, true, true, false, voice::EffectAction::Keep},    // another kind's effect stays
        {false, false, false, false, voice::EffectAction::Keep},
        {true, true, false, false, voice::EffectAction::Keep},    // half made: neither rule applies
        {false, true, false, true, voice::EffectAction::Keep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voice::effect_action(c.region, c.slot, c.effect, c.flag), c.want)
            << c.region << c.slot << c.effect << c.flag;
    }
}

}  // namespace
