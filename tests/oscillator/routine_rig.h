// Helpers for the routine, selection and sync suites, on top of osc_rig.h: raw block calls,
// streaming buffers, a rate where increments are exact, and finding which table row a render used.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "osc_rig.h"

namespace osctest {

enum PitchMode : int16_t { kOct = 0, kKhz = 1, kHz = 2 };
enum Mode : int16_t { kDualPlus = 1, kDualMinus = 2, kWidthPlus = 3, kWidthMinus = 4, kPhaseDistA = 5 };

// At 10240 Hz the Hz-mode factor is 10 / 10240 = 2^-10 exactly, so a Pitch value p (p Hz * 10)
// advances the phase by exactly p / 1024 cycles per sample and every phase is exact.
constexpr float kExactRate = 10240.0f;
inline double exactIncrement(float p) { return static_cast<double>(p) / 1024.0; }

inline sehost::InstanceOptions options(float rate = 44100.0f, int32_t block = 1024) {
    sehost::InstanceOptions o;
    o.sampleRate = rate;
    o.blockSize = block;
    o.honourSleep = false;
    return o;
}

// An oscillator driven by raw block calls.
struct Rig : Osc {
    explicit Rig(sehost::InstanceOptions o = options()) : Osc(o) {}

    // One block call; returns the samples it wrote.
    std::vector<float> call(int32_t offset, int32_t count) {
        host->process(offset, count);
        const float* o = host->buffer(kOut);
        return std::vector<float>(o + offset, o + offset + count);
    }
    // Consecutive calls of the given lengths, each from offset 0; the outputs joined.
    std::vector<float> calls(const std::vector<int32_t>& lengths) {
        std::vector<float> out;
        for (int32_t n : lengths) {
            const std::vector<float> part = call(0, n);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    // Writes values into a stream input from element 0 and reports the status.
    void stream(int32_t pin, const std::vector<float>& values, int32_t status = PS_STREAMING) {
        std::copy(values.begin(), values.end(), host->buffer(pin));
        host->setStatus(pin, status);
    }
    void streamConstant(int32_t pin, float v) { host->setStream(pin, v, PS_STREAMING); }
    bool installed(SEProcessEntry entry) const { return host->processEntry() == entry; }
};

// Hz mode at the exact rate, Active ON, waveform A, Wave Mode, constant pitch p.
inline void exactSetup(Rig& r, float p, int16_t waveform = kSine, int16_t mode = kSingle) {
    r.list(kPitchMode, kHz);
    r.play(p, waveform, mode);
}

inline std::vector<float> ramp(int32_t n, double from, double step) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(from + step * i);
    return v;
}

inline const float* row(const float* table, int r) { return table + kRowStride * r; }

// The row whose lookups at the phases xs fit the render best, and how well.
struct RowFit {
    int row;
    double error;
};
inline RowFit bestRow(const std::vector<float>& out, const float* table, const std::vector<double>& xs) {
    RowFit best{-1, std::numeric_limits<double>::infinity()};
    for (int r = 0; r < 256; ++r) {
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - lookup(row(table, r), xs[i])));
        if (worst < best.error) best = RowFit{r, worst};
    }
    return best;
}

// Rows that hold the same wave (where an amplitude is 0, and row 255, the Nyquist repeat of 254).
inline bool sameRows(const float* table, int a, int b) {
    if (a < 0 || b < 0) return false;
    for (int j = 0; j <= 512; ++j)
        if (std::fabs(row(table, a)[j] - row(table, b)[j]) > 2e-7f) return false;
    return true;
}

inline double maxDiff(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = a.size() == b.size() ? 0.0 : std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

inline bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

}  // namespace osctest
