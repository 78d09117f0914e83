/*
 * Computes a beep sample by sample: the phase within the cycle picks a waveform value from -1 to
 * 1, then a fade envelope and an amplitude drawn from the decibel volume scale it to 16 bits. Bad
 * arguments give an empty result.
 */
#include "tone.hpp"

#include <algorithm>
#include <cmath>

namespace qlal {

double gain_from_db(double db) {
    // Negated so that NaN also ends up silent.
    if (!(db > -100.0)) return 0.0;
    if (db >= 0.0) return 1.0;
    return std::pow(10.0, db / 20.0);
}

std::vector<std::int16_t> make_tone(double frequency, int milliseconds, int waveform,
                                    double volume_db, int fade_in_ms, int fade_out_ms,
                                    int sample_rate) {
    std::vector<std::int16_t> out;
    if (!(frequency > 0.0) || milliseconds <= 0 || sample_rate <= 0) return out;
    // Longer than a minute is no beep; the cap keeps a bad argument from eating memory.
    milliseconds = std::min(milliseconds, 60000);
    // The product needs 64 bits: 60000 ms at 44100 Hz is 2646000000 before the division, too much
    // for a 32-bit int.
    const std::size_t count = std::size_t(std::int64_t(milliseconds) * sample_rate / 1000);
    const double amplitude = 0.8 * 32767.0 * gain_from_db(volume_db);
    const std::size_t half = count / 2;
    const std::size_t fade_in =
        std::min<std::size_t>(half, std::size_t(std::max(0, fade_in_ms)) * sample_rate / 1000);
    const std::size_t fade_out =
        std::min<std::size_t>(half, std::size_t(std::max(0, fade_out_ms)) * sample_rate / 1000);
    const double pi = 3.14159265358979323846;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        double phase = std::fmod(frequency * double(i) / sample_rate, 1.0);
        double v;
        switch (waveform) {
        case 2: v = phase < 0.5 ? 1.0 : -1.0; break;
        case 3: v = 2.0 * phase - 1.0; break;
        // Rises from -1 to 1 at phase 0.5, then falls back; both branches give 1 there.
        case 4: v = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase; break;
        default: v = std::sin(2.0 * pi * phase); break;
        }
        double env = 1.0;
        if (fade_in && i < fade_in) env = double(i) / double(fade_in);
        // Counting from count - 1 makes the last sample exactly 0.
        if (fade_out && i >= count - fade_out)
            env = std::min(env, double(count - 1 - i) / double(fade_out));
        out[i] = std::int16_t(std::lround(v * env * amplitude));
    }
    return out;
}

}  // namespace qlal
