// The volume and pan laws the routine frame is templated over.
//
// All arithmetic is in double precision; only the stored output is rounded to float (by the
// routines). Pan values beyond +/-0.5 are not limited: the formulas apply as they stand.
//
// Each law is written once over D, which is double for one sample or Doubles4 for four (a GCC
// vector type: one AVX2 register, or two SSE2 ones), with the inputs already widened to double;
// both forms do the same operations in the same order, so every lane rounds exactly like the
// single sample. Only arithmetic and bit operations appear here, which the compiler turns into
// the instructions of whichever routine inlines the law.
#pragma once

#include <cstdint>

// Always inlined, so that each routine's loop (SSE2 or AVX2, Routines.cpp) holds the whole law.
#define PANNER_LAW static inline __attribute__((always_inline))
#define PANNER_HELPER inline __attribute__((always_inline))

// The four-lane helpers and laws are always inlined, so no call passes or returns a 32-byte
// vector: GCC's note that such a call's ABI differs without AVX does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace panner {

typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Bits4 __attribute__((vector_size(32)));

// Compiler built-ins: MinGW's math.h implements fabs with x87 inline assembly, which blocks
// vectorization and leaves SSE2.
PANNER_HELPER double magnitude(double x) { return __builtin_fabs(x); }
PANNER_HELPER Doubles4 magnitude(Doubles4 x) {
    return reinterpret_cast<Doubles4>(reinterpret_cast<Bits4>(x) & Bits4{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX});
}

// The constant c in the form of `like`.
PANNER_HELPER double splat(double, double c) { return c; }
PANNER_HELPER Doubles4 splat(Doubles4, double c) { return Doubles4{c, c, c, c}; }

// ifSet where the sign bit of p is set (p below 0, -0, NaN with the bit), else ifClear. The pan
// input is widened from float, which keeps its sign bit.
PANNER_HELPER double bySign(double p, double ifSet, double ifClear) { return __builtin_signbit(p) ? ifSet : ifClear; }
PANNER_HELPER Doubles4 bySign(Doubles4 p, Doubles4 ifSet, Doubles4 ifClear) {
    const Bits4 set = reinterpret_cast<Bits4>(p) < 0;  // all ones where the bit is set
    return reinterpret_cast<Doubles4>((reinterpret_cast<Bits4>(ifSet) & set) | (reinterpret_cast<Bits4>(ifClear) & ~set));
}

// Volume laws: gain(v) is the block-path gain, signal(a, v) the per-sample product.
struct LinearVolume {
    PANNER_LAW double gain(double v) { return v; }
    template <class D>
    PANNER_LAW D signal(D a, D v) {
        return a * v;
    }
};

// v squared: a negative volume gives the same positive gain.
struct AnalogueVolume {
    PANNER_LAW double gain(double v) { return v * v; }
    template <class D>
    PANNER_LAW D signal(D a, D v) {
        return v * v * a;
    }
};

// Pan laws: gains(p, gL, gR) for the block path and the others' per-sample path; store(x, p, ...)
// writes one output pair from the volume-scaled sample x.
template <class Law>
struct PanStore {
    template <class D>
    PANNER_LAW void store(D x, D p, D& left, D& right) {
        D gL, gR;
        Law::gains(p, gL, gR);
        left = x * gL;
        right = x * gR;
    }
};

// Left = 1 - P, Right = P with P = p + 0.5.
struct BalancedPan {
    template <class D>
    PANNER_LAW void gains(D p, D& gL, D& gR) {
        const D P = p + 0.5;
        gL = 1.0 - P;
        gR = P;
    }
    // x*P is formed once; Left is what remains of x.
    template <class D>
    PANNER_LAW void store(D x, D p, D& left, D& right) {
        const D xP = x * (p + 0.5);
        right = xP;
        left = x - xP;
    }
};

// Both sides lifted by Q*P: 0.75 each at the centre.
struct AnaloguePan : PanStore<AnaloguePan> {
    template <class D>
    PANNER_LAW void gains(D p, D& gL, D& gR) {
        const D P = p + 0.5;
        const D Q = 1.0 - P;
        const D QP = Q * P;
        gL = Q + QP;
        gR = P + QP;
    }
};

// The Peak laws keep the near side at 1 and roll the far side off by r(|p|). The side is chosen
// by the sign bit, so -0 and NaN of either sign follow their bit. Since 1 - 2|p| equals 1 + 2p
// exactly for negative p, one roll-off serves both sides.
template <class Rolloff>
struct PeakPan : PanStore<PeakPan<Rolloff>> {
    template <class D>
    PANNER_LAW void gains(D p, D& gL, D& gR) {
        const D r = Rolloff::of(magnitude(p));
        const D one = splat(r, 1.0);
        gL = bySign(p, one, r);
        gR = bySign(p, r, one);
    }
};

struct LinearRolloff {  // 1 - 2|p|
    template <class D>
    PANNER_LAW D of(D m) {
        return 1.0 - 2.0 * m;
    }
};
struct FastRolloff {  // (1 - 2|p|)^2
    template <class D>
    PANNER_LAW D of(D m) {
        const D t = 1.0 - 2.0 * m;
        return t * t;
    }
};
struct SlowRolloff {  // 1 - (2|p|)^2
    template <class D>
    PANNER_LAW D of(D m) {
        const D t = 2.0 * m;
        return 1.0 - t * t;
    }
};

using Peak1Pan = PeakPan<LinearRolloff>;
using Peak2Pan = PeakPan<FastRolloff>;
using Peak3Pan = PeakPan<SlowRolloff>;

}  // namespace panner

#pragma GCC diagnostic pop
