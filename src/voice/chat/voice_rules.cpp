/*
 * Stateless rules over numbers and text: each answer depends on the arguments alone, so calls need
 * no order. The zone-effect pass in tend_voices reads a player's fields and lets effect_action
 * choose the step. stored_device_name and device_name_from_store form a pair, the second undoing
 * the escapes the first wrote.
 */
#include "voice/chat/voice_rules.hpp"

#include <array>

#include "protocol/message_text.hpp"

namespace voice {

bool opus_rate(long long rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

std::optional<int> frame_samples(long long rate) {
    if (!opus_rate(rate)) return std::nullopt;
    // Multiplying comes first: 8000 * 40 / 1000 is 320, while 40 / 1000 in integers would be 0.
    return static_cast<int>(rate * kFrameMs / 1000);
}

std::optional<VoicePacket> read_voice_packet(std::string_view packet) {
    const std::size_t blank = packet.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= packet.size()) return std::nullopt;
    // Both views point into the caller's bytes, which must outlive them. Later blanks stay in the
    // voice, since Opus data may hold the byte 0x20.
    return VoicePacket{packet.substr(0, blank), packet.substr(blank + 1)};
}

namespace {

// Tried in this order; the first hit ends the test. (A capitalised "Stereo" would never match a
// lower-cased name, so it is not among them.)
constexpr std::array<std::string_view, 13> kExcluded = {
    "virtual", "loopback", "line",    "stereo mix", "vb-audio", "voice mod", "cable",
    "wavetable", "aux",    "monitor", "digital",    "wave",     "default",
};

constexpr std::string_view kOutputPrefix = "openal soft on ";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool excluded_microphone(std::string_view lowered_name) {
    for (std::string_view word : kExcluded) {
        // A hit inside a longer word counts too: "airline headset" is excluded through "line".
        if (lowered_name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool microphone_listed(std::string_view lowered_name, long long max_input_channels,
                       long long host_api) {
    return !excluded_microphone(lowered_name) && max_input_channels > 0 && host_api == 0;
}

std::string output_device_spoken(std::string_view lowered_name) {
    return protocol::replace_every(lowered_name, kOutputPrefix, "");
}

std::string stored_device_name(std::string_view raw) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (char ch : raw) {
        // Where char is signed, byte 0xE9 would be negative and index before kHex; unsigned, it
        // gives "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::optional<std::string> device_name_from_store(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must exist: "%4" has size 2, so at i = 0 it is refused before stored[2] is
        // read.
        if (i + 2 >= stored.size()) return std::nullopt;
        const int hi = hex_value(stored[i + 1]);
        const int lo = hex_value(stored[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

EffectAction effect_action(bool region_found, bool has_slot, bool has_effect, bool kind_flag) {
    if (region_found && !has_slot && !has_effect) return EffectAction::Make;
    // The three kinds share one slot and one effect field, so the flag tells whose effect it is.
    // Without it, a kind whose region is absent would release another kind's effect.
    if (!region_found && has_slot && has_effect && kind_flag) return EffectAction::Release;
    return EffectAction::Keep;
}

}  // namespace voice
