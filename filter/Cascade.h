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
// predecessor's output of the previous step before that is overwritten, with ramp-up and drain
// at the block edges. Inside the block two stages share an SSE2 register. The result is bit for
// bit the stage-by-stage one; the processor overlaps the chains.
//
// Stored values (Out samples, stage memory) below the normal float range are stored as zero, so
// that the filter never holds or computes with subnormal floats after a loud signal dies away.
#pragma once

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FilterModule.h"

namespace svf {

// Added to the damping term of every stage, held as a 32-bit float.
constexpr float kDampingOffset = 1e-18f;

// |v| by the compiler's built-in (an SSE2 mask): MinGW's math.h implements fabs with x87 inline
// assembly on 32-bit x86, which would put x87 code and register moves into every loop.
inline double absolute(double v) { return __builtin_fabs(v); }

// A value as it is stored (Out sample, stage memory): rounded to a float, with anything below
// the normal float range stored as zero. The test is made on the double, so the conversion itself
// never produces a subnormal either (slow on many processors).
inline float storeFloat(double v) {
    float f = static_cast<float>(absolute(v) < static_cast<double>(FLT_MIN) ? 0.0 : v);
#if defined(__GNUC__) && defined(__SSE2__)
    // GCC 12 was seen to drop a (double)(float) round trip when it paired two of them in one
    // vector; an empty asm on the float keeps the rounding in place at no cost.
    __asm__("" : "+x"(f));
#endif
    return f;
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

// Stage memory of a cascade while it runs, in double precision; y holds each stage's latest
// output exactly as the next stage reads it (a float value). Entry S is a spare lane for the
// paired loop when S is odd; nothing reads its results.
template <int S>
struct CascadeState {
    static constexpr int kLanes = (S + 1) / 2 * 2;
    double low[kLanes];
    double band[kLanes];
    double y[kLanes];
};

template <Tap T, int S, bool Streaming>
struct CascadeRun {
    const float* in;
    float* out;
    const float* cutoff;
    int32_t count;
    double q;
    double fStatic;
    CascadeState<S> st;

    // Stage s at sample i; its input is stage s - 1's output of the previous step.
    __attribute__((always_inline)) void step(int s, int32_t i) {
        const double x = s == 0 ? static_cast<double>(in[i]) : st.y[s - 1];
        const double f = Streaming ? absolute(static_cast<double>(cutoff[i])) : fStatic;
        const double c = kDampingOffset;
        st.low[s] += f * st.band[s];
        const double high = (x - st.low[s]) - (q * st.band[s] + c);
        st.band[s] += f * high;
        st.y[s] = storeFloat(tapValue<T>(x, st.low[s], st.band[s], high));
    }

    // A step at the block edges, where only the stages with a sample inside the block run.
    __attribute__((always_inline)) void edgeStep(int32_t t) {
#pragma GCC unroll 8
        for (int s = S - 1; s >= 0; --s)
            if (static_cast<uint32_t>(t - s) < static_cast<uint32_t>(count)) step(s, t - s);
        if (static_cast<uint32_t>(t - (S - 1)) < static_cast<uint32_t>(count))
            out[t - (S - 1)] = static_cast<float>(st.y[S - 1]);
    }

    // Steps first to end - 1, where every stage has a sample inside the block, in scalar form.
    __attribute__((always_inline)) void steadyScalar(int32_t first, int32_t end) {
        for (int32_t t = first; t < end; ++t) {
#pragma GCC unroll 8
            for (int s = S - 1; s >= 0; --s) step(s, t - s);
            out[t - (S - 1)] = static_cast<float>(st.y[S - 1]);
        }
    }

#if defined(__SSE2__)
    // The same steps with two stages per SSE2 register: pair p holds stages 2p (low lane) and
    // 2p + 1 (high lane). Packed double arithmetic rounds exactly like the scalar form.
    __attribute__((always_inline)) void steadyPaired(int32_t first, int32_t end) {
        constexpr int P = (S + 1) / 2;
        __m128d L[P], B[P], Y[P];
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p) {
            L[p] = _mm_loadu_pd(&st.low[2 * p]);
            B[p] = _mm_loadu_pd(&st.band[2 * p]);
            Y[p] = _mm_loadu_pd(&st.y[2 * p]);
        }
        const __m128d qv = _mm_set1_pd(q);
        const __m128d cv = _mm_set1_pd(static_cast<double>(kDampingOffset));
        const __m128d fv = _mm_set1_pd(fStatic);
        const __m128d absMaskD = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        const __m128d smallest = _mm_set1_pd(static_cast<double>(FLT_MIN));
        // A streaming cutoff is read as |value| in double precision once per sample, into a
        // reversed copy per stretch of steps: pair p then loads its two lanes (sample t - 2p and
        // t - 2p - 1) with one load.
        constexpr int32_t kStretch = 256;
        double reversed[Streaming ? kStretch + 2 * P : 1];
        for (int32_t start = first; start < end; start += kStretch) {
            const int32_t stop = end - start > kStretch ? start + kStretch : end;
            if (Streaming) {
                for (int32_t j = 0; j < stop - start + 2 * P - 1; ++j) {
                    const int32_t i = stop - 1 - j;
                    reversed[j] = absolute(static_cast<double>(cutoff[i > 0 ? i : 0]));  // 0: spare lane
                }
            }
            for (int32_t t = start; t < stop; ++t) {
                __m128 lastOut = _mm_setzero_ps();
#pragma GCC unroll 8
                for (int p = P - 1; p >= 0; --p) {
                    const __m128d x = p == 0 ? _mm_unpacklo_pd(_mm_set_sd(static_cast<double>(in[t])), Y[0])
                                             : _mm_shuffle_pd(Y[p > 0 ? p - 1 : 0], Y[p], 1);
                    const __m128d f = Streaming ? _mm_loadu_pd(&reversed[stop - 1 - t + 2 * p]) : fv;
                    L[p] = _mm_add_pd(L[p], _mm_mul_pd(f, B[p]));
                    const __m128d h = _mm_sub_pd(_mm_sub_pd(x, L[p]), _mm_add_pd(_mm_mul_pd(qv, B[p]), cv));
                    B[p] = _mm_add_pd(B[p], _mm_mul_pd(f, h));
                    __m128d v;
                    switch (T) {
                        case Tap::Low: v = L[p]; break;
                        case Tap::High: v = h; break;
                        case Tap::Band: v = B[p]; break;
                        case Tap::Notch: v = _mm_add_pd(h, L[p]); break;
                        case Tap::PeakA: v = _mm_add_pd(x, B[p]); break;
                        default: v = _mm_sub_pd(L[p], h); break;
                    }
                    v = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(v, absMaskD), smallest), v);
                    const __m128 vf = _mm_cvtpd_ps(v);
                    Y[p] = _mm_cvtps_pd(vf);
                    if (p == P - 1) lastOut = (S % 2 == 0) ? _mm_shuffle_ps(vf, vf, 1) : vf;
                }
                _mm_store_ss(&out[t - (S - 1)], lastOut);
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p) {
            _mm_storeu_pd(&st.low[2 * p], L[p]);
            _mm_storeu_pd(&st.band[2 * p], B[p]);
            _mm_storeu_pd(&st.y[2 * p], Y[p]);
        }
    }
#endif

    void run(FilterStage* stages) {
        for (int s = 0; s < CascadeState<S>::kLanes; ++s) {
            st.low[s] = s < S ? stages[s].low : 0.0;
            st.band[s] = s < S ? stages[s].band : 0.0;
            st.y[s] = 0.0;
        }
        const int32_t rampEnd = S - 1 < count ? S - 1 : count;
        int32_t t = 0;
        for (; t < rampEnd; ++t) edgeStep(t);
        if (t < count) {
#if defined(__SSE2__)
            if (S > 1)
                steadyPaired(t, count);
            else
#endif
                steadyScalar(t, count);
            t = count;
        }
        for (; t < count + S - 1; ++t) edgeStep(t);
        for (int s = 0; s < S; ++s) {
            stages[s].low = storeFloat(st.low[s]);
            stages[s].band = storeFloat(st.band[s]);
        }
    }
};

// Runs S stages over count samples: in[0..count) in, out[0..count) out, cutoff[0..count) the
// cutoff coefficients when Streaming, else cutoff[0] for all. Stage memory in and out of stages.
template <Tap T, int S, bool Streaming>
void runCascade(const float* in, float* out, const float* cutoff, int32_t count, double q,
                FilterStage* stages) {
    CascadeRun<T, S, Streaming> r;
    r.in = in;
    r.out = out;
    r.cutoff = cutoff;
    r.count = count;
    r.q = q;
    r.fStatic = absolute(static_cast<double>(cutoff[0]));
    r.run(stages);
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
