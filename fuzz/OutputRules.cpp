/*
 * Chooses a module's rule set by its exact name and supplies two tests for those rules: a bound
 * check over samples, and a record of whether the filter's inputs have kept to the stable band.
 * FilterBand only ever moves from inside to outside; reset() alone brings it back.
 */
#include "OutputRules.h"

#include <cmath>
#include <cstring>

namespace sefuzz {

ModuleKind moduleKindOf(const std::string& moduleName) {
    if (moduleName == "ZW_Audio_Osc_A") return ModuleKind::Oscillator;
    if (moduleName == "ZW_SVar_Filter_Cascade") return ModuleKind::Filter;
    if (moduleName == "ZW_Panner2") return ModuleKind::Panner;
    return ModuleKind::Other;
}

const char* moduleKindName(ModuleKind kind) {
    switch (kind) {
        case ModuleKind::Oscillator: return "oscillator";
        case ModuleKind::Filter: return "filter";
        case ModuleKind::Panner: return "panner";
        default: return "other";
    }
}

bool allWithin(const float* x, int32_t count, double bound) {
    for (int32_t i = 0; i < count; ++i)
        if (!(std::fabs(static_cast<double>(x[i])) <= bound)) return false;  // NaN fails too
    return true;
}

namespace {
// Bitwise, so that -0 after 0 (or a NaN) counts as a change.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

void FilterBand::written(const std::string& pinName, const float* x, int32_t count) {
    if (!m_inside || count <= 0) return;
    if (pinName == "Audio_in") {
        if (!allWithin(x, count, 1.0)) m_inside = false;
        return;
    }
    const bool cutoff = pinName == "Cutoff (0-10v coeff)";
    const bool res = pinName == "Res 0-10v";
    if (!cutoff && !res) return;
    bool& seen = cutoff ? m_cutoffSeen : m_resSeen;
    float& value = cutoff ? m_cutoff : m_res;
    // The first sample after a reset becomes the reference for its pin, and only it is tested
    // against the band. A NaN fails either comparison.
    if (!seen) {
        seen = true;
        value = x[0];
        const bool inBand = cutoff ? std::fabs(value) <= 1.0f : (value >= 0.0f && value <= 0.5f);
        if (!inBand) m_inside = false;
    }
    // Later samples need only equal the reference, across calls too: 0.25 followed by 0.26 leaves
    // the band.
    for (int32_t i = 0; i < count && m_inside; ++i)
        if (!same(x[i], value)) m_inside = false;
}

}  // namespace sefuzz
