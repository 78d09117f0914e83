// The voice gain: three times a factor, with clipping, for 16-bit samples. The sender raises its
// microphone by the voice volume with it; the listener scales each speaker by the volume chosen
// for that speaker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace voice {

// 16-bit little-endian mono samples scaled by three times `factor`, each clipped to the 16-bit
// range; a trailing odd byte is kept as it is. A factor of 0.5 (a volume of 50) scales by 1.5.
std::string amplify_pcm16(std::string_view pcm, double factor);

// The same on samples in the machine's order, in place.
void amplify_samples(std::int16_t* samples, std::size_t count, double factor);

}  // namespace voice
