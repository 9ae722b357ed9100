// Pitch tables and constants for the host's sample rate, shared by every oscillator of the plug-in:
// a pitch in volts becomes a phase increment with table reads, no exponential at run time.
#pragma once

#include <cstdint>

namespace osc {

struct PitchStep {
    float slope;
    float base;
};

extern float currentSampleRate;
extern float tablesSampleRate;
extern double baseIncrement;
extern PitchStep pitchStepTable[257];
extern float octaveTable[61];
extern float noteFreqTable[7200];
extern float khzFactor;
extern float hzFactor;

void buildNoteFreqTable();
void buildPitchTables();

}  // namespace osc
