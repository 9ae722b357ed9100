// The sample loop of the cascaded state-variable filter (Chamberlin's two-integrator form).
//
// Per stage and sample, with x the stage's input, f the cutoff coefficient and q the damping:
//   L += f * B;  H = (x - L) - (q * B + 1e-18);  B += f * H;  output = tap(x, L, B, H)
// L, B and H are carried in double precision; each stage's output is rounded to a 32-bit float,
// because the next stage reads it from the Out buffer as a float, and the stage memory is stored
// as floats at the end of the call.
//
// One stage is a chain of dependent operations per sample, so running the stages one after the
// other costs S chains. The stages are independent chains, though: stage s only needs stage
// s - 1's output of the previous sample. The cascade therefore runs as a wavefront: at step t
// stage s handles sample t - s, stages taken in descending order so that each reads its
// predecessor's output of the previous step before that is overwritten. The result is bit for
// bit the stage-by-stage one; the processor overlaps the chains.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "FilterModule.h"

namespace svf {

// Added to the damping term of every stage, held as a 32-bit float.
constexpr float kDampingOffset = 1e-18f;

// A value as it is stored (Out sample, stage memory): rounded to a float, with anything below
// the normal float range stored as zero, so no stored value is ever subnormal.
inline float storeFloat(double v) {
    float f = static_cast<float>(v);
#if defined(__GNUC__) && defined(__SSE2__)
    // GCC 12 was seen to drop a (double)(float) round trip when it paired two of them in one
    // vector; an empty asm on the float keeps the rounding in place at no cost.
    __asm__("" : "+x"(f));
#endif
    return std::fabs(f) < FLT_MIN ? 0.0f : f;
}

template <Tap T>
inline double tapValue(double x, double low, double band, double high) {
    switch (T) {
        case Tap::Low: return low;
        case Tap::High: return high;
        case Tap::Band: return band;
        case Tap::Notch: return high + low;
        case Tap::PeakA: return x + band;
        case Tap::PeakB: return low - high;
    }
    return low;
}

// Runs S stages over count samples: in[0..count) in, out[0..count) out, cutoff[0..count) the
// cutoff coefficients when Streaming, else cutoff[0] for all. Stage memory in and out of stages.
template <Tap T, int S, bool Streaming>
void runCascade(const float* in, float* out, const float* cutoff, int32_t count, double q,
                FilterStage* stages) {
    double low[S], band[S];
    float y[S];  // each stage's latest output, as the next stage reads it
#pragma GCC unroll 8
    for (int s = 0; s < S; ++s) {
        low[s] = stages[s].low;
        band[s] = stages[s].band;
        y[s] = 0.0f;
    }
    const double c = kDampingOffset;
    const double fStatic = std::fabs(static_cast<double>(cutoff[0]));

    // Stage s at sample i; its input is stage s - 1's output of the previous step.
    auto step = [&](int s, int32_t i) __attribute__((always_inline)) {
        const double x = s == 0 ? static_cast<double>(in[i]) : static_cast<double>(y[s - 1]);
        const double f = Streaming ? std::fabs(static_cast<double>(cutoff[i])) : fStatic;
        low[s] += f * band[s];
        const double high = (x - low[s]) - (q * band[s] + c);
        band[s] += f * high;
        y[s] = storeFloat(tapValue<T>(x, low[s], band[s], high));
    };
    // A step at the block edges, where only the stages with a sample inside the block run.
    auto edgeStep = [&](int32_t t) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (int s = S - 1; s >= 0; --s)
            if (static_cast<uint32_t>(t - s) < static_cast<uint32_t>(count)) step(s, t - s);
        if (static_cast<uint32_t>(t - (S - 1)) < static_cast<uint32_t>(count)) out[t - (S - 1)] = y[S - 1];
    };

    const int32_t rampEnd = S - 1 < count ? S - 1 : count;
    int32_t t = 0;
    for (; t < rampEnd; ++t) edgeStep(t);
    for (; t < count; ++t) {
#pragma GCC unroll 8
        for (int s = S - 1; s >= 0; --s) step(s, t - s);
        out[t - (S - 1)] = y[S - 1];
    }
    for (; t < count + S - 1; ++t) edgeStep(t);

#pragma GCC unroll 8
    for (int s = 0; s < S; ++s) {
        stages[s].low = storeFloat(low[s]);
        stages[s].band = storeFloat(band[s]);
    }
}

// The cascade for a stage count known only at run time (1 to 8), chosen once per call.
template <Tap T, bool Streaming>
void runCascade(int32_t stageCount, const float* in, float* out, const float* cutoff, int32_t count,
                double q, FilterStage* stages) {
    switch (stageCount) {
        case 1: runCascade<T, 1, Streaming>(in, out, cutoff, count, q, stages); break;
        case 2: runCascade<T, 2, Streaming>(in, out, cutoff, count, q, stages); break;
        case 3: runCascade<T, 3, Streaming>(in, out, cutoff, count, q, stages); break;
        case 4: runCascade<T, 4, Streaming>(in, out, cutoff, count, q, stages); break;
        case 5: runCascade<T, 5, Streaming>(in, out, cutoff, count, q, stages); break;
        case 6: runCascade<T, 6, Streaming>(in, out, cutoff, count, q, stages); break;
        case 7: runCascade<T, 7, Streaming>(in, out, cutoff, count, q, stages); break;
        default: runCascade<T, 8, Streaming>(in, out, cutoff, count, q, stages); break;
    }
}

}  // namespace svf
