// The volume and pan laws the routine frame is templated over.
//
// All arithmetic is in double precision; only the stored output is rounded to float. Pan values
// beyond +/-0.5 are not limited: the formulas apply as they stand.
#pragma once

// Always inlined, so that each routine's loop (SSE2 or AVX2, Routines.cpp) holds the whole law.
#define PANNER_LAW static inline __attribute__((always_inline))

namespace panner {

// Volume laws: gain(v) is the block-path gain, signal(a, v) the per-sample product.
struct LinearVolume {
    PANNER_LAW double gain(float v) { return static_cast<double>(v); }
    PANNER_LAW double signal(float a, float v) { return static_cast<double>(a) * static_cast<double>(v); }
};

// v squared: a negative volume gives the same positive gain.
struct AnalogueVolume {
    PANNER_LAW double gain(float v) {
        const double d = v;
        return d * d;
    }
    PANNER_LAW double signal(float a, float v) {
        const double d = v;
        return d * d * static_cast<double>(a);
    }
};

// Pan laws: gains(p, gL, gR) for the block path and the others' per-sample path; store(x, p, ...)
// writes one output pair from the volume-scaled sample x.
template <class Law>
struct PanStore {
    PANNER_LAW void store(double x, float p, float& left, float& right) {
        double gL, gR;
        Law::gains(p, gL, gR);
        left = static_cast<float>(x * gL);
        right = static_cast<float>(x * gR);
    }
};

// Left = 1 - P, Right = P with P = p + 0.5.
struct BalancedPan {
    PANNER_LAW void gains(float p, double& gL, double& gR) {
        const double P = static_cast<double>(p) + 0.5;
        gL = 1.0 - P;
        gR = P;
    }
    // x*P is formed once; Left is what remains of x.
    PANNER_LAW void store(double x, float p, float& left, float& right) {
        const double xP = x * (static_cast<double>(p) + 0.5);
        right = static_cast<float>(xP);
        left = static_cast<float>(x - xP);
    }
};

// Both sides lifted by Q*P: 0.75 each at the centre.
struct AnaloguePan : PanStore<AnaloguePan> {
    PANNER_LAW void gains(float p, double& gL, double& gR) {
        const double P = static_cast<double>(p) + 0.5;
        const double Q = 1.0 - P;
        const double QP = Q * P;
        gL = Q + QP;
        gR = P + QP;
    }
};

// The Peak laws keep the near side at 1 and roll the far side off by r(|p|). The side is chosen
// by the sign bit, so -0 and NaN of either sign follow their bit. Since 1 - 2|p| equals 1 + 2p
// exactly for negative p, one roll-off serves both sides.
template <class Rolloff>
struct PeakPan : PanStore<PeakPan<Rolloff>> {
    PANNER_LAW void gains(float p, double& gL, double& gR) {
        // Compiler built-ins: MinGW's math.h implements fabs with x87 inline assembly, which
        // blocks vectorization and leaves SSE2.
        const double r = Rolloff::of(__builtin_fabs(static_cast<double>(p)));
        const bool towardsLeft = __builtin_signbit(p);
        gL = towardsLeft ? 1.0 : r;
        gR = towardsLeft ? r : 1.0;
    }
};

struct LinearRolloff {  // 1 - 2|p|
    PANNER_LAW double of(double m) { return 1.0 - 2.0 * m; }
};
struct FastRolloff {  // (1 - 2|p|)^2
    PANNER_LAW double of(double m) {
        const double t = 1.0 - 2.0 * m;
        return t * t;
    }
};
struct SlowRolloff {  // 1 - (2|p|)^2
    PANNER_LAW double of(double m) {
        const double t = 2.0 * m;
        return 1.0 - t * t;
    }
};

using Peak1Pan = PeakPan<LinearRolloff>;
using Peak2Pan = PeakPan<FastRolloff>;
using Peak3Pan = PeakPan<SlowRolloff>;

}  // namespace panner
