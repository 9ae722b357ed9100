// Helpers for the oscillator suites: one plug-in load per test executable (its tables are
// process-wide), an opened oscillator driven through the host library, and reference arithmetic
// (the sine table, the recipes and whole cumulative tables, a table-row lookup, the Oct increment)
// written independently of the plug-in.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace osctest {

enum Pin : int32_t {
    kPitch = 0, kPwd = 1, kSync = 2, kOut = 3, kWaveformA = 4, kWaveformB = 5, kHarmonicsA = 6,
    kHarmonicsB = 7, kWaveMode = 8, kFreqLimit = 9, kLimitFreq = 10, kPitchMode = 11,
    kPitchModAccuracy = 12, kSyncAccuracy = 13, kHold = 14, kActive = 15,
};

enum Waveform : int16_t { kSine = 0, kSaw = 1, kSquare = 5, kTriangle = 6, kOctava = 8, kCluster2 = 10 };
enum WaveMode : int16_t { kSingle = 0, kPhaseDistExt = 7 };

constexpr int kRowStride = 516;
constexpr size_t kTableFloats = 132096;

inline const char* const kKeys[11] = {
    nullptr, "ZW_OSC_A_SAW", "ZW_OSC_A_RAMP", "ZW_OSC_A_SOFT_RAMP", "ZW_OSC_A_PEAK_RAMP",
    "ZW_OSC_A_SQUARE", "ZW_OSC_A_TRI", "ZW_OSC_A_PEAKS", "ZW_OSC_A_OCTAVA", "ZW_OSC_A_CLUST1",
    "ZW_OSC_A_CLUST2",
};

// Kept loaded for the whole executable, so the plug-in's tables live as long as the process.
inline const std::shared_ptr<sehost::Library>& library() {
    static std::shared_ptr<sehost::Library> lib = setest::loadPlugin("audio_osc_a");
    return lib;
}

inline const float* hostTable(int waveform) {
    size_t size = 0;
    const float* t = sehost::Instance::sharedBlock(kKeys[waveform], &size);
    return size >= kTableFloats ? t : nullptr;
}

// An opened oscillator with the default pin values and their initial statuses delivered.
struct Osc {
    std::unique_ptr<sehost::Instance> host;

    // With initialStatuses false only the defaults are written: no pin has reported a status.
    explicit Osc(sehost::InstanceOptions options = {}, bool initialStatuses = true) {
        host = setest::openInstance(library(), options);
        if (initialStatuses) host->sendInitialStatuses();
    }
    int32_t block() const { return host->options().blockSize; }
    void list(int32_t pin, int16_t value) { host->setList(pin, value); }
    void value(int32_t pin, float v) { host->setStream(pin, v, PS_CHANGED_ONCE); }
    // Active ON and Single Sine at a constant pitch, read once per call.
    void play(float pitch, int16_t waveform = kSine, int16_t mode = kSingle) {
        list(kWaveformA, waveform);
        list(kWaveMode, mode);
        value(kPitch, pitch);
        list(kActive, 1);
    }
    // Renders n samples in whole calls of up to a block.
    std::vector<float> render(int32_t n) {
        std::vector<float> out;
        while (static_cast<int32_t>(out.size()) < n) {
            const int32_t count = std::min(block(), n - static_cast<int32_t>(out.size()));
            host->runBlock(count);
            const float* o = host->buffer(kOut);
            out.insert(out.end(), o, o + count);
        }
        return out;
    }
    // Renders waveform A at the given phases through PhaseDist Ext (one call).
    std::vector<float> readAt(const std::vector<float>& phases) {
        float* pwd = host->buffer(kPwd);
        std::copy(phases.begin(), phases.end(), pwd);
        host->setStatus(kPwd, PS_STREAMING);
        host->runBlock(static_cast<int32_t>(phases.size()));
        const float* o = host->buffer(kOut);
        return std::vector<float>(o, o + phases.size());
    }
};

// Recipe amplitudes a(n) of waveform 1..10, written from their definitions.
inline double amplitude(int waveform, int n) {
    const int k = (n - 1) / 2;
    const double sign = (k % 2) ? -1.0 : 1.0;
    switch (waveform) {
        case 1: return -1.0 / n;
        case 2: return 1.0 / n;
        case 3: return std::ldexp(1.0, -(n - 1)) >= std::ldexp(1.0, -149) ? std::ldexp(1.0, -(n - 1)) : 0.0;
        case 4: { float r = 1.0f; for (int i = 1; i < n; ++i) r *= 0.8f; return r; }
        case 5: return n % 2 ? 1.0 / n : 0.0;
        case 6: return n % 2 ? sign / (double(n) * n) : 0.0;
        case 7: { const double d = 1.0 + 0.75 * k; return n % 2 ? sign / (d * d) : 0.0; }
        case 8: return (n & (n - 1)) == 0 ? 1.0 / n : 0.0;
        case 9: return ((n - 1) % 4 == 0 || (n - 1) % 4 == 1) ? 1.0 / n : 0.0;
        case 10: return ((n - 1) % 4 == 0 || (n - 1) % 4 == 3) ? 1.0 / n : 0.0;
    }
    return 0.0;
}

// The table points j / 512 for j = 0 .. 511.
inline std::vector<float> tablePoints() {
    std::vector<float> x(512);
    for (int j = 0; j < 512; ++j) x[j] = static_cast<float>(j / 512.0);
    return x;
}

inline float sineRef(int j) {
    return static_cast<float>(std::sin(j * (1.0 / 512.0) * 6.283185307179586) * 0.5);
}
inline std::vector<float> sineRow() {
    std::vector<float> s(513);
    for (int j = 0; j < 513; ++j) s[j] = sineRef(j);
    return s;
}

// The whole cumulative table of waveform 1..10 (points 0..512 of each row; the spare three are
// left 0): normalised amplitudes, then one unrounded running sum per point.
inline std::vector<float> referenceTable(int waveform) {
    double a[257];
    double s = 0.0;
    for (int n = 1; n <= 256; ++n) {
        a[n] = static_cast<float>(amplitude(waveform, n));
        s += std::fabs(a[n]) / n;
    }
    for (int n = 1; n <= 256; ++n) a[n] = static_cast<float>(a[n] * (1.0 / s));
    const std::vector<float> sine = sineRow();
    std::vector<float> t(kTableFloats, 0.0f);
    for (int j = 0; j <= 512; ++j) {
        double sum = 0.0;
        for (int n = 1; n <= 256; ++n) {
            sum += sine[(n * j) % 512] * a[n];
            t[static_cast<size_t>(kRowStride * (n - 1) + j)] = static_cast<float>(sum);
        }
    }
    return t;
}

// Index of the first point where a host block differs from the reference, or -1.
inline long firstTableDifference(const float* block, const std::vector<float>& reference) {
    for (int r = 0; r < 256; ++r)
        for (int j = 0; j <= 512; ++j) {
            const size_t i = static_cast<size_t>(kRowStride * r + j);
            if (block[i] != reference[i]) return static_cast<long>(i);
        }
    return -1;
}

// Row value at phase x (cycles), interpolated between points.
inline double lookup(const float* row, double x) {
    const double y = 512.0 * x;
    const double n = std::floor(y);
    const double f = y - n;
    const int64_t i = static_cast<int64_t>(n) & 511;
    return row[i] + f * (row[i + 1] - static_cast<double>(row[i]));
}

// What a per-call routine renders from phase 0 with a constant increment and offset w.
inline std::vector<double> expectedRender(const float* row, double increment, int32_t n, double w = 0.0) {
    std::vector<double> out(static_cast<size_t>(n));
    double phi = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        out[static_cast<size_t>(i)] = lookup(row, phi + w);
        phi += increment;
        phi -= std::floor(phi);
    }
    return out;
}

// The same, continuing from the phase where the previous piece ended.
struct PhaseTracker {
    double phi = 0.0;
    std::vector<double> next(const float* row, double increment, int32_t n, double w = 0.0) {
        std::vector<double> out(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)] = lookup(row, phi + w);
            phi += increment;
            phi -= std::floor(phi);
        }
        return out;
    }
};

inline double maxDifference(const std::vector<float>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The Oct increment at a sample rate for pitch p, with n = y rounded to nearest (ties to even)
// unless another rule is asked for.
enum class Rounding { NearestEven, NearestAway, Floor };
inline double octIncrement(double sampleRate, float p, Rounding rule = Rounding::NearestEven) {
    const double base = 13.75 / static_cast<double>(static_cast<float>(sampleRate));
    const double y = 2560.0 * p;
    const double n = rule == Rounding::NearestEven ? std::nearbyint(y)
                     : rule == Rounding::NearestAway ? std::round(y) : std::floor(y);
    const int64_t ni = static_cast<int64_t>(n);
    const int64_t k = ni & 255;
    const int64_t o = (ni - k) / 256;
    const double b = std::exp2(k / 256.0) * base;
    const float stepBase = static_cast<float>(b);
    const float stepSlope = static_cast<float>(std::exp2((k + 1) / 256.0) * base - b);
    return ((y - n) * stepSlope + stepBase) * std::ldexp(1.0, static_cast<int>(o));
}

}  // namespace osctest
