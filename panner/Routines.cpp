// The routine frame, written once over the pan law and the volume law, and the ten routines.
//
// The path (per sample or per block) is chosen once per call; no sample loop tests a control.
// The loops work on local pointers so that the compiler can vectorize them (this file is built
// with the dynamic vectorizer cost model; see CMakeLists.txt). Every output sample depends only
// on the inputs at its own index, so vector and scalar iterations give the same bits and the
// output does not depend on how the host splits a block.
#include "GainLaws.h"
#include "Module.h"
#include "SEBlockSpan.h"

namespace panner {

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
        for (int32_t i = 0; i < n; ++i)
            PanLaw::store(VolumeLaw::signal(in[i], volume[i]), pan[i], left[i], right[i]);
    } else {
        // Pan and Volume are constant whenever this path runs: their first sample holds the value.
        double gL, gR;
        PanLaw::gains(m_panBuffer[offset], gL, gR);
        const double v = VolumeLaw::gain(m_volumeBuffer[offset]);
        const double leftGain = gL * v;
        const double rightGain = gR * v;
        for (int32_t i = 0; i < n; ++i) {
            const double a = in[i];
            left[i] = static_cast<float>(a * leftGain);
            right[i] = static_cast<float>(a * rightGain);
        }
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
