/*
 * Turns received Opus packets into 16-bit samples. decode_frame checks a packet and supplies the
 * buffer, then decode passes it to libopus under the decoder's mutex.
 */
#include "voice/devices/opus_frames.hpp"

#include <opus.h>

namespace voice {

std::unique_ptr<NativeDecoder> NativeDecoder::make(int rate, int channels, int& error) {
    error = OPUS_OK;
    OpusDecoder* dec = opus_decoder_create(rate, channels, &error);
    if (error != OPUS_OK || !dec) {
        if (dec) opus_decoder_destroy(dec);
        // A missing decoder must not look like success to a caller that reads only the code.
        if (error == OPUS_OK) error = OPUS_ALLOC_FAIL;
        return nullptr;
    }
    return std::unique_ptr<NativeDecoder>(new NativeDecoder(dec, channels));
}

NativeDecoder::~NativeDecoder() { opus_decoder_destroy(dec_); }

int NativeDecoder::decode(const unsigned char* packet, std::int32_t length, std::int16_t* out,
                          int frame_size, bool fec) {
    std::lock_guard<std::mutex> hold(mu_);
    return opus_decode(dec_, length > 0 ? packet : nullptr, length, out, frame_size, fec ? 1 : 0);
}

std::vector<std::int16_t> decode_frame(NativeDecoder& decoder, std::string_view packet) {
    // The size limit keeps the cast to a 32-bit length from wrapping. libopus writes the frame
    // size per channel, so two channels could fill 3840 samples where the buffer holds 1920.
    if (packet.empty() || packet.size() > 0x7fffffffu || decoder.channels() != 1) return {};
    std::vector<std::int16_t> frame(kMaxFrameSamples);
    const int n = decoder.decode(reinterpret_cast<const unsigned char*>(packet.data()),
                                 static_cast<std::int32_t>(packet.size()), frame.data(),
                                 kMaxFrameSamples);
    frame.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return frame;
}

}  // namespace voice
