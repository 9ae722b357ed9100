// The filter's description, pins, open, pin handling and routine choice, and its block routines;
// the sample loop of the cascade is in Cascade.h.
#include "Module.h"

#include <algorithm>
#include <cmath>

#include "Cascade.h"
#include "SEBlockSpan.h"
#include "SEPinDescription.h"
#include "SEPlugin.h"

namespace svf {

namespace {

// Two outputs differing by no more than this count as the same value in the settle check.
constexpr float kSettleTolerance = 1e-10f;
// The shortest run that counts as settled. The run is a block size long, but at a block size of
// one every first sample would be a run: a host calling in tiny blocks would freeze the filter at
// the first sample after every change. Below 64 the run is 64, what a 64-sample host waits for.
constexpr int32_t kShortestSettleRun = 64;

const char kAbout[] =
    "State Variable Cascading Filter with Filter Choice output\n"
    "Ver:1.0 (one to eight stages, 32-bit float streams, double precision inside)\n"
    "\n"
    "State Variable filter operating within the Stable band 1/3 Nyquist (1/6 Sample Rate approx)\n"
    "Extended Cutoff response can be achieved by manipulating Cutoff and Res above the stable band\n"
    "\n"
    "Features:\n"
    "User Choice of:- Lpf, Hpf, Bpf, Notch, Peak A, Peak B, Bypass and Off modes\n"
    "Cutoff: Direct Coefficient value Stable band 0->10v = 0->1/3 Nyquist (1/6 Sample Rate approx)\n"
    "   *See example se1 for V/Khz and V/Oct cutoff control\n"
    "Resonance: Stable band 0->10v\n"
    "Cascade: Filter can be cascaded up to 8 times (i.e in series)\n"
    "   *Extremely loud signals can be caused with high cascading Esp with Resonance\n"
    "Res Balancing:\n"
    "   Manual:- Direct User control *Can cause loud signals with Cascading\n"
    "   Auto:- Balances the Resonance response according to the Cascade setting\n"
    "Active On/Off switch (for Auto control etc)\n"
    "\n"
    "This module is free to use in any patch, commercial or not, and may be passed on unchanged "
    "together with the patches that use it. It comes without warranty of any kind.";

}  // namespace

bool Module::describePin(int32_t index, SEPinProperties* p) {
    switch (index) {
        case kAudioIn: return describeStreamIn(p, &m_inputBuffer, "Audio_in", "0");
        case kCutoff: return describeStreamIn(p, &m_cutoffBuffer, "Cutoff (0-10v coeff)", "5.00");
        case kRes: return describeStreamIn(p, &m_resBuffer, "Res 0-10v", "0.00");
        case kOut: return describeStreamOut(p, &m_outBuffer, "Out");
        case kFilterChoice:
            return describeListIn(p, &m_filterChoice, "Filter Choice", "0", "Lpf,Hpf,Bpf,Notch,Peak A,Peak B,Bypass,Off");
        case kCascade: return describeListIn(p, &m_cascade, "Cascade", "0", "1,2,3,4,5,6,7,8");
        case kActive: return describeListIn(p, &m_active, "Active", "0", "OFF,ON");
        case kResBalancing: return describeListIn(p, &m_resBalancing, "Res Balancing", "1", "Manual,Auto");
        default: return false;
    }
}

void Module::open() {
    SEModule_base::open();
    m_kernels = &cascadeKernels(seChooseSimdPath());  // SSE2 or AVX2, for this instance's life
    m_blockSize = getBlockSize();
    m_sleepCountdown.restart(m_blockSize > 0 ? m_blockSize : 0);
    clearStages();
    m_outPin = heldPin(kOut);
    setProcessFunction(routine<Module, &Module::processLpf>());
}

void Module::resetState(int32_t) { clearStages(); }

void Module::clearStages() {
    for (FilterStage& stage : m_stages) stage = FilterStage{0.0f, 0.0f};
    m_settleRun = 0;
}

// A NaN or infinity in the stage memory would stay there for good (NaN absorbs everything that
// follows); a status change gives such a stage a fresh start. Finite memory is left as it is.
void Module::clearNonFiniteStages() {
    for (FilterStage& stage : m_stages)
        if (!std::isfinite(stage.band) || !std::isfinite(stage.low)) stage = FilterStage{0.0f, 0.0f};
}

// The list index is clamped: a host only sends 0 to 7, and the stage array has eight entries.
int32_t Module::stageCount() const {
    const int32_t n = m_cascade < 0 ? 0 : (m_cascade > kMaxStages - 1 ? kMaxStages - 1 : m_cascade);
    return n + 1;
}

// Manual: k = 1. Auto: k = (10 - N) / 10, N = Cascade index, so that more stages get less resonance.
void Module::updateResScale() {
    if (m_resBalancing == 0) {
        m_resScale = 1.0f;
    } else {
        const int32_t n = stageCount() - 1;
        m_resScale = static_cast<float>((10 - n) * 0.1);
    }
}

void Module::onPinStatusChange(SEPin* pin) {
    const bool streaming = pin->isStreaming();
    switch (pin->getIndex()) {
        case kAudioIn: m_inputStreaming = streaming; break;
        case kCutoff: m_cutoffStreaming = streaming; break;
        case kRes: m_resStreaming = streaming; break;
        case kCascade:
        case kResBalancing: updateResScale(); break;
        case kActive:
            if (m_active == 0) {
                setProcessFunction(routine<Module, &Module::processSilence>());
                if (m_outPin) m_outPin->sendStatus(SampleClock(), PS_CHANGED_ONCE);
            } else {
                clearStages();
            }
            break;
        default: break;
    }
    clearNonFiniteStages();

    if (m_active != 0) {
        if (m_filterChoice != kOff && m_outPin) m_outPin->sendStatus(SampleClock(), PS_STREAMING);
        switch (m_filterChoice) {
            case kLpf: setProcessFunction(routine<Module, &Module::processLpf>()); break;
            case kHpf: setProcessFunction(routine<Module, &Module::processHpf>()); break;
            case kBpf: setProcessFunction(routine<Module, &Module::processBpf>()); break;
            case kNotch: setProcessFunction(routine<Module, &Module::processNotch>()); break;
            case kPeakA: setProcessFunction(routine<Module, &Module::processPeakA>()); break;
            case kPeakB: setProcessFunction(routine<Module, &Module::processPeakB>()); break;
            case kBypass: setProcessFunction(routine<Module, &Module::processBypass>()); break;
            case kOff:
                setProcessFunction(routine<Module, &Module::processSilence>());
                if (m_outPin) m_outPin->sendStatus(SampleClock(), PS_CHANGED_ONCE);
                break;
            default: break;  // not a list entry: the routine in force stays
        }
    }

    m_allStatic = !(m_inputStreaming || m_cutoffStreaming || m_resStreaming);
    m_sleepCountdown.restart(m_blockSize > 0 ? m_blockSize : 0);
    m_settleRun = 0;  // a settle counts only samples written under the settings now in force
}

bool Module::clampSpan(int32_t offset, int32_t* count) const {
    *count = m_outBuffer != nullptr ? samplesInBlock(m_blockSize, offset, *count) : 0;
    return *count > 0;
}

bool Module::inputsBound() const {
    return m_inputBuffer != nullptr && m_cutoffBuffer != nullptr && m_resBuffer != nullptr;
}

template <Tap T>
void Module::runFilter(int32_t offset, int32_t count) {
    // Damping once per call, from the first Res sample of the call.
    const double r = m_resBuffer[offset];
    const double q = static_cast<float>(1.0 - r * static_cast<double>(m_resScale));
    const float* in = m_inputBuffer + offset;
    float* out = m_outBuffer + offset;
    const float* cutoff = m_cutoffBuffer + offset;
    m_kernels->run[static_cast<int>(T)][m_cutoffStreaming ? 1 : 0](stageCount(), in, out, cutoff, count, q, m_stages);
}

template <Tap T>
void Module::processFilter(int32_t offset, int32_t count) {
    if (!clampSpan(offset, &count) || !inputsBound()) return;
    if (!m_allStatic) {
        runFilter<T>(offset, count);
        return;
    }
    FilterStage before[kMaxStages];
    for (int32_t s = 0; s < kMaxStages; ++s) before[s] = m_stages[s];
    runFilter<T>(offset, count);
    settleCheck<T>(offset, count, before);
}

// With every input static, a block size (at least kShortestSettleRun) of consecutive output samples
// that agree with the first of them means the filter has settled. The run counts only samples this routine wrote (what else Out
// holds says nothing about the filter now), across calls, so however the host splits its blocks the
// filter settles at the same sample. Infinity and NaN end a run: neither is a settled value.
template <Tap T>
void Module::settleCheck(int32_t offset, int32_t count, const FilterStage* before) {
    if (m_blockSize <= 0) return;
    const float* out = m_outBuffer + offset;
    const int32_t settledRun = std::max(m_blockSize, kShortestSettleRun);
    for (int32_t i = 0; i < count; ++i) {
        const float v = out[i];
        if (m_settleRun > 0 && std::fabs(v - m_settleFirst) <= kSettleTolerance) {
            ++m_settleRun;
        } else {
            m_settleRun = std::isfinite(v) ? 1 : 0;
            m_settleFirst = v;
        }
        if (m_settleRun >= settledRun) {
            settle<T>(offset, i + 1, count, before);
            return;
        }
    }
}

// Settles after the first `settled` samples of the call: the filter holds the first value of the
// run from there on, with its memory as it stood right after the settle sample (the call's first
// samples run again from the memory it started with: the same arithmetic gives the same samples),
// so neither the memory kept for a later resume nor the held value depends on where the host's
// calls end. Out is reported static from that sample; a block size of held samples later the
// module asks to sleep.
template <Tap T>
void Module::settle(int32_t offset, int32_t settled, int32_t count, const FilterStage* before) {
    m_heldValue = m_settleFirst;
    if (settled < count) {
        for (int32_t s = 0; s < kMaxStages; ++s) m_stages[s] = before[s];
        runFilter<T>(offset, settled);
        float* out = m_outBuffer + offset;
        for (int32_t i = settled; i < count; ++i) out[i] = m_heldValue;
        m_sleepCountdown.countDown(*this, count - settled);
    }
    setProcessFunction(routine<Module, &Module::processSettled>());
    // The clock counts modulo 2^32, as the host's does: the settle sample may lie past the wrap.
    const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(SampleClock()) + static_cast<uint32_t>(settled));
    if (m_outPin) m_outPin->sendStatus(at, PS_CHANGED_ONCE);
}

void Module::processLpf(int32_t offset, int32_t count) { processFilter<Tap::Low>(offset, count); }
void Module::processHpf(int32_t offset, int32_t count) { processFilter<Tap::High>(offset, count); }
void Module::processBpf(int32_t offset, int32_t count) { processFilter<Tap::Band>(offset, count); }
void Module::processNotch(int32_t offset, int32_t count) { processFilter<Tap::Notch>(offset, count); }
void Module::processPeakA(int32_t offset, int32_t count) { processFilter<Tap::PeakA>(offset, count); }
void Module::processPeakB(int32_t offset, int32_t count) { processFilter<Tap::PeakB>(offset, count); }

void Module::processBypass(int32_t offset, int32_t count) {
    if (!clampSpan(offset, &count) || m_inputBuffer == nullptr) return;
    const float* in = m_inputBuffer + offset;
    float* out = m_outBuffer + offset;
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

void Module::processSilence(int32_t offset, int32_t count) {
    const bool any = clampSpan(offset, &count);
    m_sleepCountdown.countDown(*this, count);
    if (!any) return;
    float* out = m_outBuffer + offset;
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
}

// Holds the value the settle found, whatever Out holds now: a host need not keep the buffer's
// contents, and a split host's next call starts where this block has not been written yet.
void Module::processSettled(int32_t offset, int32_t count) {
    const bool any = clampSpan(offset, &count);
    m_sleepCountdown.countDown(*this, count);
    if (!any) return;
    float* out = m_outBuffer + offset;
    for (int32_t i = 0; i < count; ++i) out[i] = m_heldValue;
}

}  // namespace svf

SE_DECLARE_PLUGIN(svf::Module, "ZW_SVar_Filter_Cascade", "State_Variable_Cascading_Filter_Choice_ZW2005",
                  svf::kAbout, 0x5A575346u)
