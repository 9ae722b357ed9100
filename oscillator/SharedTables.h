// The oscillator's plug-in-wide tables: one object, `sharedTables`, for as long as the library
// is loaded, shared by every instance on every thread.
//
// What it holds:
// - the sine table and the note-frequency table (the same at every sample rate);
// - the eleven wave tables: [0] the sine table, [1..10] the host's named blocks, or blocks of the
//   plug-in's own for a host that gives none;
// - one RatePitch (pitch steps, baseIncrement, khzFactor, hzFactor) per sample rate opened at, up
//   to kRateSlots rates.
//
// The rules:
// - Only open() writes, and only under the open lock, which nothing else takes: no routine, no
//   event, no host callback. An open holds it for its own table work only.
// - The sine, note-frequency and wave tables are built by the first open of the process; a
//   rate's RatePitch by the first open at that rate. Each is filled completely before it is
//   published (a wave table's pointer stored, a rate slot counted), and after that it is never
//   written again: a rate's pitch steps are not rebuilt when another rate opens, and a wave
//   table pointer is not replaced by a later request.
// - The open lock is what publishes: its release at the end of the building open and its
//   acquire at the start of every later one order the fill before every read. Each instance
//   reads only what its own open returned or saw published (its RatePitch, the wave tables and
//   the sine and note tables), so everything its events and routines read was complete before
//   its open returned. Reads take no lock and allocate nothing.
// - The shared blocks are requested as the host expects: the ten names in list order, each of
//   132096 floats with opt -1.0, at the first open and again at any open whose rate differs from
//   the rate of the open that last requested them. A block is filled only when the host answers
//   that this request created it. A refused request (no block) falls back to the plug-in's own
//   block for that waveform, filled once.
// - Past kRateSlots rates (only a host that tries very many could get there), an open builds
//   the pitch steps into storage the instance owns instead, so the plug-in's memory stays bounded.
#pragma once

#include <cstdint>

#include "PitchTables.h"
#include "SEModule_base.h"
#include "TableLock.h"
#include "WaveTables.h"

namespace osc {

class SharedTables {
public:
    static constexpr int kRateSlots = 32;

    constexpr SharedTables() = default;
    SharedTables(const SharedTables&) = delete;
    SharedTables& operator=(const SharedTables&) = delete;

    // The table work of an open, on any thread: builds what is missing, requests the shared
    // blocks when they are due, and returns the pitch tables of the rate (`own` when every slot
    // holds another rate). Takes the open lock; calls the host through `module`.
    const RatePitch* open(SEModule_base& module, float sampleRate, RatePitch& own);

    // Lock-free reads, valid once the reader's own open has returned.
    const float* sine() const { return m_sine; }
    const float* noteFreq() const { return m_noteFreq; }
    // The table of waveform 0..10 (the index is the caller's to keep in range).
    const float* waveTable(int waveform) const { return m_waveTables[waveform]; }

private:
    void buildCommon();
    void requestBlocks(SEModule_base& module);
    const RatePitch* ratePitch(float sampleRate, RatePitch& own);

    TableLock m_lock;                    // the open lock
    bool m_commonBuilt = false;
    bool m_requested = false;            // whether any open has requested the blocks
    float m_requestRate = 0.0f;          // the rate of the open that last requested them
    int m_rateCount = 0;
    float m_sine[kSineSize] = {};
    float m_noteFreq[kNoteFreqSize] = {};
    const float* m_waveTables[kWaveforms] = {};
    RatePitch m_rates[kRateSlots] = {};
    bool m_ownFilled[kWaveforms - 1] = {};
    float m_ownBlocks[kWaveforms - 1][kTableFloats] = {};
};

// Constant-initialised: no code runs for it when the library loads.
extern SharedTables sharedTables;

}  // namespace osc
