// Fuzz harness of received voice: the packets of channel 7 (one Opus packet each) and of channel
// 8 (the speaker's name, a blank, one Opus packet), decoded by the real libopus decoder as the
// client's voice playback decodes them, and scaled by a listener's volume.
//
// The first byte sets the stream: its lowest bit the channel (7 or 8), the next three the
// decoder's rate (one of the five Opus rates, as a player's rate may be any of them), the high
// four the listener's volume for the speaker. The rest is the messages of one stream, each a
// length byte and that many bytes (the last one cut short by the end of the input), all decoded
// one after the other by the same decoder, so that a hostile packet meets the state the ones
// before it left. Every tenth message is also taken as lost (concealed) and decoded once more
// with its forward error correction, as the decoder's type allows.
//
// Nothing may crash or hang, and what is decoded agrees with the packet: a channel-8 packet is
// read only when it has a blank and voice after it, its name holds no blank and the name, the
// blank and the voice are the packet; a decoded frame never holds more than 40 ms at 48 kHz,
// and a frame that decodes has exactly the samples the packet's own header announces; scaled
// samples are three times the volume, cut towards zero and clipped to the 16-bit range.
#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "voice/devices/opus_frames.hpp"
#include "voice/chat/voice_gain.hpp"
#include "voice/chat/voice_rules.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr int kRates[] = {8000, 12000, 16000, 24000, 48000};

void check_scaled(const std::vector<std::int16_t>& frame, double factor) {
    std::vector<std::int16_t> scaled = frame;
    voice::amplify_samples(scaled.data(), scaled.size(), factor);
    const float gain = static_cast<float>(3.0 * factor);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const float want =
            std::clamp(std::trunc(static_cast<float>(frame[i]) * gain), -32768.0f, 32767.0f);
        check(scaled[i] == static_cast<std::int16_t>(want));
    }
}

void check_decoded(voice::NativeDecoder& decoder, std::string_view packet, int rate,
                   double factor) {
    const std::vector<std::int16_t> frame = voice::decode_frame(decoder, packet);
    check(frame.size() <= static_cast<std::size_t>(voice::kMaxFrameSamples));
    if (packet.empty()) check(frame.empty());
    if (!frame.empty()) {
        const int announced = opus_packet_get_nb_samples(
            reinterpret_cast<const unsigned char*>(packet.data()),
            static_cast<opus_int32>(packet.size()), rate);
        check(announced == static_cast<int>(frame.size()));
    }
    check_scaled(frame, factor);
}

// A lost packet concealed, then the same packet's forward error correction, through the calls
// the decoder's host type makes (a frame of 40 ms at the decoder's rate).
void check_concealed(voice::NativeDecoder& decoder, std::string_view packet, int rate) {
    const int frame_size = rate / 25;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frame_size));
    int n = decoder.decode(nullptr, 0, out.data(), frame_size);
    check(n < 0 || n <= frame_size);
    n = decoder.decode(reinterpret_cast<const unsigned char*>(packet.data()),
                       static_cast<std::int32_t>(packet.size()), out.data(), frame_size, true);
    check(n < 0 || n <= frame_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool relayed = data[0] & 1;                  // channel 8, else channel 7
    const int rate = kRates[((data[0] >> 1) & 7) % 5];
    const double factor = static_cast<double>(data[0] >> 4) * 0.2;   // volumes 0 to 300
    int error = 0;
    const std::unique_ptr<voice::NativeDecoder> decoder = voice::NativeDecoder::make(rate, 1, error);
    check(decoder != nullptr && error == OPUS_OK);

    std::size_t at = 1;
    for (int message = 0; at < size; ++message) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const std::string_view text(reinterpret_cast<const char*>(data) + at + 1, length);
        at += 1 + length;

        std::string_view voice = text;
        if (relayed) {
            const auto packet = voice::read_voice_packet(text);
            const std::size_t blank = text.find(' ');
            check(packet.has_value() == (blank != std::string_view::npos && blank + 1 < text.size()));
            if (!packet) continue;   // dropped: the speaker's next packet is taken as usual
            check(packet->name.find(' ') == std::string_view::npos);
            check(!packet->voice.empty());
            check(std::string(packet->name) + " " + std::string(packet->voice) == text);
            check(packet->name.data() == text.data());
            voice = packet->voice;
        }
        check_decoded(*decoder, voice, rate, factor);
        if (message % 10 == 9) check_concealed(*decoder, voice, rate);
    }
    return 0;
}
