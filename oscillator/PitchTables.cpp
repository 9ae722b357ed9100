// Pitch tables for the host's sample rate: an octave split into 256 linear steps, the powers of
// two for whole octaves, and the frequency of every 1/120 octave for the harmonic limit.
#include "PitchTables.h"

#include <cmath>

namespace osc {

float currentSampleRate = 0.0f;
float tablesSampleRate = 0.0f;
double baseIncrement = 0.0;
PitchStep pitchStepTable[257];
float octaveTable[61];
float noteFreqTable[7200];
float khzFactor = 0.0f;
float hzFactor = 0.0f;

void buildNoteFreqTable() {
    for (int i = 0; i < 7200; ++i) {
        const float e = static_cast<float>((i - 3600) * (1.0 / 120.0));
        noteFreqTable[i] = static_cast<float>(13.75 * std::exp2(static_cast<double>(e)));
    }
}

void buildPitchTables() {
    for (int o = 0; o <= 30; ++o) {
        const double power = std::ldexp(1.0, o);
        octaveTable[30 + o] = static_cast<float>(power);
        octaveTable[30 - o] = static_cast<float>(1.0 / power);
    }
    for (int k = 0; k <= 256; ++k) {
        const double b = std::exp2(k / 256.0) * baseIncrement;
        pitchStepTable[k].base = static_cast<float>(b);
        pitchStepTable[k].slope = static_cast<float>(std::exp2((k + 1) / 256.0) * baseIncrement - b);
    }
}

}  // namespace osc
