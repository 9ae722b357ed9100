// The sample loop of the cascaded state-variable filter (Chamberlin's two-integrator form).
//
// Per stage and sample, with x the stage's input, f the cutoff coefficient and q the damping:
//   L += f * B;  H = (x - L) - (q * B + 1e-18);  B += f * H;  output = tap(x, L, B, H)
// (stageStep and tapValue below, the one definition every path uses).
// L, B and H are carried in double precision; each stage's output is rounded to a 32-bit float,
// because the next stage reads it from the Out buffer as a float, and the stage memory is stored
// as floats at the end of the call.
//
// One stage is a chain of dependent operations per sample, so running the stages one after the
// other costs S chains. The stages are independent chains, though: stage s only needs stage
// s - 1's output of the previous sample. The cascade therefore runs as a wavefront: at step t
// stage s handles sample t - s, stages taken in descending order so that each reads its
// predecessor's output of the previous step before that is overwritten, with ramp-up and drain
// at the block edges. Inside the block two stages share an SSE2 register, or four an AVX2 one
// (the 32-bit build has only eight vector registers: sixteen doubles of an eight-stage cascade
// spill as SSE2 pairs and fit as AVX2 quads). Every lane does exactly the scalar operations of its
// stage, so the result is bit for bit the stage-by-stage one on either path; the processor
// overlaps the chains. The path is chosen at open (cascadeKernels); there is no FMA on either.
//
// Stored values (Out samples, stage memory) below the normal float range are stored as zero, so
// that the filter never holds or computes with subnormal floats after a loud signal dies away.
#pragma once

#include <cfloat>
#include <cstdint>

#include <emmintrin.h>
#include <immintrin.h>

#include "Module.h"
#include "SESimd.h"

namespace svf {

// Added to the damping term of every stage, held as a 32-bit float.
constexpr float kDampingOffset = 1e-18f;

#define SVF_INLINE inline __attribute__((always_inline))
#define SVF_AVX2 __attribute__((target("avx2")))

// The instruction set a cascade is compiled for. The wide one is a template argument of its own,
// so that its code never shares a symbol (and so a compiled copy) with the SSE2 code.
enum class Isa { Sse2, Avx2 };

// |v| by the compiler's built-in (an SSE2 mask): MinGW's math.h implements fabs with x87 inline
// assembly on 32-bit x86, which would put x87 code and register moves into every loop.
SVF_INLINE double absolute(double v) { return __builtin_fabs(v); }

// A value as it is stored (Out sample, stage memory): rounded to a float, with anything below
// the normal float range stored as zero. The test is made on the double, so the conversion itself
// never produces a subnormal either (slow on many processors).
SVF_INLINE float storeFloat(double v) {
    float f = static_cast<float>(absolute(v) < static_cast<double>(FLT_MIN) ? 0.0 : v);
#if defined(__GNUC__)
    // GCC 12 was seen to drop a (double)(float) round trip when it paired two of them in one
    // vector; an empty asm on the float keeps the rounding in place at no cost.
    __asm__("" : "+x"(f));
#endif
    return f;
}

// One stage's step and its taps, written once for a double and for the packed doubles of the
// SSE2 and AVX2 paths (__m128d and __m256d take the same arithmetic operators, one lane each, in
// the same order, so every path rounds alike; no target here enables FMA, so no multiply and add is
// fused into one rounding). Vectors go in and out by reference: a 32-byte vector
// passed or returned by value in code compiled for SSE2 has no agreed calling convention.
// L += f * B;  H = (x - L) - (q * B + c);  B += f * H.
template <class V>
SVF_INLINE void stageStep(const V& x, const V& f, const V& q, const V& c, V& low, V& band, V& high) {
    low = low + f * band;
    high = (x - low) - (q * band + c);
    band = band + f * high;
}

template <Tap T, class V>
SVF_INLINE void tapValue(const V& x, const V& low, const V& band, const V& high, V& out) {
    switch (T) {
        case Tap::Low: out = low; break;
        case Tap::High: out = high; break;
        case Tap::Band: out = band; break;
        case Tap::Notch: out = high + low; break;
        case Tap::PeakA: out = x + band; break;
        case Tap::PeakB: out = low - high; break;
    }
}

// Stage memory of a cascade while it runs, in double precision; y holds each stage's output of
// the latest step exactly as the next stage reads it (a float value), yBefore its output of the
// step before. Entries from S on are spare lanes that fill the last SSE2 pair or the AVX2
// registers; nothing reads their results.
template <int S>
struct CascadeState {
    static constexpr int kLanes = 8;
    double low[kLanes];
    double band[kLanes];
    double y[kLanes];
    double yBefore[kLanes];
};

template <Isa I, Tap T, int S, bool Streaming>
struct CascadeRun {
    const float* in;
    float* out;
    const float* cutoff;
    int32_t count;
    double q;
    double fStatic;
    CascadeState<S> st;

    // The wavefront's skew: at step t stage s handles sample t - D s, so a stage's input is its
    // predecessor's output of D steps before. The AVX2 registers take two steps, which leaves
    // the predecessor two steps to produce it (one step is less than the rounding and lane move
    // take after a stage's last operation, for most taps).
    static constexpr int D = (I == Isa::Avx2 && S > 2) ? 2 : 1;

    // Stage s at sample i.
    SVF_INLINE double step(int s, int32_t i) {
        const double x = s == 0 ? static_cast<double>(in[i]) : (D == 1 ? st.y[s - 1] : st.yBefore[s - 1]);
        const double f = Streaming ? absolute(static_cast<double>(cutoff[i])) : fStatic;
        const double c = kDampingOffset;
        double high, out;
        stageStep(x, f, q, c, st.low[s], st.band[s], high);
        tapValue<T>(x, st.low[s], st.band[s], high, out);
        return storeFloat(out);
    }

    // A step at the block edges, where only the stages with a sample inside the block run; the
    // outputs move down the history every step, run or not, so that y and yBefore always belong
    // to the last two steps.
    SVF_INLINE void edgeStep(int32_t t) {
#pragma GCC unroll 8
        for (int s = S - 1; s >= 0; --s) {
            const bool inside = static_cast<uint32_t>(t - D * s) < static_cast<uint32_t>(count);
            const double y = inside ? step(s, t - D * s) : st.y[s];
            if (D == 2) st.yBefore[s] = st.y[s];
            st.y[s] = y;
        }
        if (static_cast<uint32_t>(t - D * (S - 1)) < static_cast<uint32_t>(count))
            out[t - D * (S - 1)] = static_cast<float>(st.y[S - 1]);
    }

    // Steps first to end - 1, where every stage has a sample inside the block, in scalar form.
    SVF_INLINE void steadyScalar(int32_t first, int32_t end) {
        for (int32_t t = first; t < end; ++t) {
#pragma GCC unroll 8
            for (int s = S - 1; s >= 0; --s) st.y[s] = step(s, t - s);
            out[t - (S - 1)] = static_cast<float>(st.y[S - 1]);
        }
    }

    // The same steps with two stages per SSE2 register: pair p holds stages 2p (low lane) and
    // 2p + 1 (high lane). Packed double arithmetic rounds exactly like the scalar form.
    SVF_INLINE void steadyPaired(int32_t first, int32_t end) {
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
                    __m128d h, v;
                    stageStep(x, f, qv, cv, L[p], B[p], h);
                    tapValue<T>(x, L[p], B[p], h, v);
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

    // The same steps with four stages per AVX2 register, even stages in one (lane k: stage 2k) and
    // odd ones in the other (lane k: stage 2k + 1), and a skew of two steps per stage. An odd
    // stage's input is then the same lane of the even register two steps before, and an even
    // stage's the odd register of two steps before moved up one lane, with the input sample in
    // lane 0: one lane move per step, where consecutive stages in one register would need two.
    // The processor sees a chain from register to register (it cannot know that it runs along the
    // diagonal of the wavefront); the layout and the skew keep it shorter than one stage's own
    // recursion, which is all that an eight-stage step then waits for.
    // A function of its own (one call per block): only it is compiled for AVX2 by itself.
    __attribute__((noinline)) SVF_AVX2 void steadyWide(int32_t first, int32_t end) {
        static_assert(S <= 8 && D == 2, "two registers of four stages, two steps apart");
        __m256d L[2], B[2], Y1[2], Y2[2];  // Y1: outputs of the last step, Y2: of the step before
        for (int r = 0; r < 2; ++r) {
            L[r] = _mm256_setr_pd(st.low[r], st.low[r + 2], st.low[r + 4], st.low[r + 6]);
            B[r] = _mm256_setr_pd(st.band[r], st.band[r + 2], st.band[r + 4], st.band[r + 6]);
            Y1[r] = _mm256_setr_pd(st.y[r], st.y[r + 2], st.y[r + 4], st.y[r + 6]);
            Y2[r] = _mm256_setr_pd(st.yBefore[r], st.yBefore[r + 2], st.yBefore[r + 4], st.yBefore[r + 6]);
        }
        const __m256d qv = _mm256_set1_pd(q);
        const __m256d cv = _mm256_set1_pd(static_cast<double>(kDampingOffset));
        const __m256d fv = _mm256_set1_pd(fStatic);
        const __m256d absMaskD = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        const __m256d smallest = _mm256_set1_pd(static_cast<double>(FLT_MIN));
        constexpr int kLast = (S - 1) % 2;  // register of the last stage
        constexpr int kLane = (S - 1) / 2;  // and its lane
        // A streaming cutoff: at step t the even register needs the samples t, t - 4, t - 8,
        // t - 12 (stages 0, 2, 4, 6) and the odd one t - 2, t - 6, ... . Per stretch of steps
        // each |value| is stored once, in double precision, into one of four rows by its sample
        // index modulo 4, each row in descending sample order: the four values of a register are
        // then next to each other.
        constexpr int32_t kStretch = 256;
        constexpr int32_t kBack = 14;  // samples before the stretch that its first step reads
        constexpr int32_t kRow = (kStretch + kBack + 3) / 4;
        double rows[4][Streaming ? kRow : 1];
        for (int32_t start = first; start < end; start += kStretch) {
            const int32_t stop = end - start > kStretch ? start + kStretch : end;
            const int32_t base = start - kBack;
            auto at = [&](int32_t i) { return &rows[(i - base) & 3][kRow - 1 - ((i - base) >> 2)]; };
            if (Streaming) {
                for (int32_t i = base; i < stop; ++i)
                    *at(i) = absolute(static_cast<double>(cutoff[i > 0 ? i : 0]));  // 0: spare lanes
            }
            for (int32_t t = start; t < stop; ++t) {
                const __m256d x[2] = {
                    _mm256_blend_pd(_mm256_permute4x64_pd(Y2[1], _MM_SHUFFLE(2, 1, 0, 3)),
                                    _mm256_set1_pd(static_cast<double>(in[t])), 1),
                    Y2[0]};
                Y2[0] = Y1[0];
                Y2[1] = Y1[1];
                __m128 lastOut = _mm_setzero_ps();
                for (int r = 0; r < 2; ++r) {
                    const __m256d f = Streaming ? _mm256_loadu_pd(at(t - 2 * r)) : fv;
                    __m256d h, v;
                    stageStep(x[r], f, qv, cv, L[r], B[r], h);
                    tapValue<T>(x[r], L[r], B[r], h, v);
                    v = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(v, absMaskD), smallest, _CMP_LT_OS), v);
                    const __m128 vf = _mm256_cvtpd_ps(v);
                    Y1[r] = _mm256_cvtps_pd(vf);
                    if (r == kLast) lastOut = _mm_shuffle_ps(vf, vf, kLane);
                }
                _mm_store_ss(&out[t - D * (S - 1)], lastOut);
            }
        }
        alignas(32) double held[4][2][4];
        for (int r = 0; r < 2; ++r) {
            _mm256_store_pd(held[0][r], L[r]);
            _mm256_store_pd(held[1][r], B[r]);
            _mm256_store_pd(held[2][r], Y1[r]);
            _mm256_store_pd(held[3][r], Y2[r]);
        }
        for (int s = 0; s < 8; ++s) {
            st.low[s] = held[0][s % 2][s / 2];
            st.band[s] = held[1][s % 2][s / 2];
            st.y[s] = held[2][s % 2][s / 2];
            st.yBefore[s] = held[3][s % 2][s / 2];
        }
    }

    SVF_INLINE void run(FilterStage* stages) {
        for (int s = 0; s < CascadeState<S>::kLanes; ++s) {
            st.low[s] = s < S ? stages[s].low : 0.0;
            st.band[s] = s < S ? stages[s].band : 0.0;
            st.y[s] = 0.0;
            st.yBefore[s] = 0.0;
        }
        // Steps D (S - 1) to count - 1 have every stage inside the block; the others are edges.
        const int32_t rampEnd = D * (S - 1) < count ? D * (S - 1) : count;
        int32_t t = 0;
        for (; t < rampEnd; ++t) edgeStep(t);
        if (t < count) {
            if constexpr (I == Isa::Avx2 && S > 2)
                steadyWide(t, count);
            else if constexpr (S > 1)
                steadyPaired(t, count);
            else
                steadyScalar(t, count);
            t = count;
        }
        for (; t < count + D * (S - 1); ++t) edgeStep(t);
        for (int s = 0; s < S; ++s) {
            stages[s].low = storeFloat(st.low[s]);
            stages[s].band = storeFloat(st.band[s]);
        }
    }
};

// Runs S stages over count samples: in[0..count) in, out[0..count) out, cutoff[0..count) the
// cutoff coefficients when Streaming, else cutoff[0] for all. Stage memory in and out of stages.
template <Isa I, Tap T, int S, bool Streaming>
SVF_INLINE void runStages(const float* in, float* out, const float* cutoff, int32_t count, double q,
                          FilterStage* stages) {
    CascadeRun<I, T, S, Streaming> r;
    r.in = in;
    r.out = out;
    r.cutoff = cutoff;
    r.count = count;
    r.q = q;
    r.fStatic = absolute(static_cast<double>(cutoff[0]));
    r.run(stages);
}

// The cascade for a stage count known only at run time (1 to 8), chosen once per call.
template <Isa I, Tap T, bool Streaming>
SVF_INLINE void runAnyStages(int32_t stageCount, const float* in, float* out, const float* cutoff,
                             int32_t count, double q, FilterStage* stages) {
    switch (stageCount) {
        case 1: runStages<I, T, 1, Streaming>(in, out, cutoff, count, q, stages); break;
        case 2: runStages<I, T, 2, Streaming>(in, out, cutoff, count, q, stages); break;
        case 3: runStages<I, T, 3, Streaming>(in, out, cutoff, count, q, stages); break;
        case 4: runStages<I, T, 4, Streaming>(in, out, cutoff, count, q, stages); break;
        case 5: runStages<I, T, 5, Streaming>(in, out, cutoff, count, q, stages); break;
        case 6: runStages<I, T, 6, Streaming>(in, out, cutoff, count, q, stages); break;
        case 7: runStages<I, T, 7, Streaming>(in, out, cutoff, count, q, stages); break;
        default: runStages<I, T, 8, Streaming>(in, out, cutoff, count, q, stages); break;
    }
}

// One kernel per tap and cutoff source, in each instruction set; everything above is inlined
// into these, so each is compiled for its own instruction set only.
template <Tap T, bool Streaming>
void cascadeSse2(int32_t stageCount, const float* in, float* out, const float* cutoff, int32_t count, double q,
                 FilterStage* stages) {
    runAnyStages<Isa::Sse2, T, Streaming>(stageCount, in, out, cutoff, count, q, stages);
}

template <Tap T, bool Streaming>
SVF_AVX2 void cascadeAvx2(int32_t stageCount, const float* in, float* out, const float* cutoff, int32_t count,
                          double q, FilterStage* stages) {
    runAnyStages<Isa::Avx2, T, Streaming>(stageCount, in, out, cutoff, count, q, stages);
}

using CascadeKernel = void (*)(int32_t stageCount, const float* in, float* out, const float* cutoff,
                               int32_t count, double q, FilterStage* stages);

// The kernels of one instruction set, by tap (Tap order) and cutoff source (static, streaming).
struct CascadeKernels {
    CascadeKernel run[6][2];
};

#define SVF_KERNELS(fn)                                                                      \
    {{{fn<Tap::Low, false>, fn<Tap::Low, true>},     {fn<Tap::High, false>, fn<Tap::High, true>},   \
      {fn<Tap::Band, false>, fn<Tap::Band, true>},   {fn<Tap::Notch, false>, fn<Tap::Notch, true>}, \
      {fn<Tap::PeakA, false>, fn<Tap::PeakA, true>}, {fn<Tap::PeakB, false>, fn<Tap::PeakB, true>}}}

// The kernels of the path chosen at open.
inline const CascadeKernels& cascadeKernels(SESimdPath path) {
    static constexpr CascadeKernels kSse2 = SVF_KERNELS(cascadeSse2);
    static constexpr CascadeKernels kAvx2 = SVF_KERNELS(cascadeAvx2);
    return path == SESimdPath::Avx2 ? kAvx2 : kSse2;
}

#undef SVF_KERNELS

}  // namespace svf
