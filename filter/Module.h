// The cascaded state-variable filter: one to eight identical stages in series, six output taps,
// bypass and off, resonance balancing against the number of stages, settle detection and sleep.
//
// Files: Module.cpp (description, pins, open, pin handling, routine choice, the routines),
// Cascade.h (the sample loop of the stages).
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "SEPin.h"
#include "SESleepCountdown.h"

namespace svf {

// Memory of one stage, kept as 32-bit floats between calls.
struct FilterStage {
    float band;  // band-pass integrator
    float low;   // low-pass integrator
};

constexpr int32_t kMaxStages = 8;

struct CascadeKernels;

// What a filter routine writes to Out, per stage.
enum class Tap { Low, High, Band, Notch, PeakA, PeakB };

// Pin indices, in description order.
enum PinIndex : int32_t {
    kAudioIn = 0,
    kCutoff = 1,
    kRes = 2,
    kOut = 3,
    kFilterChoice = 4,
    kCascade = 5,
    kActive = 6,
    kResBalancing = 7,
};

// "Filter Choice" list indices.
enum FilterChoice : int16_t { kLpf = 0, kHpf = 1, kBpf = 2, kNotch = 3, kPeakA = 4, kPeakB = 5, kBypass = 6, kOff = 7 };

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue) : SEModule_base(callback, hostValue) {}
    ~Module() override = default;

    void onPinStatusChange(SEPin* pin) override;
    void open() override;
    bool describePin(int32_t index, SEPinProperties* properties) override;
    void resetState(int32_t index) override;

    // Block routines, one installed at a time.
    void processLpf(int32_t offset, int32_t count);
    void processHpf(int32_t offset, int32_t count);
    void processBpf(int32_t offset, int32_t count);
    void processNotch(int32_t offset, int32_t count);
    void processPeakA(int32_t offset, int32_t count);
    void processPeakB(int32_t offset, int32_t count);
    void processBypass(int32_t offset, int32_t count);
    void processSilence(int32_t offset, int32_t count);
    void processSettled(int32_t offset, int32_t count);

private:
    // The frame shared by the six filter routines.
    template <Tap T>
    void processFilter(int32_t offset, int32_t count);
    // Damping from the call's first Res sample, then the cascade over [offset, offset + count).
    template <Tap T>
    void runFilter(int32_t offset, int32_t count);

    void clearStages();
    void clearNonFiniteStages();
    void updateResScale();
    int32_t stageCount() const;
    // Limits a host's (offset, count) to the block; false (and count 0) when there is nothing to
    // process or no Out buffer to write.
    bool clampSpan(int32_t offset, int32_t* count) const;
    bool inputsBound() const;
    // Extends the run of agreeing samples over what the call wrote; settles where it reaches the
    // block size. `before` is the stage memory the call started from.
    template <Tap T>
    void settleCheck(int32_t offset, int32_t count, const FilterStage* before);
    template <Tap T>
    void settle(int32_t offset, int32_t settled, int32_t count, const FilterStage* before);

    const CascadeKernels* m_kernels = nullptr;  // the sample loops, chosen at open
    float* m_inputBuffer = nullptr;
    float* m_outBuffer = nullptr;
    float* m_cutoffBuffer = nullptr;
    float* m_resBuffer = nullptr;
    FilterStage m_stages[kMaxStages] = {};
    SEPin* m_outPin = nullptr;
    float m_resScale = 1.0f;
    int32_t m_blockSize = 0;
    SESleepCountdown<0> m_sleepCountdown;  // from a constant Out to HC_SLEEP; stops at 0
    int32_t m_allStatic = 1;
    int32_t m_inputStreaming = 0;
    int32_t m_cutoffStreaming = 0;
    int32_t m_resStreaming = 0;
    int16_t m_active = 0;
    int16_t m_filterChoice = 0;
    int16_t m_cascade = 0;
    int16_t m_resBalancing = 1;
    // Settle detection: consecutive samples written by the filter routine since the last status
    // change that agree with the first of them (m_settleFirst), and the value processSettled holds.
    int32_t m_settleRun = 0;
    float m_settleFirst = 0.0f;
    float m_heldValue = 0.0f;
};

}  // namespace svf
