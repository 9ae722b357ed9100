// The volume and pan laws the routine frame is templated over.
//
// All arithmetic is in double precision; only the stored output is rounded to float (by the
// routines). Pan values beyond +/-0.5 are not limited: the formulas apply as they stand.
//
// Each law is written once over D, which is double for one sample, Doubles2 for two (GCC vector
// types: an SSE2 register) or Doubles4 for four (an AVX2 register), with the inputs already
// widened to double; every form does the same operations in the same order, so every lane rounds
// exactly like the single sample. Only arithmetic and bit operations appear here, which the
// compiler turns into the instructions of whichever routine inlines the law. Vectors go in and
// out by reference: a 32-byte vector passed by value between functions compiled for different
// instruction sets has no agreed calling convention (clang refuses it outright), and these
// functions are compiled into the SSE2 and the AVX2 routines alike.
#pragma once

#include <cstdint>

// Always inlined, so that each routine's loop (SSE2 or AVX2, Routines.cpp) holds the whole law.
#define PANNER_LAW static inline __attribute__((always_inline))
#define PANNER_HELPER inline __attribute__((always_inline))

namespace panner {

typedef double Doubles2 __attribute__((vector_size(16)));
typedef int64_t Bits2 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Bits4 __attribute__((vector_size(32)));

// |x| by clearing the sign bit. A compiler built-in for one lane: MinGW's math.h implements fabs
// with x87 inline assembly, which blocks vectorization and leaves SSE2.
PANNER_HELPER void magnitude(const double& x, double& out) { out = __builtin_fabs(x); }
template <class D, class B>
PANNER_HELPER void magnitudeLanes(const D& x, D& out) {
    out = reinterpret_cast<D>(reinterpret_cast<B>(x) & (B{} + INT64_MAX));
}
PANNER_HELPER void magnitude(const Doubles2& x, Doubles2& out) { magnitudeLanes<Doubles2, Bits2>(x, out); }
PANNER_HELPER void magnitude(const Doubles4& x, Doubles4& out) { magnitudeLanes<Doubles4, Bits4>(x, out); }

// The value c in every lane, bit for bit (-0 stays -0).
PANNER_HELPER void splat(double& out, double c) { out = c; }
PANNER_HELPER void splat(Doubles2& out, double c) { out = Doubles2{c, c}; }
PANNER_HELPER void splat(Doubles4& out, double c) { out = Doubles4{c, c, c, c}; }

// ifSet where the sign bit of p is set (p below 0, -0, NaN with the bit), else ifClear. The pan
// input is widened from float, which keeps its sign bit.
PANNER_HELPER void bySign(const double& p, const double& ifSet, const double& ifClear, double& out) {
    out = __builtin_signbit(p) ? ifSet : ifClear;
}
template <class D, class B>
PANNER_HELPER void bySignLanes(const D& p, const D& ifSet, const D& ifClear, D& out) {
    const B set = reinterpret_cast<B>(p) < 0;  // all ones where the bit is set
    out = reinterpret_cast<D>((reinterpret_cast<B>(ifSet) & set) | (reinterpret_cast<B>(ifClear) & ~set));
}
PANNER_HELPER void bySign(const Doubles2& p, const Doubles2& ifSet, const Doubles2& ifClear, Doubles2& out) {
    bySignLanes<Doubles2, Bits2>(p, ifSet, ifClear, out);
}
PANNER_HELPER void bySign(const Doubles4& p, const Doubles4& ifSet, const Doubles4& ifClear, Doubles4& out) {
    bySignLanes<Doubles4, Bits4>(p, ifSet, ifClear, out);
}

// Volume laws: gain(v) is the block-path gain, signal(a, v, x) the per-sample product.
struct LinearVolume {
    PANNER_LAW double gain(double v) { return v; }
    template <class D>
    PANNER_LAW void signal(const D& a, const D& v, D& x) {
        x = a * v;
    }
};

// v squared: a negative volume gives the same positive gain.
struct AnalogueVolume {
    PANNER_LAW double gain(double v) { return v * v; }
    template <class D>
    PANNER_LAW void signal(const D& a, const D& v, D& x) {
        x = v * v * a;
    }
};

// Pan laws: gains(p, gL, gR) for the block path and the others' per-sample path; store(x, p, ...)
// gives one output pair from the volume-scaled sample x.
template <class Law>
struct PanStore {
    template <class D>
    PANNER_LAW void store(const D& x, const D& p, D& left, D& right) {
        D gL, gR;
        Law::gains(p, gL, gR);
        left = x * gL;
        right = x * gR;
    }
};

// Left = 1 - P, Right = P with P = p + 0.5.
struct BalancedPan {
    template <class D>
    PANNER_LAW void gains(const D& p, D& gL, D& gR) {
        const D P = p + 0.5;
        gL = 1.0 - P;
        gR = P;
    }
    // x*P is formed once; Left is what remains of x.
    template <class D>
    PANNER_LAW void store(const D& x, const D& p, D& left, D& right) {
        const D xP = x * (p + 0.5);
        right = xP;
        left = x - xP;
    }
};

// Both sides lifted by Q*P: 0.75 each at the centre.
struct AnaloguePan : PanStore<AnaloguePan> {
    template <class D>
    PANNER_LAW void gains(const D& p, D& gL, D& gR) {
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
    PANNER_LAW void gains(const D& p, D& gL, D& gR) {
        D m, r, one;
        magnitude(p, m);
        Rolloff::of(m, r);
        splat(one, 1.0);
        bySign(p, one, r, gL);
        bySign(p, r, one, gR);
    }
};

struct LinearRolloff {  // 1 - 2|p|
    template <class D>
    PANNER_LAW void of(const D& m, D& r) {
        r = 1.0 - 2.0 * m;
    }
};
struct FastRolloff {  // (1 - 2|p|)^2
    template <class D>
    PANNER_LAW void of(const D& m, D& r) {
        const D t = 1.0 - 2.0 * m;
        r = t * t;
    }
};
struct SlowRolloff {  // 1 - (2|p|)^2
    template <class D>
    PANNER_LAW void of(const D& m, D& r) {
        const D t = 2.0 * m;
        r = 1.0 - t * t;
    }
};

using Peak1Pan = PeakPan<LinearRolloff>;
using Peak2Pan = PeakPan<FastRolloff>;
using Peak3Pan = PeakPan<SlowRolloff>;

}  // namespace panner
