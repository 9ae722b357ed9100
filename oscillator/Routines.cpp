// The oscillator's block routines: eighteen main routines from one frame (RoutineFrame.h),
// PhaseDist Ext, the three sync wrappers, the two stopped states, and the routine selection with
// the HOLD and Active steps.
#include <cstdint>

#include "Module.h"
#include "RoutineFrame.h"

namespace osc {

namespace {

using F = Formula;
using P = PitchFollow;

template <void (Module::*R)(int32_t, int32_t)>
constexpr ProcessFunction fn() {
    return SEModule_base::routine<Module, R>();
}

// Main routines by Wave Mode value (0 to 5) and variant (per call, per sample Oct, per sample linear).
constexpr ProcessFunction kMainRoutines[6][3] = {
    {fn<&Module::processSingleBlock>(), fn<&Module::processSingleOct>(), fn<&Module::processSingleLin>()},
    {fn<&Module::processDualPlusBlock>(), fn<&Module::processDualPlusOct>(), fn<&Module::processDualPlusLin>()},
    {fn<&Module::processDualMinusBlock>(), fn<&Module::processDualMinusOct>(), fn<&Module::processDualMinusLin>()},
    {fn<&Module::processWidthPlusBlock>(), fn<&Module::processWidthPlusOct>(), fn<&Module::processWidthPlusLin>()},
    {fn<&Module::processWidthMinusBlock>(), fn<&Module::processWidthMinusOct>(), fn<&Module::processWidthMinusLin>()},
    {fn<&Module::processPhaseDistBlock>(), fn<&Module::processPhaseDistOct>(), fn<&Module::processPhaseDistLin>()},
};
constexpr ProcessFunction kPhaseDistExt = fn<&Module::processPhaseDistExt>();
constexpr ProcessFunction kSyncLow = fn<&Module::processSyncLow>();
constexpr ProcessFunction kSyncHighOct = fn<&Module::processSyncHighOct>();
constexpr ProcessFunction kSyncHighLin = fn<&Module::processSyncHighLin>();
constexpr ProcessFunction kHold = fn<&Module::processHold>();
constexpr ProcessFunction kInactive = fn<&Module::processInactive>();

// Wave Mode 7 is PhaseDist Ext; 6, negative and larger values have no routine.
const ProcessFunction* mainRoutine(int16_t waveMode, int variant) {
    if (waveMode >= 0 && waveMode <= 5) return &kMainRoutines[waveMode][variant];
    if (waveMode == 7) return &kPhaseDistExt;
    return nullptr;
}

enum class EdgePhase { Zero, Oct, Linear };

// Phase at a rising Sync edge: 0, or how far the wave has run since the zero crossing placed
// between the two Sync samples (the ratio is in [0, 1]; NaN from infinite samples counts as 1).
template <EdgePhase E>
double edgePhase(const Module& m, float pitch, float prev, float cur) {
    if constexpr (E == EdgePhase::Zero) {
        return 0.0;
    } else {
        double e = E == EdgePhase::Oct ? octIncrementNearest(*m.m_pitch, pitch)
                                       : static_cast<double>(pitch) * m.m_linearFactor;
        e = clampFinite(e, -kMaxIncrement, kMaxIncrement);
        double ratio = static_cast<double>(cur) / (static_cast<double>(cur) - static_cast<double>(prev));
        ratio = (ratio >= 0.0 && ratio <= 1.0) ? ratio : 1.0;
        return static_cast<float>(e * ratio);
    }
}

inline void runInner(Module& m, int32_t offset, int32_t count) {
    m.m_innerProcess.code(static_cast<SEModule_base*>(&m), offset, count);
}

// Cuts the call at every rising edge of Sync (previous sample not above 0, this one above 0),
// sets the phase there and runs the inner routine on each piece; never on an empty one.
template <EdgePhase E>
void syncWrapper(Module& m, int32_t offset, int32_t count) {
    if (count <= 0) return;
    const float* sync = m.m_syncBuffer + offset;
    float prev = m.m_lastSync;
    int32_t start = 0;
    for (int32_t s = 0; s < count; ++s) {
        const float cur = sync[s];
        if (!(prev > 0.0f) && cur > 0.0f) {
            if (s > start) runInner(m, offset + start, s - start);
            m.m_phase = edgePhase<E>(m, m.m_pitchBuffer[offset + s], prev, cur);
            start = s;
        }
        prev = cur;
    }
    m.m_lastSync = prev;
    runInner(m, offset + start, count - start);
}

// Stopped states: count the samples down (stopping at a floor) and ask to sleep once a whole
// buffer has been written, on this and every later call.
void countDown(Module& m, int32_t count) {
    if (count > 0) {
        const int64_t left = static_cast<int64_t>(m.m_sleepCountdown) - count;
        m.m_sleepCountdown = left < kSleepFloor ? kSleepFloor : static_cast<int32_t>(left);
    }
    if (m.m_sleepCountdown <= 0) m.hostCall(HC_SLEEP);
}

void fillOutput(float* out, float value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = value;
}

}  // namespace

void Module::processSingleBlock(int32_t o, int32_t n) { renderFrame<F::Single, P::PerCall>(*this, o, n); }
void Module::processSingleOct(int32_t o, int32_t n) { renderFrame<F::Single, P::Oct>(*this, o, n); }
void Module::processSingleLin(int32_t o, int32_t n) { renderFrame<F::Single, P::Linear>(*this, o, n); }
void Module::processDualPlusBlock(int32_t o, int32_t n) { renderFrame<F::DualPlus, P::PerCall>(*this, o, n); }
void Module::processDualPlusOct(int32_t o, int32_t n) { renderFrame<F::DualPlus, P::Oct>(*this, o, n); }
void Module::processDualPlusLin(int32_t o, int32_t n) { renderFrame<F::DualPlus, P::Linear>(*this, o, n); }
void Module::processDualMinusBlock(int32_t o, int32_t n) { renderFrame<F::DualMinus, P::PerCall>(*this, o, n); }
void Module::processDualMinusOct(int32_t o, int32_t n) { renderFrame<F::DualMinus, P::Oct>(*this, o, n); }
void Module::processDualMinusLin(int32_t o, int32_t n) { renderFrame<F::DualMinus, P::Linear>(*this, o, n); }
void Module::processWidthPlusBlock(int32_t o, int32_t n) { renderFrame<F::WidthPlus, P::PerCall>(*this, o, n); }
void Module::processWidthPlusOct(int32_t o, int32_t n) { renderFrame<F::WidthPlus, P::Oct>(*this, o, n); }
void Module::processWidthPlusLin(int32_t o, int32_t n) { renderFrame<F::WidthPlus, P::Linear>(*this, o, n); }
void Module::processWidthMinusBlock(int32_t o, int32_t n) { renderFrame<F::WidthMinus, P::PerCall>(*this, o, n); }
void Module::processWidthMinusOct(int32_t o, int32_t n) { renderFrame<F::WidthMinus, P::Oct>(*this, o, n); }
void Module::processWidthMinusLin(int32_t o, int32_t n) { renderFrame<F::WidthMinus, P::Linear>(*this, o, n); }
void Module::processPhaseDistBlock(int32_t o, int32_t n) { renderFrame<F::PhaseDist, P::PerCall>(*this, o, n); }
void Module::processPhaseDistOct(int32_t o, int32_t n) { renderFrame<F::PhaseDist, P::Oct>(*this, o, n); }
void Module::processPhaseDistLin(int32_t o, int32_t n) { renderFrame<F::PhaseDist, P::Linear>(*this, o, n); }

// Waveform A read at the phase given by the Phase/Width/Depth samples; pitch, the running phase
// and the frequency limit play no part, and the stored phase is left alone.
void Module::processPhaseDistExt(int32_t offset, int32_t count) {
    if (count <= 0) return;
    const float* ta = tableRow(m_waveTableA, m_harmonicsA, 256u);
    const float* pwd = m_pwdBuffer + offset;
    float* out = m_outBuffer + offset;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) renderExtPair<false>(out, pwd, ta, i);
    if (i < count) renderExtPair<true>(out, pwd, ta, i);
}

void Module::processSyncLow(int32_t o, int32_t n) { syncWrapper<EdgePhase::Zero>(*this, o, n); }
void Module::processSyncHighOct(int32_t o, int32_t n) { syncWrapper<EdgePhase::Oct>(*this, o, n); }
void Module::processSyncHighLin(int32_t o, int32_t n) { syncWrapper<EdgePhase::Linear>(*this, o, n); }

// Repeats the last sample written before this call: the one before the offset, or the last of
// the buffer as the previous block left it.
void Module::processHold(int32_t offset, int32_t count) {
    countDown(*this, count);
    if (count <= 0) return;
    float value = 0.0f;
    if (offset > 0) value = m_outBuffer[offset - 1];
    else if (m_blockSize > 0) value = m_outBuffer[m_blockSize - 1];
    fillOutput(m_outBuffer + offset, value, count);
}

void Module::processInactive(int32_t offset, int32_t count) {
    countDown(*this, count);
    if (count <= 0) return;
    fillOutput(m_outBuffer + offset, 0.0f, count);
}

void Module::selectProcess() {
    if (m_hold != 0 || m_active == 0) return;  // a stopped state keeps its routine
    const int variant = (m_pitchModAccuracy == 0 || !m_pitchStreaming) ? 0 : (m_pitchMode != 0 ? 2 : 1);
    const ProcessFunction* main = mainRoutine(m_waveMode, variant);
    if (!m_syncStreaming) {
        if (main) setProcessFunction(*main);
        return;
    }
    if (main) m_innerProcess = *main;
    if (m_syncAccuracy == 0) setProcessFunction(kSyncLow);
    else if (m_pitchMode != 0) setProcessFunction(kSyncHighLin);
    else setProcessFunction(kSyncHighOct);
}

void Module::holdStep() {
    int32_t status = PS_STREAMING;
    if (m_hold != 0 || m_active == 0) {
        setProcessFunction(kHold);
        m_sleepCountdown = m_blockSize;
        status = PS_CHANGED_ONCE;
    }
    if (m_outPin) m_outPin->sendStatus(SampleClock(), status);
}

void Module::activeStep() {
    int32_t status = PS_STREAMING;
    if (m_active == 0) {
        setProcessFunction(kInactive);
        m_sleepCountdown = m_blockSize;
        status = PS_CHANGED_ONCE;
    }
    if (m_outPin) m_outPin->sendStatus(SampleClock(), status);
}

}  // namespace osc
