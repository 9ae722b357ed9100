// Building the sine table and the ten cumulative harmonic tables. These functions only fill the
// memory they are given; where the tables live and who may build them is SharedTables.h.
#pragma once

#include <cstdint>

#include "SEModule_base.h"

namespace osc {

constexpr int kSineSize = 513;             // 512 points per cycle, element 512 closes it
constexpr int kRowStride = 516;            // floats from one row to the next
constexpr int kRows = 256;                 // row h - 1 holds harmonics 1 to h
constexpr int kTableFloats = 132096;       // kRows * kRowStride
constexpr int kWaveforms = 11;             // Sine, then the ten recipes in list order

extern const char* const sharedTableKeys[kWaveforms];  // [0] unused; "ZW_OSC_A_SAW" ... "ZW_OSC_A_CLUST2"

void buildSineTable(float* sine);
// The amplitudes a(n) of waveform 1..10 into amplitudes[n - 1], every element written.
void fillRecipe(int waveform, float* amplitudes);
// Normalises the amplitudes in place and writes all 256 rows of the table (points 0 to 512).
void accumulateHarmonics(float* amplitudes, const float* sine, float* table);
// The whole cumulative table of waveform 1..10, with its own scratch.
void fillHarmonicTable(int waveform, const float* sine, float* table);
// Asks the host for the named block; the answer is true when this request created it.
bool requestSharedTable(SEModule_base* module, const char* key, float*& slot);

}  // namespace osc
