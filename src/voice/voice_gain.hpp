// The listener's volume for one speaker, applied to that speaker's decoded voice.
#pragma once

#include <string>
#include <string_view>

namespace voice {

// 16-bit little-endian mono samples scaled by three times `factor`, each clipped to the 16-bit
// range; a trailing odd byte is kept as it is. A factor of 0.5 (a volume of 50) scales by 1.5.
std::string amplify_pcm16(std::string_view pcm, double factor);

}  // namespace voice
