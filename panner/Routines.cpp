// The routine frame, written once over the pan law and the volume law, and the ten routines.
//
// The path (per sample or per block) is chosen once per call; no sample loop tests a control.
// The loops work on local pointers so that the compiler can vectorize them (this file is built
// with the dynamic vectorizer cost model; see CMakeLists.txt). Every output sample depends only
// on the inputs at its own index, so vector and scalar iterations give the same bits and the
// output does not depend on how the host splits a block.
//
// Each loop is compiled twice: for SSE2 (two doubles a register) and, in functions of their own,
// for AVX2 (four). Both do the same double-precision operations per sample (no FMA), so they give
// the same bits; open chooses one for the instance (se_sdk2/SESimd.h).
#include "GainLaws.h"
#include "Module.h"

#define PANNER_INLINE inline __attribute__((always_inline))
#define PANNER_AVX2 __attribute__((target("avx2")))

namespace panner {

namespace {

// Per-sample path: Pan and Volume stream.
template <class PanLaw, class VolumeLaw>
PANNER_INLINE void perSampleLoop(const float* in, const float* volume, const float* pan, float* left,
                                 float* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) PanLaw::store(VolumeLaw::signal(in[i], volume[i]), pan[i], left[i], right[i]);
}

// Block path: one gain per side for the whole call.
PANNER_INLINE void blockLoop(const float* in, float* left, float* right, int32_t n, double leftGain,
                             double rightGain) {
    for (int32_t i = 0; i < n; ++i) {
        const double a = in[i];
        left[i] = static_cast<float>(a * leftGain);
        right[i] = static_cast<float>(a * rightGain);
    }
}

template <class PanLaw, class VolumeLaw>
void perSampleSse2(const float* in, const float* volume, const float* pan, float* left, float* right, int32_t n) {
    perSampleLoop<PanLaw, VolumeLaw>(in, volume, pan, left, right, n);
}

template <class PanLaw, class VolumeLaw>
PANNER_AVX2 void perSampleAvx2(const float* in, const float* volume, const float* pan, float* left, float* right,
                               int32_t n) {
    perSampleLoop<PanLaw, VolumeLaw>(in, volume, pan, left, right, n);
}

void blockSse2(const float* in, float* left, float* right, int32_t n, double leftGain, double rightGain) {
    blockLoop(in, left, right, n, leftGain, rightGain);
}

PANNER_AVX2 void blockAvx2(const float* in, float* left, float* right, int32_t n, double leftGain,
                           double rightGain) {
    blockLoop(in, left, right, n, leftGain, rightGain);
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
        PanLaw::gains(m_panBuffer[offset], gL, gR);
        const double v = VolumeLaw::gain(m_volumeBuffer[offset]);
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
