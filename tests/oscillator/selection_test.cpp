// Which routine the oscillator installs, seen from the host: the record's processEntry after
// each status change, the HC_PROCESS_CHANGED and output status reports, and, for the routine a
// sync wrapper runs, what the wrapper renders.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "routine_rig.h"

using namespace osctest;

namespace {

enum Variant { kPerCall = 0, kPerSampleOct = 1, kPerSampleLin = 2 };

// The controls the selection reads, applied to a fresh oscillator by status changes.
struct Controls {
    int16_t mode = kSingle;
    int16_t accuracy = 1;  // PitchMod Accuracy
    bool pitchStreams = false;
    int16_t pitchMode = kOct;
    bool syncStreams = false;
    int16_t syncAccuracy = 1;
};

void apply(Rig& r, const Controls& c) {
    r.list(kWaveformA, kSaw);
    r.list(kWaveformB, kSquare);
    r.list(kPitchMode, c.pitchMode);
    r.list(kPitchModAccuracy, c.accuracy);
    r.list(kSyncAccuracy, c.syncAccuracy);
    r.list(kWaveMode, c.mode);
    r.value(kPwd, 0.15f);
    const float pitch = c.pitchMode == kOct ? 0.45f : 0.04f;
    if (c.pitchStreams) r.streamConstant(kPitch, pitch);
    else r.value(kPitch, pitch);
    if (c.syncStreams) r.streamConstant(kSync, -0.5f);  // streaming, but no edge
    r.list(kActive, 1);
}

Controls variantControls(int16_t mode, int variant) {
    Controls c;
    c.mode = mode;
    c.pitchStreams = variant != kPerCall;
    c.pitchMode = variant == kPerSampleLin ? kKhz : kOct;
    return c;
}

SEProcessEntry entryFor(const Controls& c) {
    Rig r;
    apply(r, c);
    return r.host->processEntry();
}

const int16_t kMainModes[] = {kSingle, kDualPlus, kDualMinus, kWidthPlus, kWidthMinus, kPhaseDistA, kPhaseDistExt};

// The routine installed for each wave mode (0 to 5 and 7) and variant, with Sync not streaming.
struct Catalogue {
    std::map<int, std::map<int, SEProcessEntry>> main;
    SEProcessEntry syncLow, syncHighOct, syncHighLin, hold, inactive;
};

const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue k;
        for (int16_t mode : kMainModes)
            for (int v : {kPerCall, kPerSampleOct, kPerSampleLin}) k.main[mode][v] = entryFor(variantControls(mode, v));
        Controls sync;
        sync.syncStreams = true;
        sync.syncAccuracy = 0;
        k.syncLow = entryFor(sync);
        sync.syncAccuracy = 1;
        k.syncHighOct = entryFor(sync);
        sync.pitchMode = kHz;
        k.syncHighLin = entryFor(sync);
        Rig r;
        k.inactive = r.host->processEntry();  // the defaults leave Active OFF
        r.list(kHold, 1);
        k.hold = r.host->processEntry();
        return k;
    }();
    return c;
}

}  // namespace

TEST(OscSelection, TwentyFourDistinctRoutines) {
    const Catalogue& k = catalogue();
    std::set<SEProcessEntry> all;
    for (int16_t mode : kMainModes)
        for (int v : {kPerCall, kPerSampleOct, kPerSampleLin}) all.insert(k.main.at(mode).at(v));
    EXPECT_EQ(k.main.at(kPhaseDistExt).at(kPerCall), k.main.at(kPhaseDistExt).at(kPerSampleOct));
    EXPECT_EQ(k.main.at(kPhaseDistExt).at(kPerCall), k.main.at(kPhaseDistExt).at(kPerSampleLin));
    EXPECT_EQ(all.size(), 19u);
    for (SEProcessEntry e : {k.syncLow, k.syncHighOct, k.syncHighLin, k.hold, k.inactive}) all.insert(e);
    EXPECT_EQ(all.size(), 24u);
    EXPECT_EQ(all.count(nullptr), 0u);
}

// The pitch-following variant: per call while PitchMod Accuracy is Low or Pitch does not
// stream; otherwise per sample, Oct in Pitch Mode Oct and linear in Khz and Hz.
TEST(OscSelection, VariantDecisionTable) {
    struct Row {
        int16_t accuracy;
        bool streams;
        int16_t pitchMode;
        int variant;
    } const rows[] = {
        {0, false, kOct, kPerCall}, {0, true, kOct, kPerCall}, {0, true, kKhz, kPerCall}, {0, true, kHz, kPerCall},
        {1, false, kOct, kPerCall}, {1, false, kKhz, kPerCall}, {1, false, kHz, kPerCall},
        {1, true, kOct, kPerSampleOct}, {1, true, kKhz, kPerSampleLin}, {1, true, kHz, kPerSampleLin},
    };
    const Catalogue& k = catalogue();
    for (int16_t mode : kMainModes) {
        for (const Row& row : rows) {
            Controls c;
            c.mode = mode;
            c.accuracy = row.accuracy;
            c.pitchStreams = row.streams;
            c.pitchMode = row.pitchMode;
            EXPECT_EQ(entryFor(c), k.main.at(mode).at(row.variant))
                << "mode " << mode << " accuracy " << row.accuracy << " streams " << row.streams << " pitch mode " << row.pitchMode;
        }
    }
}

// With Sync streaming the wrapper of the Sync Accuracy and Pitch Mode is installed, and it runs
// the main routine the other controls choose: with no edge it renders exactly what that main
// routine renders on its own.
TEST(OscSelection, SyncWrapperRunsTheChosenMainRoutine) {
    const Catalogue& k = catalogue();
    for (int16_t mode : kMainModes) {
        for (int v : {kPerCall, kPerSampleOct, kPerSampleLin}) {
            for (int16_t syncAccuracy : {0, 1}) {
                Controls c = variantControls(mode, v);
                c.accuracy = 1;
                c.syncAccuracy = syncAccuracy;
                Rig plain, wrapped;
                apply(plain, c);
                c.syncStreams = true;
                apply(wrapped, c);
                const SEProcessEntry expected =
                    syncAccuracy == 0 ? k.syncLow : (c.pitchMode == kOct ? k.syncHighOct : k.syncHighLin);
                ASSERT_EQ(wrapped.host->processEntry(), expected) << "mode " << mode << " variant " << v;
                ASSERT_EQ(plain.host->processEntry(), k.main.at(mode).at(v));
                for (int call = 0; call < 3; ++call)
                    ASSERT_EQ(wrapped.call(0, 300), plain.call(0, 300)) << "mode " << mode << " variant " << v;
            }
        }
    }
    // The example of a Dual+ oscillator with Sync: High, Oct, PitchMod Accuracy Low.
    Controls c;
    c.mode = kDualPlus;
    c.accuracy = 0;
    c.pitchStreams = true;
    c.syncStreams = true;
    Rig plain, wrapped;
    apply(wrapped, c);
    c.syncStreams = false;
    apply(plain, c);
    EXPECT_EQ(wrapped.host->processEntry(), k.syncHighOct);
    EXPECT_EQ(plain.host->processEntry(), k.main.at(kDualPlus).at(kPerCall));
    EXPECT_EQ(wrapped.call(0, 500), plain.call(0, 500));
}

// HOLD ON or Active OFF: no other pin installs anything; the stopped state keeps running.
TEST(OscSelection, StoppedStatesKeepTheirRoutine) {
    const Catalogue& k = catalogue();
    struct Stop {
        const char* what;
        int32_t pin;
        int16_t value;
        SEProcessEntry Catalogue::*entry;
    } const stops[] = {{"HOLD ON", kHold, 1, &Catalogue::hold}, {"Active OFF", kActive, 0, &Catalogue::inactive}};
    for (const Stop& stop : stops) {
        Rig r;
        apply(r, Controls());
        r.list(stop.pin, stop.value);
        EXPECT_EQ(r.host->processEntry(), k.*(stop.entry)) << stop.what;
        r.host->clearCalls();
        r.host->statusReports().clear();
        r.list(kWaveMode, kDualMinus);
        r.streamConstant(kPitch, 0.3f);
        r.list(kPitchMode, kHz);
        r.streamConstant(kSync, 0.5f);
        r.list(kSyncAccuracy, 0);
        r.value(kPwd, 0.4f);
        r.list(kWaveformA, kTriangle);
        r.list(kHarmonicsA, 5);
        r.value(kFreqLimit, 100.0f);
        r.list(kLimitFreq, 0);
        r.list(kPitchModAccuracy, 0);
        EXPECT_EQ(r.host->processEntry(), k.*(stop.entry)) << stop.what;
        EXPECT_EQ(r.host->countCalls(HC_PROCESS_CHANGED), 0) << stop.what;
        EXPECT_TRUE(r.host->statusReports().empty()) << stop.what;
    }
}

// The HOLD and Active steps: what they install and the output status they send.
TEST(OscSelection, HoldAndActiveSteps) {
    const Catalogue& k = catalogue();
    struct Step {
        const char* what;
        int16_t holdBefore, activeBefore;
        int32_t pin;
        int16_t value;
        SEProcessEntry expected;  // null: the main routine
        int32_t status;
    } const steps[] = {
        {"HOLD ON while running", 0, 1, kHold, 1, k.hold, PS_CHANGED_ONCE},
        {"HOLD OFF with Active ON", 1, 1, kHold, 0, nullptr, PS_STREAMING},
        {"HOLD ON while inactive", 0, 0, kHold, 1, k.hold, PS_CHANGED_ONCE},
        {"HOLD OFF while inactive", 1, 0, kHold, 0, k.hold, PS_CHANGED_ONCE},
        {"Active OFF while running", 0, 1, kActive, 0, k.inactive, PS_CHANGED_ONCE},
        {"Active OFF while held", 1, 1, kActive, 0, k.inactive, PS_CHANGED_ONCE},
        {"Active ON", 0, 0, kActive, 1, nullptr, PS_STREAMING},
        {"Active ON while held", 1, 0, kActive, 1, k.hold, PS_STREAMING},
    };
    for (const Step& s : steps) {
        Rig r;
        apply(r, Controls());
        // Reach the state before: Active first, so that a HOLD ON after it installs processHold.
        if (!s.activeBefore) r.list(kActive, 0);
        if (s.holdBefore) r.list(kHold, 1);
        const SEProcessEntry before = r.host->processEntry();
        r.host->statusReports().clear();
        r.list(s.pin, s.value);
        const SEProcessEntry expected = s.expected ? s.expected : catalogue().main.at(kSingle).at(kPerCall);
        EXPECT_EQ(r.host->processEntry(), expected) << s.what;
        if (s.pin == kActive && s.value == 1 && s.holdBefore) {
            EXPECT_EQ(r.host->processEntry(), before) << s.what;
        }
        ASSERT_EQ(r.host->statusReports().size(), 1u) << s.what;
        EXPECT_EQ(r.host->statusReports()[0].pin, kOut) << s.what;
        EXPECT_EQ(r.host->statusReports()[0].status, s.status) << s.what;
        EXPECT_EQ(r.host->statusReports()[0].clock, r.host->clock()) << s.what;
    }
    // No other pin sends a status.
    Rig r;
    apply(r, Controls());
    r.host->statusReports().clear();
    for (int32_t pin = 0; pin < 14; ++pin)
        if (pin != kOut) r.host->setStatus(pin, PS_CHANGED_ONCE);
    EXPECT_TRUE(r.host->statusReports().empty());
}

// Wave Mode values without a routine (6, above 7, negative) install nothing. With Sync streaming
// the wrapper runs the main routine it was given before, or, when none was ever given, the
// Single per call routine the oscillator starts with.
TEST(OscSelection, WaveModesWithoutARoutine) {
    const Catalogue& k = catalogue();
    for (int16_t bad : {6, 8, -1, 32767, -32768}) {
        for (bool sync : {false, true}) {
            Controls c;
            c.mode = kWidthPlus;
            c.syncStreams = sync;
            Rig r, reference;
            apply(r, c);
            apply(reference, c);
            const SEProcessEntry before = r.host->processEntry();
            EXPECT_EQ(before, sync ? k.syncHighOct : k.main.at(kWidthPlus).at(kPerCall));
            r.host->clearCalls();
            r.list(kWaveMode, bad);
            EXPECT_EQ(r.host->processEntry(), before) << bad;
            EXPECT_EQ(r.host->countCalls(HC_PROCESS_CHANGED), 0) << bad;
            EXPECT_EQ(r.call(0, 200), reference.call(0, 200)) << bad << (sync ? " with sync" : "");
        }
        Rig fresh, single;
        Controls f;
        f.mode = bad;
        f.syncStreams = true;
        apply(fresh, f);
        f.mode = kSingle;
        apply(single, f);
        EXPECT_EQ(fresh.host->processEntry(), k.syncHighOct) << bad;
        EXPECT_EQ(fresh.call(0, 200), single.call(0, 200)) << bad;
    }
}

// Every status change runs the selection again; installing the routine already installed does
// not tell the host.
TEST(OscSelection, RepeatedSelectionIsFree) {
    Rig r;
    apply(r, Controls());
    r.host->clearCalls();
    for (int32_t pin = 0; pin < 14; ++pin)
        if (pin != kOut) r.host->setStatus(pin, r.host->pins()[pin].inputStatus);
    EXPECT_EQ(r.host->countCalls(HC_PROCESS_CHANGED), 0);
    r.list(kWaveMode, kDualPlus);
    EXPECT_EQ(r.host->countCalls(HC_PROCESS_CHANGED), 1);
}
