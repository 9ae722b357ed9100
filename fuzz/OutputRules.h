// What each module's outputs must satisfy after a block call, for the inputs the call saw.
//
// - Oscillator: every output sample is a table value or the sum or difference of two, whatever
//   the inputs: finite and within +/-4 (a cumulative table row never exceeds 0.5 times the sum of
//   its normalised amplitudes, below 1.9 for every recipe).
// - Panner: a product of the inputs and gains made from them, so finite whenever every input
//   sample of the call is finite and within +/-1e6.
// - Filter: finite while it has only ever run inside its stable band since it was opened: cutoff
//   and resonance constant, |cutoff| <= 1, resonance in [0, 0.5] (damping at least 0.5 at any
//   balancing), input within +/-1. Above the stable band the stages may grow without bound.
#pragma once

#include <cstdint>
#include <string>

namespace sefuzz {

enum class ModuleKind { Oscillator, Filter, Panner, Other };

ModuleKind moduleKindOf(const std::string& moduleName);
const char* moduleKindName(ModuleKind kind);

// Whether every sample is finite and |x| <= bound.
bool allWithin(const float* x, int32_t count, double bound);

// Tracks whether the filter has stayed inside its stable band since open.
class FilterBand {
public:
    void reset() { m_inside = true; m_cutoffSeen = m_resSeen = false; }
    // New samples written to an input pin, by pin name.
    void written(const std::string& pinName, const float* x, int32_t count);
    bool inside() const { return m_inside; }

private:
    bool m_inside = true;
    bool m_cutoffSeen = false;
    bool m_resSeen = false;
    float m_cutoff = 0.0f;
    float m_res = 0.0f;
};

}  // namespace sefuzz
