// Pitch tables and constants: a pitch in volts becomes a phase increment with table reads, no
// exponential at run time. The steps and factors depend on the sample rate, so there is one
// RatePitch per rate (SharedTables.h keeps them); an instance reads the one of its own rate.
#pragma once

#include <cstdint>

#include "Rounding.h"

namespace osc {

struct PitchStep {
    float slope;
    float base;
};

// Everything that follows the sample rate, for one rate.
struct RatePitch {
    float sampleRate;          // the rate it was built for
    double baseIncrement;      // 13.75 Hz (Oct 0 V) in cycles per sample
    float khzFactor;           // cycles per sample per unit of Pitch in Khz mode
    float hzFactor;            // the same in Hz mode
    PitchStep steps[257];      // 256 linear steps of one octave, scaled by baseIncrement
};

constexpr int kNoteFreqSize = 7200;  // 1/120 octave steps over +/-30 V

void buildNoteFreqTable(float* table);
void buildRatePitch(RatePitch& pitch, float sampleRate);

// 2^o for o = -30 to 30 at index o + 30; exact in float, so a constant.
struct OctavePowers {
    float value[61];
};
constexpr OctavePowers makeOctavePowers() {
    OctavePowers p{};
    float up = 1.0f;
    for (int o = 0; o <= 30; ++o, up *= 2.0f) {
        p.value[30 + o] = up;
        p.value[30 - o] = 1.0f / up;
    }
    return p;
}
inline constexpr OctavePowers kOctavePowers = makeOctavePowers();

// ---- Oct pitch to phase increment, shared by the pitch update and the routines ----
// The Pitch value p (1.0 = 10 V) becomes y = 2560 p, 256 steps per volt. The tables cover
// +/-30 V, so y is clamped there: a pitch above +30 V plays as +30 V (far beyond Nyquist, it
// aliases as at 30 V), one below -30 V as -30 V (about 1e-8 Hz, a frozen wave), and NaN counts
// as the lowest pitch. Every index then stays inside the steps and the octave powers.
constexpr double kOctStepsLow = -7680.0;   // -30 V
constexpr double kOctStepsHigh = 7680.0;   // +30 V

inline double octClampSteps(float p) {
    double y = 2560.0 * static_cast<double>(p);
    y = y > kOctStepsLow ? y : kOctStepsLow;  // NaN fails the test and takes the low end
    return y < kOctStepsHigh ? y : kOctStepsHigh;
}

// Increment for the clamped step position y and its chosen integer step n (|y - n| < 1).
inline double octIncrementAt(const RatePitch& pitch, double y, int32_t n) {
    const double f = y - static_cast<double>(n);
    const PitchStep& step = pitch.steps[n & 255];
    return (f * step.slope + step.base) * kOctavePowers.value[(n + 7680) >> 8];  // floor(n / 256) + 30
}

// Step rounded to nearest, ties to even (the pitch update, per-call routines, sync edges).
inline double octIncrementNearest(const RatePitch& pitch, float p) {
    const double y = octClampSteps(p);
    return octIncrementAt(pitch, y, nearestToInt(y));
}

// Step rounded down (per-sample routines): y + 8192 is positive, so truncation is the floor.
inline double octIncrementFloor(const RatePitch& pitch, float p) {
    const double y = octClampSteps(p);
    return octIncrementAt(pitch, y, static_cast<int32_t>(y + 8192.0) - 8192);
}

}  // namespace osc
