// The oscillator's sample loops (kernels) and the lookups they are made of. A kernel reads only
// what it is given: the buffers, table rows and phase state of one call in a RenderParams, the
// way the filter's runCascade takes its arguments; it knows nothing of the module, so it can be
// tested and benchmarked on its own. The module's frame (Routines.cpp) fills the parameters.
//
// Samples are computed two at a time, one per lane of an SSE2 register (every target is x86
// with SSE2); each lane does the double-precision arithmetic of one sample. The running phase is
// held in table steps (512 per cycle): scaling by a power of two is exact, so this is the phase
// in cycles, only without a multiply per sample.
//
// Bounds. A table index comes from truncating y = 512 x + kLookupBias, which is only fast and
// defined while |512 x| < 2^25. Every value entering x is therefore bounded where it enters:
// - the running phase starts in [0, 1) and is reduced again every kChunk samples;
// - a per-sample increment is held within +/-kMaxIncrement cycles per sample (at 44.1 kHz that
//   is about 22.6 MHz, Oct pitch above about 20.6 V: far beyond Nyquist, heard as the alias of
//   the bound); a per-call increment is reduced to less than one cycle, which sounds the same;
// - a Phase/Width/Depth value is held within +/-kMaxPwd (10240 V); NaN counts as 0.
// With these, |phi| < 64 * 512 + 1 and |512 x| < 2^24 + 2^19 * (1 + |table value|), well inside.
// y then always lies in [2^26, 2^27), one binade, so its rounding grid is the same everywhere and
// a whole-cycle shift of x moves the index by exactly 512.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "PitchTables.h"
#include "Rounding.h"

namespace osc {

constexpr double kLookupBias = 100663296.0;  // 1.5 * 2^26, a multiple of 512
constexpr double kMaxIncrement = 512.0;      // cycles per sample
constexpr double kMaxPwd = 1024.0;
constexpr int32_t kChunk = 64;               // samples between phase reductions

// ---- Two lanes: sample i in lane 0, sample i + 1 in lane 1 ----

using V2 = __m128d;

inline V2 both(double x) { return _mm_set1_pd(x); }

// x[i] and x[i + 1] as doubles; with Tail, x[i] in both lanes (x[i + 1] is not read).
template <bool Tail>
inline V2 loadPair(const float* x, int32_t i) {
    if constexpr (Tail) return _mm_set1_pd(static_cast<double>(x[i]));
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i))));
}

template <bool Tail>
inline void storePair(float* out, int32_t i, V2 v) {
    const __m128 f = _mm_cvtpd_ps(v);
    if constexpr (Tail) _mm_store_ss(out + i, f);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_castps_si128(f));
}

// The two 32-bit lanes of an index vector.
inline void lanesOf(__m128i v, uint32_t& i0, uint32_t& i1) {
#if defined(__x86_64__) || defined(_M_X64)
    const uint64_t bits = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    i0 = static_cast<uint32_t>(bits);
    i1 = static_cast<uint32_t>(bits >> 32);
#else
    i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    i1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)));
#endif
}

// Where y = 512 x + kLookupBias falls in a row: index floor(512 x) mod 512 and the fraction.
// Truncation is the floor here because y is positive; the bias keeps the low nine bits.
struct RowPosition {
    uint32_t i0, i1;
    V2 fraction;
};

inline RowPosition rowPosition(V2 y) {
    const __m128i n = _mm_cvttpd_epi32(y);
    RowPosition p;
    lanesOf(_mm_and_si128(n, _mm_set1_epi32(511)), p.i0, p.i1);
    p.fraction = _mm_sub_pd(y, _mm_cvtepi32_pd(n));
    return p;
}

// The points t[i] and t[i + 1] of both lanes: (t[i0], t[i1]) in a, (t[i0 + 1], t[i1 + 1]) in b.
struct Points {
    V2 a, b;
};

inline Points pointsAt(const float* t, const RowPosition& p) {
    const V2 p0 = loadPair<false>(t, static_cast<int32_t>(p.i0));
    const V2 p1 = loadPair<false>(t, static_cast<int32_t>(p.i1));
    return {_mm_unpacklo_pd(p0, p1), _mm_unpackhi_pd(p0, p1)};
}

inline V2 interpolate(const Points& q, V2 fraction) {
    return _mm_add_pd(q.a, _mm_mul_pd(fraction, _mm_sub_pd(q.b, q.a)));
}

// Row t at y: t[i] + f * (t[i + 1] - t[i]) in each lane.
inline V2 tableLookup(const float* t, V2 y) {
    const RowPosition p = rowPosition(y);
    return interpolate(pointsAt(t, p), p.fraction);
}

// Rows ta and tb at one position, added or subtracted point by point before interpolating
// (the same line as interpolating each and adding, to within rounding; exactly 0 for equal rows).
template <bool Subtract>
inline V2 lookupPair(const float* ta, const float* tb, V2 y) {
    const RowPosition p = rowPosition(y);
    const int32_t i0 = static_cast<int32_t>(p.i0), i1 = static_cast<int32_t>(p.i1);
    const V2 a0 = loadPair<false>(ta, i0), b0 = loadPair<false>(tb, i0);
    const V2 a1 = loadPair<false>(ta, i1), b1 = loadPair<false>(tb, i1);
    const V2 s0 = Subtract ? _mm_sub_pd(a0, b0) : _mm_add_pd(a0, b0);
    const V2 s1 = Subtract ? _mm_sub_pd(a1, b1) : _mm_add_pd(a1, b1);
    return interpolate(Points{_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1)}, p.fraction);
}

// Phase reduced to [0, 1). x - floor(x) can round up to 1.0 for a tiny negative x; that is 0.
inline double wrapPhase(double x) {
    x = clampFinite(x, -1.0e9, 1.0e9);
    const double r = x - static_cast<double>(floorToInt(x));
    return r < 1.0 ? r : 0.0;
}

// Phase/Width/Depth samples as used: NaN is 0, magnitudes beyond kMaxPwd are held there.
inline V2 clampPwd(V2 w) {
    w = _mm_and_pd(w, _mm_cmpord_pd(w, w));
    return _mm_min_pd(_mm_max_pd(w, both(-kMaxPwd)), both(kMaxPwd));
}

enum class Formula { Single, DualPlus, DualMinus, WidthPlus, WidthMinus, PhaseDist };
enum class PitchFollow { PerCall, Oct, Linear };

template <Formula F>
constexpr bool usesB = F != Formula::Single;

// Two output samples. y0 is the phase in table steps; w is 512 times the Phase/Width/Depth
// value and wBiased = w + kLookupBias.
template <Formula F>
inline V2 formula(const float* ta, const float* tb, V2 y0, V2 w, V2 wBiased) {
    if constexpr (F == Formula::Single) {
        return tableLookup(ta, _mm_add_pd(y0, wBiased));
    } else if constexpr (F == Formula::DualPlus || F == Formula::DualMinus) {
        return lookupPair<F == Formula::DualMinus>(ta, tb, _mm_add_pd(y0, wBiased));
    } else if constexpr (F == Formula::WidthPlus || F == Formula::WidthMinus) {
        const V2 a = tableLookup(ta, _mm_add_pd(y0, both(kLookupBias)));
        const V2 b = tableLookup(tb, _mm_add_pd(y0, wBiased));
        return F == Formula::WidthPlus ? _mm_add_pd(a, b) : _mm_sub_pd(a, b);
    } else {
        const V2 y = _mm_add_pd(y0, both(kLookupBias));
        return tableLookup(ta, _mm_add_pd(y, _mm_mul_pd(w, tableLookup(tb, y))));
    }
}

// Increments of two samples in the per-sample variants, in table steps per sample, held within
// +/-kMaxIncrement cycles. Oct: the pitch step rounded down, as octIncrementFloor does it, with
// the octave's power of two (times 512) built from its exponent. Linear: stepFactor is the
// linear factor times 512; NaN goes to the upper bound, a whole number of cycles, so the phase
// stands still.
template <PitchFollow P, bool Tail>
inline V2 sampleSteps(const float* pitch, int32_t i, V2 stepFactor, const PitchStep* steps) {
    const V2 p = loadPair<Tail>(pitch, i);
    const V2 limit = both(512.0 * kMaxIncrement);
    if constexpr (P == PitchFollow::Oct) {
        const V2 y = _mm_min_pd(_mm_max_pd(_mm_mul_pd(p, both(2560.0)), both(kOctStepsLow)), both(kOctStepsHigh));
        const __m128i t = _mm_cvttpd_epi32(_mm_add_pd(y, both(8192.0)));  // positive: the floor
        const V2 f = _mm_sub_pd(y, _mm_cvtepi32_pd(_mm_sub_epi32(t, _mm_set1_epi32(8192))));
        uint32_t k0, k1;
        lanesOf(_mm_and_si128(t, _mm_set1_epi32(255)), k0, k1);
        const V2 s0 = loadPair<false>(&steps[k0].slope, 0);
        const V2 s1 = loadPair<false>(&steps[k1].slope, 0);
        // 2^(o + 9) with o = floor(n / 256) = (t >> 8) - 32: exponent field o + 9 + 1023.
        const __m128i e = _mm_add_epi32(_mm_srli_epi32(t, 8), _mm_set1_epi32(1000));
        const V2 scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(e, _mm_setzero_si128()), 52));
        const V2 inc = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(f, _mm_unpacklo_pd(s0, s1)), _mm_unpackhi_pd(s0, s1)), scale);
        // Both ends: tables built for a negative sample rate give negative increments.
        return _mm_max_pd(_mm_min_pd(inc, limit), _mm_sub_pd(_mm_setzero_pd(), limit));
    } else {
        const V2 inc = _mm_min_pd(_mm_mul_pd(p, stepFactor), limit);
        return _mm_max_pd(inc, _mm_sub_pd(_mm_setzero_pd(), limit));
    }
}

// The phase, in table steps, of each sample of a chunk in the per-sample variants; returns the
// phase after the chunk. Done as a pass of its own so that the lookups that follow are not held
// up by the pitch arithmetic.
template <PitchFollow P>
inline double fillPhases(double* phases, const float* pitch, int32_t n, double phase, V2 stepFactor,
                         const PitchStep* steps) {
    V2 phi = _mm_set_sd(phase);
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const V2 inc = sampleSteps<P, false>(pitch, i, stepFactor, steps);
        _mm_store_pd(phases + i, _mm_add_pd(_mm_unpacklo_pd(phi, phi), _mm_unpacklo_pd(_mm_setzero_pd(), inc)));
        phi = _mm_add_sd(phi, _mm_add_sd(inc, _mm_unpackhi_pd(inc, inc)));
    }
    if (i < n) {
        _mm_store_sd(phases + i, phi);
        phi = _mm_add_sd(phi, sampleSteps<P, true>(pitch, i, stepFactor, steps));
    }
    return _mm_cvtsd_f64(phi);
}

// Samples i and i + 1 (only i with Tail) of the formula at phases y0 (table steps).
template <Formula F, bool StreamPwd, bool Tail>
inline void renderPair(float* out, const float* pwd, const float* ta, const float* tb, V2 y0, V2 w,
                       V2 wBiased, int32_t i) {
    if constexpr (StreamPwd) {
        w = _mm_mul_pd(clampPwd(loadPair<Tail>(pwd, i)), both(512.0));
        wBiased = _mm_add_pd(w, both(kLookupBias));
    }
    storePair<Tail>(out, i, formula<F>(ta, tb, y0, w, wBiased));
}

// What a main-routine kernel reads and writes for one call: the buffers from the call's first
// sample, the table rows to read and the phase state.
struct RenderParams {
    float* out;                   // count samples are written
    const float* pitch;           // Pitch samples (the per-sample variants read them)
    const float* pwd;             // Phase/Width/Depth samples, read when they stream
    const float* rowA;            // table rows of waveforms A and B (B only where the formula uses it)
    const float* rowB;
    const PitchStep* pitchSteps;  // pitch steps of the sample rate (the Oct variant)
    double phase;                 // at the first sample, in cycles, in [0, 1)
    double increment;             // cycles per sample (the per-call variant), below one cycle
    double linearFactor;          // cycles per sample per unit of Pitch (the Linear variant)
    double pwdSteps;              // 512 times a constant Phase/Width/Depth value
    int32_t count;
};

// The sample loops of formula F and variant P, one for a streaming Phase/Width/Depth input (read
// from r.pwd) and one for a constant one (r.pwdSteps), over chunks of kChunk samples, the phase
// reduced after each. Per call the two lanes advance by twice the increment; per sample the
// phases come from fillPhases. Returns the phase after the last sample, in cycles.
template <Formula F, PitchFollow P, bool StreamPwd>
inline double renderKernel(const RenderParams& r) {
    float* const out = r.out;
    const float* const pitch = r.pitch;
    const float* const pwd = r.pwd;
    const float* const ta = r.rowA;
    const float* const tb = r.rowB;
    const int32_t n = r.count;
    const double inc512 = 512.0 * r.increment;
    const V2 step = both(2.0 * inc512);
    const V2 stepFactor = both(512.0 * r.linearFactor);
    const V2 w = both(r.pwdSteps), wBiased = both(r.pwdSteps + kLookupBias);
    double steps = 512.0 * r.phase;
    alignas(16) double phases[kChunk];
    for (int32_t start = 0; start < n; start += kChunk) {
        const int32_t end = n - start > kChunk ? start + kChunk : n;
        int32_t i = start;
        if constexpr (P == PitchFollow::PerCall) {
            V2 lanes = _mm_set_pd(steps + inc512, steps);
            for (; i + 1 < end; i += 2) {
                renderPair<F, StreamPwd, false>(out, pwd, ta, tb, lanes, w, wBiased, i);
                lanes = _mm_add_pd(lanes, step);
            }
            steps = _mm_cvtsd_f64(lanes);
            if (i < end) {
                renderPair<F, StreamPwd, true>(out, pwd, ta, tb, lanes, w, wBiased, i);
                steps += inc512;
            }
        } else {
            steps = fillPhases<P>(phases, pitch + start, end - start, steps, stepFactor, r.pitchSteps);
            for (; i + 1 < end; i += 2)
                renderPair<F, StreamPwd, false>(out, pwd, ta, tb, _mm_load_pd(phases + (i - start)), w, wBiased, i);
            if (i < end)
                renderPair<F, StreamPwd, true>(out, pwd, ta, tb, _mm_set1_pd(phases[i - start]), w, wBiased, i);
        }
        steps = 512.0 * wrapPhase(steps * (1.0 / 512.0));
    }
    return steps * (1.0 / 512.0);
}

// PhaseDist Ext, two samples: waveform A at the phase the Phase/Width/Depth samples give.
template <bool Tail>
inline void renderExtPair(float* out, const float* pwd, const float* ta, int32_t i) {
    const V2 x = _mm_mul_pd(clampPwd(loadPair<Tail>(pwd, i)), both(512.0));
    storePair<Tail>(out, i, tableLookup(ta, _mm_add_pd(x, both(kLookupBias))));
}

// The PhaseDist Ext kernel: count samples of row ta at the phases in pwd; no phase state.
inline void renderExtKernel(float* out, const float* pwd, const float* ta, int32_t count) {
    int32_t i = 0;
    for (; i + 1 < count; i += 2) renderExtPair<false>(out, pwd, ta, i);
    if (i < count) renderExtPair<true>(out, pwd, ta, i);
}

}  // namespace osc
