// The additive wave-table oscillator: its state record, pin handling and block routines.
//
// Files: Module.cpp (description, pins, open, pin steps, pitch update), Routines.cpp (the block
// routines, the sync wrappers, the stopped states and the routine selection), SharedTables.cpp
// (the plug-in-wide tables and who builds them), WaveTables.cpp and PitchTables.cpp (building them).
//
// Limits on the inputs, so that no value a host can send reads outside a table or makes a
// conversion undefined (RoutineFrame.h and PitchTables.h say how each is applied):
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

#include "PitchTables.h"
#include "SEModule_base.h"
#include "SEPin.h"

namespace osc {

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue);
    ~Module() override;

    void onPinStatusChange(SEPin* pin) override;
    void open() override;
    bool describePin(int32_t index, SEPinProperties* properties) override;

    // Pitch update for the Pitch value p, by Pitch Mode.
    void updateIncrement(float p);
    // Installs the routine that fits the current controls (after every pin step).
    void selectProcess();
    // The steps of the two stopped-state pins.
    void holdStep();
    void activeStep();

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
    int32_t m_sleepCountdown;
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
