// The routine frame, written once over the pan law and the volume law, and the ten routines.
//
// The path (per sample or per block) is chosen once per call; no sample loop tests a control.
// Each loop exists twice: for SSE2, two samples at a time (one register of doubles), and, in
// functions of their own, for AVX2, four at a time; the last samples go one by one. They share
// the laws (GainLaws.h, written once for one, two and four lanes) and differ only in the
// instructions that widen floats to doubles and round them back, written per instruction set
// (GCC 12 splits a generic four-lane conversion in two even for AVX2). Every output sample
// depends only on the inputs at its own index and every lane does the single sample's
// operations (no FMA), so both paths give the same bits and the output does not depend on how
// the host splits a block; open chooses the path for the instance (se_sdk2/SESimd.h).
#include <immintrin.h>

#include "GainLaws.h"
#include "Module.h"
#include "SEBlockSpan.h"

#define PANNER_INLINE inline __attribute__((always_inline))
#define PANNER_AVX2 __attribute__((target("avx2")))

namespace panner {

namespace {

// Two floats at p, widened, and two doubles rounded to floats at p: SSE2. (Vectors by reference,
// as in GainLaws.h.)
PANNER_INLINE void widenSse2(const float* p, Doubles2& out) {
    out = reinterpret_cast<Doubles2>(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
}
PANNER_INLINE void narrowSse2(float* p, const Doubles2& d) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(reinterpret_cast<__m128d>(d))));
}

// Four at a time with one AVX2 instruction each way.
PANNER_INLINE PANNER_AVX2 void widenAvx2(const float* p, Doubles4& out) {
    out = reinterpret_cast<Doubles4>(_mm256_cvtps_pd(_mm_loadu_ps(p)));
}
PANNER_INLINE PANNER_AVX2 void narrowAvx2(float* p, const Doubles4& d) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(d)));
}

// The samples from i on, one at a time.
template <class PanLaw, class VolumeLaw>
PANNER_INLINE void perSampleTail(const float* in, const float* volume, const float* pan, float* left, float* right,
                                 int32_t i, int32_t n) {
    for (; i < n; ++i) {
        double x, l, r;
        VolumeLaw::signal(static_cast<double>(in[i]), static_cast<double>(volume[i]), x);
        PanLaw::store(x, static_cast<double>(pan[i]), l, r);
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
}

PANNER_INLINE void blockTail(const float* in, float* left, float* right, int32_t i, int32_t n, double leftGain,
                             double rightGain) {
    for (; i < n; ++i) {
        const double a = in[i];
        left[i] = static_cast<float>(a * leftGain);
        right[i] = static_cast<float>(a * rightGain);
    }
}

// Per-sample path: Pan and Volume stream.
template <class PanLaw, class VolumeLaw>
void perSampleSse2(const float* in, const float* volume, const float* pan, float* left, float* right, int32_t n) {
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Doubles2 a, v, p, x, l, r;
        widenSse2(in + i, a);
        widenSse2(volume + i, v);
        widenSse2(pan + i, p);
        VolumeLaw::signal(a, v, x);
        PanLaw::store(x, p, l, r);
        narrowSse2(left + i, l);
        narrowSse2(right + i, r);
    }
    perSampleTail<PanLaw, VolumeLaw>(in, volume, pan, left, right, i, n);
}

template <class PanLaw, class VolumeLaw>
PANNER_AVX2 void perSampleAvx2(const float* in, const float* volume, const float* pan, float* left, float* right,
                               int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Doubles4 a, v, p, x, l, r;
        widenAvx2(in + i, a);
        widenAvx2(volume + i, v);
        widenAvx2(pan + i, p);
        VolumeLaw::signal(a, v, x);
        PanLaw::store(x, p, l, r);
        narrowAvx2(left + i, l);
        narrowAvx2(right + i, r);
    }
    perSampleTail<PanLaw, VolumeLaw>(in, volume, pan, left, right, i, n);
}

// Block path: one gain per side for the whole call.
void blockSse2(const float* in, float* left, float* right, int32_t n, double leftGain, double rightGain) {
    Doubles2 gL, gR;
    splat(gL, leftGain);
    splat(gR, rightGain);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Doubles2 a;
        widenSse2(in + i, a);
        narrowSse2(left + i, a * gL);
        narrowSse2(right + i, a * gR);
    }
    blockTail(in, left, right, i, n, leftGain, rightGain);
}

PANNER_AVX2 void blockAvx2(const float* in, float* left, float* right, int32_t n, double leftGain,
                           double rightGain) {
    Doubles4 gL, gR;
    splat(gL, leftGain);
    splat(gR, rightGain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Doubles4 a;
        widenAvx2(in + i, a);
        narrowAvx2(left + i, a * gL);
        narrowAvx2(right + i, a * gR);
    }
    blockTail(in, left, right, i, n, leftGain, rightGain);
}

}  // namespace

template <class PanLaw, class VolumeLaw>
void Module::processFrame(int32_t offset, int32_t count) {
    // Sleep countdown: counts the host's samples down to a floor of 0, so a settled module that is
    // called on and on keeps asking to sleep and the count never overflows.
    if (m_sleepArmed) m_sleepCountdown.countDown(*this, count);

    // Only samples inside the host's block, in buffers the host has given, are touched; a call
    // with count 0 reads nothing (the offset may then equal the block size, one past the end).
    const int32_t n = samplesInBlock(m_blockSize, offset, count);
    if (n == 0) return;
    if (!m_inBuffer || !m_leftBuffer || !m_rightBuffer || !m_panBuffer || !m_volumeBuffer) return;

    const float* in = m_inBuffer + offset;
    float* left = m_leftBuffer + offset;
    float* right = m_rightBuffer + offset;

    if (m_controlsStreaming) {
        const float* pan = m_panBuffer + offset;
        const float* volume = m_volumeBuffer + offset;
        if (m_wide)
            perSampleAvx2<PanLaw, VolumeLaw>(in, volume, pan, left, right, n);
        else
            perSampleSse2<PanLaw, VolumeLaw>(in, volume, pan, left, right, n);
    } else {
        // Pan and Volume are constant whenever this path runs: their first sample holds the value.
        double gL, gR;
        PanLaw::gains(static_cast<double>(m_panBuffer[offset]), gL, gR);
        const double v = VolumeLaw::gain(static_cast<double>(m_volumeBuffer[offset]));
        const double leftGain = gL * v;
        const double rightGain = gR * v;
        if (m_wide)
            blockAvx2(in, left, right, n, leftGain, rightGain);
        else
            blockSse2(in, left, right, n, leftGain, rightGain);
    }
}

void Module::processBalancedLinear(int32_t o, int32_t n) { processFrame<BalancedPan, LinearVolume>(o, n); }
void Module::processBalancedAnalogue(int32_t o, int32_t n) { processFrame<BalancedPan, AnalogueVolume>(o, n); }
void Module::processAnalogueLinear(int32_t o, int32_t n) { processFrame<AnaloguePan, LinearVolume>(o, n); }
void Module::processAnalogueAnalogue(int32_t o, int32_t n) { processFrame<AnaloguePan, AnalogueVolume>(o, n); }
void Module::processPeak1Linear(int32_t o, int32_t n) { processFrame<Peak1Pan, LinearVolume>(o, n); }
void Module::processPeak1Analogue(int32_t o, int32_t n) { processFrame<Peak1Pan, AnalogueVolume>(o, n); }
void Module::processPeak2Linear(int32_t o, int32_t n) { processFrame<Peak2Pan, LinearVolume>(o, n); }
void Module::processPeak2Analogue(int32_t o, int32_t n) { processFrame<Peak2Pan, AnalogueVolume>(o, n); }
void Module::processPeak3Linear(int32_t o, int32_t n) { processFrame<Peak3Pan, LinearVolume>(o, n); }
void Module::processPeak3Analogue(int32_t o, int32_t n) { processFrame<Peak3Pan, AnalogueVolume>(o, n); }

}  // namespace panner
