// Tone synthesis for the shared beep generator: mono 16-bit samples.
#pragma once

#include <cstdint>
#include <vector>

namespace qlal {

// Waveforms: 1 sine, 2 square, 3 sawtooth, 4 triangle; any other number gives a sine.
// `volume_db` 0 is full scale (at 0.8 of the range), -100 and below silent. The fades are
// linear ramps of the given milliseconds at the start and the end, each at most half the tone.
std::vector<std::int16_t> make_tone(double frequency, int milliseconds, int waveform,
                                    double volume_db, int fade_in_ms, int fade_out_ms,
                                    int sample_rate = 44100);

// 0 dB is 1, -100 dB and below 0 (silent).
double gain_from_db(double db);

}  // namespace qlal
