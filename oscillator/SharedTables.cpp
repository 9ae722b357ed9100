// The plug-in-wide tables, built under the open lock (the rules are in SharedTables.h).
#include "SharedTables.h"

#include <cstring>

namespace osc {

SharedTables sharedTables;

namespace {

bool sameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

}  // namespace

const RatePitch* SharedTables::open(SEModule_base& module, float sampleRate, RatePitch& own) {
    TableLockHold hold(m_lock);
    if (!m_commonBuilt) {
        buildCommon();
        m_commonBuilt = true;
    }
    // Requests follow the rate of the open that made them last (a NaN rate always differs).
    if (!m_requested || sampleRate != m_requestRate) {
        m_requested = true;
        m_requestRate = sampleRate;
        requestBlocks(module);
    }
    return ratePitch(sampleRate, own);
}

void SharedTables::buildCommon() {
    buildSineTable(m_sine);
    buildNoteFreqTable(m_noteFreq);
    m_waveTables[0] = m_sine;
}

void SharedTables::requestBlocks(SEModule_base& module) {
    for (int w = 1; w < kWaveforms; ++w) {
        // The host writes the block's address into a slot of this call's own: the published
        // pointer, which other instances may be reading, is written once only.
        float* block = nullptr;
        bool fill = requestSharedTable(&module, sharedTableKeys[w], block);
        const bool first = m_waveTables[w] == nullptr;
        if (block == nullptr) {
            if (!first) continue;  // a refusal after the first request changes nothing
            // The host gave no block: use ours, filled the first time only.
            block = m_ownBlocks[w - 1];
            fill = !m_ownFilled[w - 1];
            m_ownFilled[w - 1] = true;
        }
        if (fill) fillHarmonicTable(w, m_sine, block);
        if (first) m_waveTables[w] = block;
    }
}

const RatePitch* SharedTables::ratePitch(float sampleRate, RatePitch& own) {
    for (int i = 0; i < m_rateCount; ++i)
        if (sameBits(m_rates[i].sampleRate, sampleRate)) return &m_rates[i];
    if (m_rateCount == kRateSlots) {
        buildRatePitch(own, sampleRate);
        return &own;
    }
    buildRatePitch(m_rates[m_rateCount], sampleRate);
    return &m_rates[m_rateCount++];
}

}  // namespace osc
