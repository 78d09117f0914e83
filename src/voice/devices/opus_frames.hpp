// Received voice decoded with libopus, without the host: the native decoder that the client's
// OpusDecoder type wraps, and one received packet decoded as the voice playback takes it. Every
// packet comes from the network, so any bytes at all are handed to the decoder; what it refuses
// gives no samples, never more than the frame holds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

struct OpusDecoder;

namespace voice {

// The most samples one received packet is decoded to: 40 ms at 48 kHz, the longest frame any
// client sends.
inline constexpr int kMaxFrameSamples = 1920;

class NativeDecoder {
public:
    // A decoder at `rate` for `channels`; none, with the libopus error in `error`, when libopus
    // refuses them.
    static std::unique_ptr<NativeDecoder> make(int rate, int channels, int& error);
    ~NativeDecoder();
    NativeDecoder(const NativeDecoder&) = delete;
    NativeDecoder& operator=(const NativeDecoder&) = delete;

    // Any thread: one packet (none, or `length` 0: a lost packet, concealed) decoded to at most
    // `frame_size` samples a channel in `out`; the samples a channel, or a libopus error
    // (negative). One use of the decoder at a time.
    int decode(const unsigned char* packet, std::int32_t length, std::int16_t* out,
               int frame_size, bool fec = false);

    int channels() const { return channels_; }

private:
    NativeDecoder(OpusDecoder* dec, int channels) : dec_(dec), channels_(channels) {}
    std::mutex mu_;
    OpusDecoder* dec_;
    int channels_;
};

// One received packet of a mono decoder decoded to at most kMaxFrameSamples samples; nothing
// for an empty packet (which would be taken as a lost one) or one the decoder refuses, so that
// it is left out of its batch.
std::vector<std::int16_t> decode_frame(NativeDecoder& decoder, std::string_view packet);

}  // namespace voice
