// The sine table and the ten cumulative harmonic tables, shared by every oscillator of the plug-in.
#pragma once

#include <cstdint>

#include "SEModule_base.h"

namespace osc {

constexpr int kSineSize = 513;             // 512 points per cycle, element 512 closes it
constexpr int kRowStride = 516;            // floats from one row to the next
constexpr int kRows = 256;                 // row h - 1 holds harmonics 1 to h
constexpr int kTableFloats = 132096;       // kRows * kRowStride
constexpr int kWaveforms = 11;             // Sine, then the ten recipes in list order

extern float sineTable[kSineSize];
extern int32_t sineTableBuilt;
extern float harmonicAmplitudes[kRows];
extern float* waveTables[kWaveforms];       // [0] sineTable, [1..10] the shared blocks
extern const char* const sharedTableKeys[kWaveforms];  // [0] unused; "ZW_OSC_A_SAW" ... "ZW_OSC_A_CLUST2"

void buildSineTable();
void fillRecipe(int waveform);              // harmonicAmplitudes for waveform 1..10
void accumulateHarmonics(float* table);
bool requestSharedTable(SEModule_base* module, const char* key, float*& slot);
void buildHarmonicTables(SEModule_base* module);

}  // namespace osc
