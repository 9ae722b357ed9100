// The sine table and the ten cumulative harmonic tables.
//
// A cumulative table holds one recipe 256 times: row r is the waveform built from harmonics 1 to
// r + 1, so a routine picks its band limit by choosing a row, at no per-sample cost.
#include "WaveTables.h"

#include <cmath>
#include <cstdlib>

namespace osc {

const char* const sharedTableKeys[kWaveforms] = {
    nullptr,
    "ZW_OSC_A_SAW",
    "ZW_OSC_A_RAMP",
    "ZW_OSC_A_SOFT_RAMP",
    "ZW_OSC_A_PEAK_RAMP",
    "ZW_OSC_A_SQUARE",
    "ZW_OSC_A_TRI",
    "ZW_OSC_A_PEAKS",
    "ZW_OSC_A_OCTAVA",
    "ZW_OSC_A_CLUST1",
    "ZW_OSC_A_CLUST2",
};

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

void buildSineTable(float* sine) {
    for (int i = 0; i < kSineSize; ++i)
        sine[i] = static_cast<float>(std::sin(i * (1.0 / 512.0) * kTwoPi) * 0.5);
}

void fillRecipe(int waveform, float* a) {
    switch (waveform) {
        case 1:  // Saw
            for (int n = 1; n <= kRows; ++n) a[n - 1] = static_cast<float>(-1.0 / n);
            break;
        case 2:  // Ramp
            for (int n = 1; n <= kRows; ++n) a[n - 1] = static_cast<float>(1.0 / n);
            break;
        case 3: {  // Soft Ramp: halved in float, so it runs out through the denormals to 0
            float r = 1.0f;
            for (int n = 1; n <= kRows; ++n, r *= 0.5f) a[n - 1] = r;
            break;
        }
        case 4: {  // Peak Ramp: 0.8^(n-1), rounded to float at every step
            float r = 1.0f;
            for (int n = 1; n <= kRows; ++n, r *= 0.8f) a[n - 1] = r;
            break;
        }
        case 5:  // Square
            for (int n = 1; n <= kRows; ++n) a[n - 1] = (n & 1) ? static_cast<float>(1.0 / n) : 0.0f;
            break;
        case 6:  // Triangle: +1, -1/9, +1/25 ...
            for (int n = 1; n <= kRows; ++n) {
                const int k = (n - 1) / 2;
                const double sign = (k & 1) ? -1.0 : 1.0;
                a[n - 1] = (n & 1) ? static_cast<float>(sign / (double(n) * n)) : 0.0f;
            }
            break;
        case 7:  // Peak: odd harmonics over (1 + 0.75 k)^2, alternating
            for (int n = 1; n <= kRows; ++n) {
                const int k = (n - 1) / 2;
                const double sign = (k & 1) ? -1.0 : 1.0;
                const double d = 1.0 + 0.75 * k;
                a[n - 1] = (n & 1) ? static_cast<float>(sign / (d * d)) : 0.0f;
            }
            break;
        case 8:  // Octava: the octaves only
            for (int n = 1; n <= kRows; ++n) a[n - 1] = (n & (n - 1)) == 0 ? static_cast<float>(1.0 / n) : 0.0f;
            break;
        case 9:  // Cluster1: n = 1, 2, 5, 6, 9, 10 ...
            for (int n = 1; n <= kRows; ++n) {
                const int m = (n - 1) % 4;
                a[n - 1] = (m == 0 || m == 1) ? static_cast<float>(1.0 / n) : 0.0f;
            }
            break;
        case 10:  // Cluster2: n = 1, 4, 5, 8, 9, 12 ...
            for (int n = 1; n <= kRows; ++n) {
                const int m = (n - 1) % 4;
                a[n - 1] = (m == 0 || m == 3) ? static_cast<float>(1.0 / n) : 0.0f;
            }
            break;
        default:
            for (int n = 0; n < kRows; ++n) a[n] = 0.0f;
            break;
    }
}

void accumulateHarmonics(float* a, const float* sine, float* table) {
    double sum = 0.0;
    // The built-in: MinGW's math.h gives fabs x87 inline assembly on 32-bit x86.
    for (int n = 1; n <= kRows; ++n) sum += __builtin_fabs(static_cast<double>(a[n - 1])) / n;
    const double scale = 1.0 / sum;
    for (int n = 0; n < kRows; ++n) a[n] = static_cast<float>(a[n] * scale);

    // One running sum per column, kept unrounded from row to row; rows are written in order so
    // the stores run through memory once.
    double running[kSineSize];
    for (int j = 0; j < kSineSize; ++j) running[j] = 0.0;
    for (int n = 1; n <= kRows; ++n) {
        const double amplitude = a[n - 1];
        float* row = table + kRowStride * (n - 1);
        for (int j = 0; j < kSineSize; ++j) {
            running[j] += sine[(n * j) & 511] * amplitude;
            row[j] = static_cast<float>(running[j]);
        }
    }
}

void fillHarmonicTable(int waveform, const float* sine, float* table) {
    float amplitudes[kRows];
    fillRecipe(waveform, amplitudes);
    accumulateHarmonics(amplitudes, sine, table);
}

bool requestSharedTable(SEModule_base* module, const char* key, float*& slot) {
    return module->hostCall(HC_SHARED_MEMORY, reinterpret_cast<intptr_t>(&slot), kTableFloats,
                            const_cast<char*>(key), -1.0f) != 0;
}

}  // namespace osc
