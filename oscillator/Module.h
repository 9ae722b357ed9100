// The additive wave-table oscillator: its state record, pin handling and block routines.
//
// Files: Module.cpp (description, pins, open, pin steps, pitch update), Routines.cpp (the block
// routines and their frame, the sync wrappers, the stopped states and the routine selection),
// Kernels.h (the sample loops, on plain parameters), SharedTables.cpp (the plug-in-wide tables and
// who builds them), WaveTables.cpp and PitchTables.cpp (building them).
//
// Limits on the inputs, so that no value a host can send reads outside a table or makes a
// conversion undefined (Kernels.h and PitchTables.h say how each is applied):
// - Oct pitch is held to +/-30 V wherever it becomes an increment (pitch update, per-call and
//   per-sample routines, sync edges); NaN counts as -30 V. The frequency limit reads the note
//   table at the nearest entry within +/-30 V; a NaN pitch reads entry 0 and limits nothing.
// - A per-sample increment is held to +/-512 cycles per sample (at 44.1 kHz, Oct pitch above
//   about 20.6 V plays as 22.6 MHz, heard as its alias); a NaN linear pitch sample gives +512,
//   whole cycles, so the phase stands still.
// - A per-call increment keeps only its part below one cycle (whole cycles do not change what is
//   read); an infinite or NaN one gives 0, so the phase stands still. So does a NaN Khz or Hz
//   pitch read at its status change.
// - Phase/Width/Depth, streaming or constant, is held to +/-1024 (+/-10240 V); NaN counts as 0.
// - Harmonics are 1 to 256, the frequency limit at least 1 Hz, a waveform index outside the list
//   plays the nearest entry.
#pragma once

#include <cstdint>

#include "Kernels.h"
#include "PitchTables.h"
#include "SEModule_base.h"
#include "SEPin.h"
#include "SESleepCountdown.h"

namespace osc {

// Pin indices, in description order.
enum PinIndex : int32_t {
    kPitch = 0,
    kPhaseWidthDepth = 1,
    kSync = 2,
    kWaveOut = 3,
    kWaveformA = 4,
    kWaveformB = 5,
    kHarmonicsA = 6,
    kHarmonicsB = 7,
    kWaveMode = 8,
    kFreqLimit = 9,
    kLimitFreq = 10,
    kPitchMode = 11,
    kPitchModAccuracy = 12,
    kSyncAccuracy = 13,
    kHold = 14,
    kActive = 15,
};

// "Pitch Mode" list indices.
enum PitchMode : int16_t { kOct = 0, kKhz = 1, kHz = 2 };

// "Wave Mode" list values: the main routines of 0 to 5 are one formula each; 6 has no entry.
enum WaveMode : int16_t {
    kSingle = 0, kDualPlus = 1, kDualMinus = 2, kDualWidthPlus = 3, kDualWidthMinus = 4, kPhaseDistA = 5,
    kPhaseDistExt = 7,
};

// The phase a rising Sync edge sets: 0 (Sync Accuracy Low), or how far the wave has run since the
// edge at the pitch of its sample, in Oct or linear form (High).
enum class EdgePhase { Zero, Oct, Linear };

// Samples the stopped states count down before asking to sleep stop here, however long a host
// goes on calling.
constexpr int32_t kSleepFloor = INT32_MIN / 2;

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue);
    ~Module() override;

    void onPinStatusChange(SEPin* pin) override;
    void open() override;
    bool describePin(int32_t index, SEPinProperties* properties) override;

    // Main routines: per call, per sample in Oct form, per sample in linear form.
    void processSingleBlock(int32_t offset, int32_t count);
    void processSingleOct(int32_t offset, int32_t count);
    void processSingleLin(int32_t offset, int32_t count);
    void processDualPlusBlock(int32_t offset, int32_t count);
    void processDualPlusOct(int32_t offset, int32_t count);
    void processDualPlusLin(int32_t offset, int32_t count);
    void processDualMinusBlock(int32_t offset, int32_t count);
    void processDualMinusOct(int32_t offset, int32_t count);
    void processDualMinusLin(int32_t offset, int32_t count);
    void processWidthPlusBlock(int32_t offset, int32_t count);
    void processWidthPlusOct(int32_t offset, int32_t count);
    void processWidthPlusLin(int32_t offset, int32_t count);
    void processWidthMinusBlock(int32_t offset, int32_t count);
    void processWidthMinusOct(int32_t offset, int32_t count);
    void processWidthMinusLin(int32_t offset, int32_t count);
    void processPhaseDistBlock(int32_t offset, int32_t count);
    void processPhaseDistOct(int32_t offset, int32_t count);
    void processPhaseDistLin(int32_t offset, int32_t count);
    void processPhaseDistExt(int32_t offset, int32_t count);
    // Sync wrappers around m_innerProcess.
    void processSyncLow(int32_t offset, int32_t count);
    void processSyncHighOct(int32_t offset, int32_t count);
    void processSyncHighLin(int32_t offset, int32_t count);
    // Stopped states.
    void processHold(int32_t offset, int32_t count);
    void processInactive(int32_t offset, int32_t count);

private:
    // Pitch update for the Pitch value p, by Pitch Mode.
    void updateIncrement(float p);
    // Installs the routine that fits the current controls (after every pin step).
    void selectProcess();
    // The steps of the two stopped-state pins.
    void holdStep();
    void activeStep();

    // The frame of the eighteen main routines: the call's settings into a kernel's parameters.
    template <Formula F, PitchFollow P>
    void processFrame(int32_t offset, int32_t count);
    // The frame of the sync wrappers: the call cut at every rising Sync edge.
    template <EdgePhase E>
    void processSync(int32_t offset, int32_t count);
    template <EdgePhase E>
    double edgePhase(float pitch, float previous, float current) const;
    // The per-call increment for the call's first Pitch sample p0.
    double perCallIncrement(float p0) const;
    // Number of harmonics the frequency limit allows for the call's first Pitch sample p0.
    uint32_t harmonicLimit(float p0) const;

    // The oscillator's state record (fields in declaration order).
    const float* m_waveTableA;
    const float* m_waveTableB;
    float* m_pitchBuffer;
    float* m_syncBuffer;
    float* m_outBuffer;
    float* m_pwdBuffer;
    float* m_freqLimitBuffer;
    float m_pwdValue;
    float m_lastSync;
    float m_limitHz;
    double m_phase;
    double m_increment;
    float m_linearFactor;
    int32_t m_pitchStreaming;
    int32_t m_syncStreaming;
    int32_t m_pwdStreaming;
    uint32_t m_harmonicsA;
    uint32_t m_harmonicsB;
    int32_t m_blockSize;
    SESleepCountdown<kSleepFloor> m_sleepCountdown;  // the stopped states' countdown to sleep
    ProcessFunction m_innerProcess;
    SEPin* m_outPin;
    int16_t m_waveformA;
    int16_t m_waveformB;
    int16_t m_waveMode;
    int16_t m_pitchMode;
    int16_t m_pitchModAccuracy;
    int16_t m_syncAccuracy;
    int16_t m_hold;
    int16_t m_active;
    int16_t m_limitFreq;
    int16_t m_harmonicsSettingA;
    int16_t m_harmonicsSettingB;

    // The pitch tables of this instance's sample rate, from its open: plug-in-wide ones, or
    // m_ownPitch when the plug-in holds no slot for another rate (see SharedTables.h).
    const RatePitch* m_pitch;
    RatePitch m_ownPitch;
};

}  // namespace osc
