// The frame shared by the eighteen main block routines, written once as a template over the
// output formula and the pitch-following variant, plus the lookup, harmonic limit and increment
// helpers the routines and the sync wrappers use.
//
// Bounds. A table index comes from truncating y = 512 x + kLookupBias, which is only fast and
// defined while |512 x| < 2^25. Every value entering x is therefore bounded where it enters:
// - the running phase starts in [0, 1) and is reduced again every kChunk samples;
// - a per-sample increment is held within +/-kMaxIncrement cycles per sample (at 44.1 kHz that
//   is about 22.6 MHz, Oct pitch above about 20.6 V: far beyond Nyquist, heard as the alias of
//   the bound); a per-call increment is reduced to less than one cycle, which sounds the same;
// - a Phase/Width/Depth value is held within +/-kMaxPwd (10240 V); NaN counts as 0.
// With these, |phi| < 64 * 512 + 1 and |512 x| < 2^24 + 2^19 * (1 + |table value|), well inside.
// y then always lies in [2^26, 2^27), one binade, so its rounding grid is the same everywhere and
// a whole-cycle shift of x moves the index by exactly 512.
#pragma once

#include <cstdint>

#include "Module.h"
#include "PitchTables.h"
#include "Rounding.h"
#include "WaveTables.h"

namespace osc {

constexpr double kLookupBias = 100663296.0;  // 1.5 * 2^26, a multiple of 512
constexpr double kMaxIncrement = 512.0;      // cycles per sample
constexpr double kMaxPwd = 1024.0;
constexpr int32_t kChunk = 64;               // samples between phase reductions
constexpr int32_t kSleepFloor = INT32_MIN / 2;

// Row t read at y = 512 x + kLookupBias: index floor(512 x) mod 512 and linear interpolation.
// Truncation is the floor here because y is positive; the bias keeps the low nine bits.
inline double lookupBiased(const float* t, double y) {
    const int32_t n = static_cast<int32_t>(y);
    const double f = y - static_cast<double>(n);
    const int32_t i = n & 511;
    const double a = t[i];
    return a + f * (static_cast<double>(t[i + 1]) - a);
}

// Row t at phase x in cycles, |x| < 65536.
inline double tableLookup(const float* t, double x) { return lookupBiased(t, 512.0 * x + kLookupBias); }

// Two rows read at the same position (one index and fraction serve both), added or subtracted.
template <bool Subtract>
inline double lookupPair(const float* ta, const float* tb, double y) {
    const int32_t n = static_cast<int32_t>(y);
    const double f = y - static_cast<double>(n);
    const int32_t i = n & 511;
    const double a0 = ta[i];
    const double b0 = tb[i];
    const double a = a0 + f * (static_cast<double>(ta[i + 1]) - a0);
    const double b = b0 + f * (static_cast<double>(tb[i + 1]) - b0);
    return Subtract ? a - b : a + b;
}

// Phase reduced to [0, 1). x - floor(x) can round up to 1.0 for a tiny negative x; that is 0.
inline double wrapPhase(double x) {
    x = clampFinite(x, -1.0e9, 1.0e9);
    const double r = x - static_cast<double>(floorToInt(x));
    return r < 1.0 ? r : 0.0;
}

// A Phase/Width/Depth sample as used: NaN is 0, magnitudes beyond kMaxPwd are held there.
inline double clampPwd(float w) {
    double v = w;
    v = v == v ? v : 0.0;
    v = v > -kMaxPwd ? v : -kMaxPwd;
    return v < kMaxPwd ? v : kMaxPwd;
}

enum class Formula { Single, DualPlus, DualMinus, WidthPlus, WidthMinus, PhaseDist };
enum class PitchFollow { PerCall, Oct, Linear };

template <Formula F>
constexpr bool usesB = F != Formula::Single;

// One output sample at y = 512 phi + kLookupBias; w is 512 times the Phase/Width/Depth value.
template <Formula F>
inline double formula(const float* ta, const float* tb, double y, double w) {
    if constexpr (F == Formula::Single) return lookupBiased(ta, y + w);
    if constexpr (F == Formula::DualPlus) return lookupPair<false>(ta, tb, y + w);
    if constexpr (F == Formula::DualMinus) return lookupPair<true>(ta, tb, y + w);
    if constexpr (F == Formula::WidthPlus) return lookupBiased(ta, y) + lookupBiased(tb, y + w);
    if constexpr (F == Formula::WidthMinus) return lookupBiased(ta, y) - lookupBiased(tb, y + w);
    if constexpr (F == Formula::PhaseDist) return lookupBiased(ta, y + w * lookupBiased(tb, y));
}

// Increment of one sample in the per-sample variants, held within +/-kMaxIncrement.
// The comparisons send NaN to +kMaxIncrement, a whole number of cycles: the phase stands still.
template <PitchFollow P>
inline double sampleIncrement(float p, double linearFactor) {
    double inc;
    if constexpr (P == PitchFollow::Oct) inc = octIncrementFloor(p);
    else inc = static_cast<double>(p) * linearFactor;
    inc = inc < kMaxIncrement ? inc : kMaxIncrement;
    return inc > -kMaxIncrement ? inc : -kMaxIncrement;
}

// The per-call increment: the stored one, or from the call's first Pitch sample while Pitch
// streams. Whole cycles are dropped (the lookup cannot tell them apart); NaN gives 0.
inline double perCallIncrement(const Module& m, float p0) {
    double inc = m.m_increment;
    if (m.m_pitchStreaming)
        inc = m.m_pitchMode == 0 ? octIncrementNearest(p0) : static_cast<double>(p0) * m.m_linearFactor;
    inc = clampFinite(inc, -1.0e9, 1.0e9);
    return inc - static_cast<double>(truncateToInt(inc));
}

// Number of harmonics allowed by the frequency limit for the call's first Pitch sample p0.
inline uint32_t harmonicLimit(const Module& m, float p0) {
    if (m.m_limitFreq == 0) return 256;
    double hz;
    if (m.m_pitchMode == 0) {
        // Beyond +/-30 V the end notes of the table apply; NaN reads the middle (440 Hz / 32).
        int32_t j = nearestToInt(1200.0 * static_cast<double>(p0) + 3600.0);
        j = j < 0 ? 0 : (j > 7199 ? 7199 : j);
        hz = noteFreqTable[j];
    } else if (m.m_pitchMode == 1) {
        hz = 10000.0 * static_cast<double>(p0);
    } else {
        hz = 10.0 * static_cast<double>(p0);
    }
    if (!(hz > 0.0)) return 256;  // zero, negative or NaN: no limit
    const int32_t h = truncateToInt(static_cast<double>(m.m_limitHz) / hz);
    if (h == 0) return 1;  // the root always sounds
    return (h < 1 || h > 255) ? 256u : static_cast<uint32_t>(h);
}

// The row to read for a waveform: the sine table itself, or row min(harmonics, limit) - 1.
// Sine is recognised by its table, so a waveform index and table that disagree cannot make a
// single-row table be read as a 256-row one.
inline const float* tableRow(const float* table, uint32_t harmonics, uint32_t limit) {
    if (table == sineTable) return sineTable;
    uint32_t h = harmonics < limit ? harmonics : limit;
    h = h < 1u ? 1u : (h > 256u ? 256u : h);
    return table + static_cast<size_t>(kRowStride) * (h - 1u);
}

// The sample loop: one for a streaming Phase/Width/Depth input, one for a constant (w512).
template <Formula F, PitchFollow P, bool StreamPwd>
inline double renderSamples(float* out, const float* pitch, const float* pwd, const float* ta,
                            const float* tb, double phi, double inc, double linearFactor,
                            double w512, int32_t n) {
    for (int32_t start = 0; start < n; start += kChunk) {
        const int32_t end = n - start > kChunk ? start + kChunk : n;
        for (int32_t i = start; i < end; ++i) {
            double w = w512;
            if constexpr (StreamPwd) w = 512.0 * clampPwd(pwd[i]);
            out[i] = static_cast<float>(formula<F>(ta, tb, phi * 512.0 + kLookupBias, w));
            if constexpr (P == PitchFollow::PerCall) phi += inc;
            else phi += sampleIncrement<P>(pitch[i], linearFactor);
        }
        phi = wrapPhase(phi);
    }
    return phi;
}

// The frame of the eighteen main routines: per-call settings, then one of the two loops.
template <Formula F, PitchFollow P>
inline void renderFrame(Module& m, int32_t offset, int32_t count) {
    if (count <= 0) return;  // nothing to read or write, not even the first Pitch sample
    float* out = m.m_outBuffer + offset;
    const float* pitch = m.m_pitchBuffer + offset;
    const float p0 = pitch[0];
    const double inc = P == PitchFollow::PerCall ? perCallIncrement(m, p0) : 0.0;
    const uint32_t limit = harmonicLimit(m, p0);
    const float* ta = tableRow(m.m_waveTableA, m.m_harmonicsA, limit);
    const float* tb = usesB<F> ? tableRow(m.m_waveTableB, m.m_harmonicsB, limit) : ta;
    const double linearFactor = m.m_linearFactor;
    const double phi = wrapPhase(m.m_phase);
    if (m.m_pwdStreaming)
        m.m_phase = renderSamples<F, P, true>(out, pitch, m.m_pwdBuffer + offset, ta, tb, phi, inc,
                                              linearFactor, 0.0, count);
    else
        m.m_phase = renderSamples<F, P, false>(out, pitch, nullptr, ta, tb, phi, inc, linearFactor,
                                               512.0 * clampPwd(m.m_pwdValue), count);
}

}  // namespace osc
