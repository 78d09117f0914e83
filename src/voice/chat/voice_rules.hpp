// The plain rules of voice chat: frame sizes, the bounds of the voice queues, which microphones
// the input menu lists, how the output menu speaks a device, how a device name is kept in the
// settings without loss, and the zone effect of a voice.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace voice {

// Every voice frame is 40 ms, whatever the rate of the stream it was read from, so that any
// peer's decoder (room for 40 ms at 48 kHz) takes every packet.
inline constexpr int kFrameMs = 40;

// The rates an Opus encoder is made for; each holds a whole number of samples in 40 ms.
bool opus_rate(long long rate);

// The samples of one 40 ms frame at `rate` (1920 at 48000 Hz, 640 at 16000 Hz); no value for a
// rate that Opus does not code.
std::optional<int> frame_samples(long long rate);

// Packets that make a batch of received voice playable.
inline constexpr std::size_t kBatchPackets = 20;
// The most packets (10 s of speech) a speaker's queue keeps; beyond it the oldest are dropped.
inline constexpr std::size_t kQueuePackets = 250;
// The most decoded frames (10 s) the first kind of voice chat keeps waiting for the output.
inline constexpr std::size_t kFirstKindFrames = 250;

// A voice packet of channel 8 as the server relays it: the speaker's name, a blank, and one
// Opus packet of that speaker's voice.
struct VoicePacket {
    std::string_view name;
    std::string_view voice;
};

// The name before the first blank and the voice after it; no value for a packet without a
// blank or without voice after it. (Whether the name is UTF-8 is for the host's decoder to say.)
std::optional<VoicePacket> read_voice_packet(std::string_view packet);

// The texts that keep a device out of the microphone menu when one of them occurs in its
// lower-cased name (virtual, loop-back, mixer and similar devices).
bool excluded_microphone(std::string_view lowered_name);

// Whether the microphone menu lists a device: no excluded text in its lower-cased name, input
// channels, and the first host API.
bool microphone_listed(std::string_view lowered_name, long long max_input_channels,
                       long long host_api);

// The spoken text of an output device: its decoded and lower-cased name with every occurrence
// of the sound layer's prefix, lower-cased alike, removed.
std::string output_device_spoken(std::string_view lowered_name);

// A device name as the settings keep it: printable ASCII as it is, every other byte and "%" as
// "%" and two upper-case hex digits, so that any bytes come back unchanged.
std::string stored_device_name(std::string_view raw);

// The bytes of a stored device name; no value for a text that no name gives.
std::optional<std::string> device_name_from_store(std::string_view stored);

enum class EffectAction { Keep, Make, Release };

// What one kind of zone effect does for one voice: make it when the listener stands in a region
// of the kind and the voice holds no effect; release it when the listener left every region of
// the kind and the voice holds an effect of this kind; otherwise nothing.
EffectAction effect_action(bool region_found, bool has_slot, bool has_effect, bool kind_flag);

}  // namespace voice
