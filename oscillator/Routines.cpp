// The oscillator's block routines: eighteen main routines from one frame over the kernels of
// Kernels.h, PhaseDist Ext, the three sync wrappers, the two stopped states, and the routine
// selection with the HOLD and Active steps.
#include <cstdint>

#include "Kernels.h"
#include "Module.h"
#include "SharedTables.h"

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
constexpr ProcessFunction kPhaseDistExtRoutine = fn<&Module::processPhaseDistExt>();
constexpr ProcessFunction kSyncLowRoutine = fn<&Module::processSyncLow>();
constexpr ProcessFunction kSyncHighOctRoutine = fn<&Module::processSyncHighOct>();
constexpr ProcessFunction kSyncHighLinRoutine = fn<&Module::processSyncHighLin>();
constexpr ProcessFunction kHoldRoutine = fn<&Module::processHold>();
constexpr ProcessFunction kInactiveRoutine = fn<&Module::processInactive>();

// Wave Mode 7 is PhaseDist Ext; 6, negative and larger values have no routine.
const ProcessFunction* mainRoutine(int16_t waveMode, int variant) {
    if (waveMode >= kSingle && waveMode <= kPhaseDistA) return &kMainRoutines[waveMode][variant];
    if (waveMode == kPhaseDistExt) return &kPhaseDistExtRoutine;
    return nullptr;
}

// The row to read for a waveform: the sine table itself, or row min(harmonics, limit) - 1.
// Sine is recognised by its table, so a waveform index and table that disagree cannot make a
// single-row table be read as a 256-row one.
const float* tableRow(const float* table, uint32_t harmonics, uint32_t limit) {
    if (table == sharedTables.sine()) return table;
    uint32_t h = harmonics < limit ? harmonics : limit;
    h = h < 1u ? 1u : (h > 256u ? 256u : h);
    return table + static_cast<size_t>(kRowStride) * (h - 1u);
}

void fillOutput(float* out, float value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = value;
}

}  // namespace

// The per-call increment: the stored one, or from the call's first Pitch sample while Pitch
// streams. Whole cycles are dropped (the lookup cannot tell them apart); NaN gives 0.
double Module::perCallIncrement(float p0) const {
    double inc = m_increment;
    if (m_pitchStreaming)
        inc = m_pitchMode == kOct ? octIncrementNearest(*m_pitch, p0) : static_cast<double>(p0) * m_linearFactor;
    inc = clampFinite(inc, -1.0e9, 1.0e9);
    return inc - static_cast<double>(truncateToInt(inc));
}

uint32_t Module::harmonicLimit(float p0) const {
    if (m_limitFreq == 0) return 256;
    double hz;
    if (m_pitchMode == kOct) {
        // Beyond +/-30 V the end notes of the table apply. NaN reads entry 0, the lowest note
        // (about 1.3e-8 Hz), so the limit then removes no harmonic.
        int32_t j = nearestToInt(1200.0 * static_cast<double>(p0) + 3600.0);
        j = j < 0 ? 0 : (j > 7199 ? 7199 : j);
        hz = sharedTables.noteFreq()[j];
    } else if (m_pitchMode == kKhz) {
        hz = 10000.0 * static_cast<double>(p0);
    } else {
        hz = 10.0 * static_cast<double>(p0);
    }
    if (!(hz > 0.0)) return 256;  // zero, negative or NaN: no limit
    const int32_t h = truncateToInt(static_cast<double>(m_limitHz) / hz);
    if (h == 0) return 1;  // the root always sounds
    return (h < 1 || h > 255) ? 256u : static_cast<uint32_t>(h);
}

// Per-call settings from the call's first Pitch sample, then the kernel of the formula and the
// variant, with a streaming or a constant Phase/Width/Depth.
template <Formula F, PitchFollow P>
void Module::processFrame(int32_t offset, int32_t count) {
    if (count <= 0) return;  // nothing to read or write, not even the first Pitch sample
    RenderParams r;
    r.out = m_outBuffer + offset;
    r.pitch = m_pitchBuffer + offset;
    const float p0 = r.pitch[0];
    r.increment = P == PitchFollow::PerCall ? perCallIncrement(p0) : 0.0;
    const uint32_t limit = harmonicLimit(p0);
    r.rowA = tableRow(m_waveTableA, m_harmonicsA, limit);
    r.rowB = usesB<F> ? tableRow(m_waveTableB, m_harmonicsB, limit) : r.rowA;
    r.linearFactor = m_linearFactor;
    r.phase = wrapPhase(m_phase);
    r.pitchSteps = m_pitch->steps;
    r.count = count;
    if (m_pwdStreaming) {
        r.pwd = m_pwdBuffer + offset;
        r.pwdSteps = 0.0;
        m_phase = renderKernel<F, P, true>(r);
    } else {
        r.pwd = nullptr;
        r.pwdSteps = 512.0 * _mm_cvtsd_f64(clampPwd(both(m_pwdValue)));
        m_phase = renderKernel<F, P, false>(r);
    }
}

// Phase at a rising Sync edge: 0, or how far the wave has run since the zero crossing placed
// between the two Sync samples (the ratio is in [0, 1]; NaN from infinite samples counts as 1).
template <EdgePhase E>
double Module::edgePhase(float pitch, float prev, float cur) const {
    if constexpr (E == EdgePhase::Zero) {
        return 0.0;
    } else {
        double e = E == EdgePhase::Oct ? octIncrementNearest(*m_pitch, pitch)
                                       : static_cast<double>(pitch) * m_linearFactor;
        e = clampFinite(e, -kMaxIncrement, kMaxIncrement);
        double ratio = static_cast<double>(cur) / (static_cast<double>(cur) - static_cast<double>(prev));
        ratio = (ratio >= 0.0 && ratio <= 1.0) ? ratio : 1.0;
        return static_cast<float>(e * ratio);
    }
}

// Cuts the call at every rising edge of Sync (previous sample not above 0, this one above 0),
// sets the phase there and runs the inner routine on each piece; never on an empty one.
template <EdgePhase E>
void Module::processSync(int32_t offset, int32_t count) {
    if (count <= 0) return;
    SEModule_base* const self = this;
    const float* sync = m_syncBuffer + offset;
    float prev = m_lastSync;
    int32_t start = 0;
    for (int32_t s = 0; s < count; ++s) {
        const float cur = sync[s];
        if (!(prev > 0.0f) && cur > 0.0f) {
            if (s > start) m_innerProcess.code(self, offset + start, s - start);
            m_phase = edgePhase<E>(m_pitchBuffer[offset + s], prev, cur);
            start = s;
        }
        prev = cur;
    }
    m_lastSync = prev;
    m_innerProcess.code(self, offset + start, count - start);
}

void Module::processSingleBlock(int32_t o, int32_t n) { processFrame<F::Single, P::PerCall>(o, n); }
void Module::processSingleOct(int32_t o, int32_t n) { processFrame<F::Single, P::Oct>(o, n); }
void Module::processSingleLin(int32_t o, int32_t n) { processFrame<F::Single, P::Linear>(o, n); }
void Module::processDualPlusBlock(int32_t o, int32_t n) { processFrame<F::DualPlus, P::PerCall>(o, n); }
void Module::processDualPlusOct(int32_t o, int32_t n) { processFrame<F::DualPlus, P::Oct>(o, n); }
void Module::processDualPlusLin(int32_t o, int32_t n) { processFrame<F::DualPlus, P::Linear>(o, n); }
void Module::processDualMinusBlock(int32_t o, int32_t n) { processFrame<F::DualMinus, P::PerCall>(o, n); }
void Module::processDualMinusOct(int32_t o, int32_t n) { processFrame<F::DualMinus, P::Oct>(o, n); }
void Module::processDualMinusLin(int32_t o, int32_t n) { processFrame<F::DualMinus, P::Linear>(o, n); }
void Module::processWidthPlusBlock(int32_t o, int32_t n) { processFrame<F::WidthPlus, P::PerCall>(o, n); }
void Module::processWidthPlusOct(int32_t o, int32_t n) { processFrame<F::WidthPlus, P::Oct>(o, n); }
void Module::processWidthPlusLin(int32_t o, int32_t n) { processFrame<F::WidthPlus, P::Linear>(o, n); }
void Module::processWidthMinusBlock(int32_t o, int32_t n) { processFrame<F::WidthMinus, P::PerCall>(o, n); }
void Module::processWidthMinusOct(int32_t o, int32_t n) { processFrame<F::WidthMinus, P::Oct>(o, n); }
void Module::processWidthMinusLin(int32_t o, int32_t n) { processFrame<F::WidthMinus, P::Linear>(o, n); }
void Module::processPhaseDistBlock(int32_t o, int32_t n) { processFrame<F::PhaseDist, P::PerCall>(o, n); }
void Module::processPhaseDistOct(int32_t o, int32_t n) { processFrame<F::PhaseDist, P::Oct>(o, n); }
void Module::processPhaseDistLin(int32_t o, int32_t n) { processFrame<F::PhaseDist, P::Linear>(o, n); }

// Waveform A read at the phase given by the Phase/Width/Depth samples; pitch, the running phase
// and the frequency limit play no part, and the stored phase is left alone.
void Module::processPhaseDistExt(int32_t offset, int32_t count) {
    if (count <= 0) return;
    renderExtKernel(m_outBuffer + offset, m_pwdBuffer + offset, tableRow(m_waveTableA, m_harmonicsA, 256u), count);
}

void Module::processSyncLow(int32_t o, int32_t n) { processSync<EdgePhase::Zero>(o, n); }
void Module::processSyncHighOct(int32_t o, int32_t n) { processSync<EdgePhase::Oct>(o, n); }
void Module::processSyncHighLin(int32_t o, int32_t n) { processSync<EdgePhase::Linear>(o, n); }

// The stopped states count their samples down from the block size they were installed with and
// ask to sleep once a whole buffer has been written, on that call and every later one.

// Repeats the last sample written before this call: the one before the offset, or the last of
// the buffer as the previous block left it.
void Module::processHold(int32_t offset, int32_t count) {
    m_sleepCountdown.countDown(*this, count);
    if (count <= 0) return;
    float value = 0.0f;
    if (offset > 0) value = m_outBuffer[offset - 1];
    else if (m_blockSize > 0) value = m_outBuffer[m_blockSize - 1];
    fillOutput(m_outBuffer + offset, value, count);
}

void Module::processInactive(int32_t offset, int32_t count) {
    m_sleepCountdown.countDown(*this, count);
    if (count <= 0) return;
    fillOutput(m_outBuffer + offset, 0.0f, count);
}

void Module::selectProcess() {
    if (m_hold != 0 || m_active == 0) return;  // a stopped state keeps its routine
    const int variant = (m_pitchModAccuracy == 0 || !m_pitchStreaming) ? 0 : (m_pitchMode != kOct ? 2 : 1);
    const ProcessFunction* main = mainRoutine(m_waveMode, variant);
    if (!m_syncStreaming) {
        if (main) setProcessFunction(*main);
        return;
    }
    if (main) m_innerProcess = *main;
    if (m_syncAccuracy == 0) setProcessFunction(kSyncLowRoutine);
    else if (m_pitchMode != kOct) setProcessFunction(kSyncHighLinRoutine);
    else setProcessFunction(kSyncHighOctRoutine);
}

void Module::holdStep() {
    int32_t status = PS_STREAMING;
    if (m_hold != 0 || m_active == 0) {
        setProcessFunction(kHoldRoutine);
        m_sleepCountdown.restart(m_blockSize);
        status = PS_CHANGED_ONCE;
    }
    if (m_outPin) m_outPin->sendStatus(SampleClock(), status);
}

void Module::activeStep() {
    int32_t status = PS_STREAMING;
    if (m_active == 0) {
        setProcessFunction(kInactiveRoutine);
        m_sleepCountdown.restart(m_blockSize);
        status = PS_CHANGED_ONCE;
    }
    if (m_outPin) m_outPin->sendStatus(SampleClock(), status);
}

}  // namespace osc
