// Pitch tables: an octave split into 256 linear steps for one sample rate, and the frequency of
// every 1/120 octave for the harmonic limit (the same at every rate).
#include "PitchTables.h"

#include <cmath>

namespace osc {

void buildNoteFreqTable(float* table) {
    for (int i = 0; i < kNoteFreqSize; ++i) {
        const float e = static_cast<float>((i - 3600) * (1.0 / 120.0));
        table[i] = static_cast<float>(13.75 * std::exp2(static_cast<double>(e)));
    }
}

void buildRatePitch(RatePitch& pitch, float sampleRate) {
    const double rate = static_cast<double>(sampleRate);
    pitch.sampleRate = sampleRate;
    pitch.baseIncrement = 13.75 / rate;
    pitch.khzFactor = static_cast<float>(1.0 / (rate * 0.0001));
    pitch.hzFactor = static_cast<float>(1.0 / (rate * 0.1));
    for (int k = 0; k <= 256; ++k) {
        const double b = std::exp2(k / 256.0) * pitch.baseIncrement;
        pitch.steps[k].base = static_cast<float>(b);
        pitch.steps[k].slope = static_cast<float>(std::exp2((k + 1) / 256.0) * pitch.baseIncrement - b);
    }
}

}  // namespace osc
