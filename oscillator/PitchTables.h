// Pitch tables and constants for the host's sample rate, shared by every oscillator of the plug-in:
// a pitch in volts becomes a phase increment with table reads, no exponential at run time.
#pragma once

#include <cstdint>

#include "Rounding.h"

namespace osc {

struct PitchStep {
    float slope;
    float base;
};

extern float currentSampleRate;
extern float tablesSampleRate;
extern double baseIncrement;
extern PitchStep pitchStepTable[257];
extern float octaveTable[61];
extern float noteFreqTable[7200];
extern float khzFactor;
extern float hzFactor;

void buildNoteFreqTable();
void buildPitchTables();

// ---- Oct pitch to phase increment, shared by the pitch update and the routines ----
// The Pitch value p (1.0 = 10 V) becomes y = 2560 p, 256 steps per volt. The tables cover
// +/-30 V, so y is clamped there: a pitch above +30 V plays as +30 V (far beyond Nyquist, it
// aliases as at 30 V), one below -30 V as -30 V (about 1e-8 Hz, a frozen wave), and NaN counts
// as the lowest pitch. Every index then stays inside pitchStepTable and octaveTable.
constexpr double kOctStepsLow = -7680.0;   // -30 V
constexpr double kOctStepsHigh = 7680.0;   // +30 V

inline double octClampSteps(float p) {
    double y = 2560.0 * static_cast<double>(p);
    y = y > kOctStepsLow ? y : kOctStepsLow;  // NaN fails the test and takes the low end
    return y < kOctStepsHigh ? y : kOctStepsHigh;
}

// Increment for the clamped step position y and its chosen integer step n (|y - n| < 1).
inline double octIncrementAt(double y, int32_t n) {
    const double f = y - static_cast<double>(n);
    const PitchStep& step = pitchStepTable[n & 255];
    return (f * step.slope + step.base) * octaveTable[(n + 7680) >> 8];  // floor(n / 256) + 30
}

// Step rounded to nearest, ties to even (the pitch update, per-call routines, sync edges).
inline double octIncrementNearest(float p) {
    const double y = octClampSteps(p);
    return octIncrementAt(y, nearestToInt(y));
}

// Step rounded down (per-sample routines): y + 8192 is positive, so truncation is the floor.
inline double octIncrementFloor(float p) {
    const double y = octClampSteps(p);
    return octIncrementAt(y, static_cast<int32_t>(y + 8192.0) - 8192);
}

}  // namespace osc
