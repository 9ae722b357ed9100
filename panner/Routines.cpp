// The routine frame, written once over the pan law and the volume law, and the ten routines.
//
// The path (per sample or per block) is chosen once per call; no sample loop tests a control.
// The loops take four samples at a time through the laws' four-lane form (GainLaws.h) and the
// last up to three one by one. Every output sample depends only on the inputs at its own index
// and every lane does the single sample's operations, so the output does not depend on how the
// host splits a block.
//
// Each loop exists twice: for SSE2 (a group of four in two registers) and, in functions of
// their own, for AVX2 (one register). They share the laws and differ only in the instructions
// that widen four floats to doubles and round them back, written per instruction set because
// GCC 12 splits a generic four-lane conversion in two even for AVX2. Both do the same
// double-precision operations per sample (no FMA), so they give the same bits; open chooses one
// for the instance (se_sdk2/SESimd.h).
#include <immintrin.h>

#include "GainLaws.h"
#include "Module.h"

#define PANNER_INLINE inline __attribute__((always_inline))
#define PANNER_AVX2 __attribute__((target("avx2")))

namespace panner {

// As in GainLaws.h: the helpers are always inlined, no call passes a 32-byte vector (the note
// comes where the templates are instantiated, at the end of the file).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef float Floats4 __attribute__((vector_size(16)));

// Four floats at p, widened, and four doubles rounded to floats at p: SSE2.
PANNER_INLINE Doubles4 widenSse2(const float* p) {
    const __m128 f = _mm_loadu_ps(p);
    return __builtin_convertvector(reinterpret_cast<Floats4>(f), Doubles4);
}
PANNER_INLINE void narrowSse2(float* p, Doubles4 d) {
    _mm_storeu_ps(p, reinterpret_cast<__m128>(__builtin_convertvector(d, Floats4)));
}

// The same with one AVX2 instruction each way.
PANNER_INLINE PANNER_AVX2 Doubles4 widenAvx2(const float* p) {
    return reinterpret_cast<Doubles4>(_mm256_cvtps_pd(_mm_loadu_ps(p)));
}
PANNER_INLINE PANNER_AVX2 void narrowAvx2(float* p, Doubles4 d) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(d)));
}

// The samples from i on, one at a time.
template <class PanLaw, class VolumeLaw>
PANNER_INLINE void perSampleTail(const float* in, const float* volume, const float* pan, float* left, float* right,
                                 int32_t i, int32_t n) {
    for (; i < n; ++i) {
        double l, r;
        PanLaw::store(VolumeLaw::signal(static_cast<double>(in[i]), static_cast<double>(volume[i])),
                      static_cast<double>(pan[i]), l, r);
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
    for (; i + 4 <= n; i += 4) {
        Doubles4 l, r;
        PanLaw::store(VolumeLaw::signal(widenSse2(in + i), widenSse2(volume + i)), widenSse2(pan + i), l, r);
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
        Doubles4 l, r;
        PanLaw::store(VolumeLaw::signal(widenAvx2(in + i), widenAvx2(volume + i)), widenAvx2(pan + i), l, r);
        narrowAvx2(left + i, l);
        narrowAvx2(right + i, r);
    }
    perSampleTail<PanLaw, VolumeLaw>(in, volume, pan, left, right, i, n);
}

// Block path: one gain per side for the whole call.
void blockSse2(const float* in, float* left, float* right, int32_t n, double leftGain, double rightGain) {
    const Doubles4 gL = splat(Doubles4{}, leftGain), gR = splat(Doubles4{}, rightGain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Doubles4 a = widenSse2(in + i);
        narrowSse2(left + i, a * gL);
        narrowSse2(right + i, a * gR);
    }
    blockTail(in, left, right, i, n, leftGain, rightGain);
}

PANNER_AVX2 void blockAvx2(const float* in, float* left, float* right, int32_t n, double leftGain,
                           double rightGain) {
    const Doubles4 gL = splat(Doubles4{}, leftGain), gR = splat(Doubles4{}, rightGain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Doubles4 a = widenAvx2(in + i);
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
    if (m_sleepArmed) {
        const int32_t step = count > 0 ? count : 0;
        m_sleepCountdown = m_sleepCountdown > step ? m_sleepCountdown - step : 0;
        if (m_sleepCountdown <= 0) hostCall(HC_SLEEP);
    }

    // Only samples inside the host's block, in buffers the host has given, are touched; a call
    // with count 0 reads nothing (the offset may then equal the block size, one past the end).
    if (count <= 0 || offset < 0 || offset >= m_blockSize) return;
    const int32_t n = count < m_blockSize - offset ? count : m_blockSize - offset;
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
