// The oscillator's description, its sixteen pins, and what each pin's status change does to the
// sound: harmonic rows, waveform tables, the frequency limit, constant Sync and Phase/Width/Depth
// values, and the pitch mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "PinText.h"
#include "osc_rig.h"

using namespace osctest;

namespace {

// Splits at newlines and keeps empty lines in between, so "a", blank, "b" gives three entries and
// the indices match the line positions in the text. A final newline adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) out.push_back(line);
    return out;
}

// The references below are computed at this rate, so an Osc opened with default options has to run
// at it too.
const double kRate = 44100.0;
// A pitch of 0.5 gives 2560 * 0.5 = 1280 = 5 * 256 steps in octIncrement, so five whole octaves
// and no fraction: 13.75 * 2^5 = 440 Hz. The base step is rounded to float first, as octIncrement
// does; otherwise the reference phase would drift away over a long render.
const double k440 = 32.0 * static_cast<float>(13.75 / kRate);  // 5 V in Oct mode

}  // namespace

TEST(OscDescription, ModuleInfoAndAboutText) {
    sehost::ModuleInfo info;
    std::string error;
    ASSERT_TRUE(library()->readInfo(&info, &error)) << error;
    EXPECT_EQ(info.name, "ZW_Audio_Osc_A");
    EXPECT_EQ(info.id, "Audio_Osc_A_ZW2006");
    EXPECT_EQ(info.interfaceNumber, 2230);
    SEModuleInfo raw{};
    // Index 1 has to return 0, so a host that counts up through the modules finds nothing there.
    EXPECT_EQ(library()->getModuleProperties(1, &raw), 0);

    const std::vector<std::string> about = lines(info.about);
    // A null entry is a line whose full text is not fixed; it is skipped in the loop and checked
    // by its prefix afterwards.
    const char* const fixed[] = {
        "Audio Oscillator A",
        nullptr,
        "",
        "Pitch Mod Accuracy: High: Realtime Modulation (Recommended)  Low: Block Accurate (ok for Slow modulation)",
        "Sync Accuracy: High: (Recommended)",
        "Active Harmonics: Set the number of active harmonics - can be used as a simple filter by removing high harmonics",
        "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed *Note Root Harmonic always sounds",
        "Limit Freq?: ON/OFF:",
        "   ON: standard setting for normal playing",
        "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc",
        "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc",
        "Active: Off,On ( When not used, set to Off to save CPU )",
        "",
    };
    // An assertion, not an expectation, because the code below indexes up to about[13].
    ASSERT_GE(about.size(), 14u);
    for (size_t i = 0; i < 13; ++i)
        if (fixed[i]) {
            EXPECT_EQ(about[i], fixed[i]) << "line " << i + 1;
        }
    // rfind with position 0 can match at the start only, so this is a prefix test and the rest of
    // the version line stays free.
    EXPECT_EQ(about[1].rfind("Ver:2.0", 0), 0u) << about[1];
    EXPECT_FALSE(about[13].empty());
}

TEST(OscDescription, SixteenPinsAsTheTable) {
    auto osc = setest::makeInstance(library());
    const std::string waveforms =
        "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2";
    // Taken from pin 6 itself, so in the table below it only proves that Harmonics B carries the
    // same list as Harmonics A. The text itself is checked in HarmonicsListFollowsItsRule.
    const std::string harmonics = osc->descriptions().at(6).listOrRange;
    // Pins are in index order, matching the Pin enum. In the Wave Mode list the explicit =7 skips
    // a value: PhaseDist A is 5 and PhaseDist Ext is 7, which is kPhaseDistExt.
    const struct {
        const char* name;
        int32_t direction, datatype;
        const char* def;  // null: none
        std::string list;
    } pins[] = {
        {"Pitch", DR_IN, DT_FSAMPLE, "5.000", ""},
        {"Phase/Width/Depth +/-10", DR_IN, DT_FSAMPLE, "0.0", ""},
        {"Sync", DR_IN, DT_FSAMPLE, "0.0", ""},
        {"Wave.Out", DR_OUT, DT_FSAMPLE, nullptr, ""},
        {"Waveform A", DR_IN, DT_LIST, "0", waveforms},
        {"Waveform B", DR_IN, DT_LIST, "0", waveforms},
        {"Harmonics A", DR_IN, DT_LIST, "255", harmonics},
        {"Harmonics B", DR_IN, DT_LIST, "255", harmonics},
        {"Wave Mode", DR_IN, DT_LIST, "0", "Single,Dual+,Dual-,Dual Width+,Dual Width-,PhaseDist A,PhaseDist Ext=7"},
        {"Freq Limit (Hz)", DR_IN, DT_FSAMPLE, "20000", "22050,100,22050,100"},
        {"Limit Freq?", DR_IN, DT_LIST, "1", "OFF,ON"},
        {"Pitch Mode", DR_IN, DT_LIST, "0", "Oct,Khz,Hz"},
        {"PitchMod Accuracy", DR_IN, DT_LIST, "1", "Low,High"},
        {"Sync Accuracy", DR_IN, DT_LIST, "1", "Low,High"},
        {"HOLD: On/Off", DR_IN, DT_LIST, "0", "OFF,ON"},
        {"Active", DR_IN, DT_LIST, "0", "OFF,ON"},
    };
    const auto& d = osc->descriptions();
    ASSERT_EQ(d.size(), 16u);  // describePin(16) refused
    EXPECT_EQ(osc->pins().size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(pins[i].name);
        EXPECT_EQ(d[i].name, pins[i].name);
        EXPECT_EQ(d[i].direction, pins[i].direction);
        EXPECT_EQ(d[i].datatype, pins[i].datatype);
        EXPECT_EQ(d[i].flags, 0u);
        EXPECT_NE(d[i].variable, nullptr);
        EXPECT_EQ(d[i].hasDefault, pins[i].def != nullptr);
        if (pins[i].def) {
            EXPECT_EQ(d[i].defaultValue, pins[i].def);
        }
        EXPECT_EQ(d[i].listOrRange, pins[i].list);
    }
    // Sixteen distinct module variables.
    for (size_t i = 0; i < 16; ++i)
        for (size_t j = i + 1; j < 16; ++j) EXPECT_NE(d[i].variable, d[j].variable) << i << " " << j;
    // One index past the last pin must be refused with 0.
    SEPinProperties beyond{};
    EXPECT_EQ(osc->dispatch(MO_DESCRIBE_PIN, 16, 0, &beyond), 0);
}

TEST(OscDescription, HarmonicsListFollowsItsRule) {
    auto osc = setest::makeInstance(library());
    const std::string list = osc->descriptions().at(6).listOrRange;
    // The length follows from the rule: 9 + 90 * 2 + 157 * 3 = 660 digits, 255 commas, and 26
    // groups of five tabs (the 25 multiples of ten and entry 256) = 130, in total 1045.
    EXPECT_EQ(list.size(), 1045u);
    const std::vector<sehost::ListEntry> entries = sehost::parseList(list);
    ASSERT_EQ(entries.size(), 256u);
    for (int n = 1; n <= 256; ++n) {
        const std::string& e = entries[n - 1].text;
        // Multiples of ten carry the tabs in front of the number, while 256 carries them behind
        // it.
        const bool tabbed = n % 10 == 0 && n <= 250;
        const std::string tabs(5, '\t');
        std::string expected = (tabbed ? tabs : "") + std::to_string(n) + (n == 256 ? tabs : "");
        ASSERT_EQ(e, expected) << "entry " << n - 1;
        // The list value is one less than the harmonic count, so it is directly the table row:
        // value 9 means 10 harmonics.
        EXPECT_EQ(entries[n - 1].value, n - 1);
    }
}

TEST(OscPins, HarmonicsSettingPicksTheRow) {
    Osc osc;
    // PhaseDist Ext reads waveform A at the phases given on the Phase/Width/Depth pin, which
    // exposes the table directly. The default 20000 Hz limit would leave 45 harmonics at this
    // pitch in Single mode, yet row 255 is expected here, so the limit must not act in this mode.
    osc.play(0.5f, kSaw, kPhaseDistExt);
    // Out-of-range settings are not simply clamped: -1 plays the lowest row, but -2 and below play
    // the full row 255, as do 256 and above.
    const struct { int16_t setting; int row; } cases[] = {
        {255, 255}, {0, 0}, {-1, 0}, {44, 44}, {254, 254}, {256, 255}, {300, 255},
        {-2, 255}, {32767, 255}, {-32768, 255},
    };
    // The points j / 512 are exact in float and fall on table entries, so no interpolation takes
    // part and the outputs can be compared bit for bit.
    const std::vector<float> points = tablePoints();
    for (int16_t w : {kSaw, kSquare}) {
        osc.list(kWaveformA, w);
        for (const auto& c : cases) {
            osc.list(kHarmonicsA, c.setting);
            const std::vector<float> out = osc.readAt(points);
            for (int j = 0; j < 512; ++j)
                ASSERT_EQ(out[j], hostTable(w)[c.row * kRowStride + j]) << "setting " << c.setting << " point " << j;
        }
    }
}

TEST(OscPins, WaveformSettingPicksTheTable) {
    Osc osc;
    osc.play(0.5f, kSine, kPhaseDistExt);
    // Setting 9 selects row 9, hence the 9 * kRowStride below. Index 0 has no shared table and is
    // compared with the computed sine, whatever the harmonics setting.
    osc.list(kHarmonicsA, 9);
    // Indices the host's list cannot hold play the nearest waveform of the list.
    const struct { int16_t index; int table; } cases[] = {
        {1, 1}, {0, 0}, {1, 1}, {6, 6}, {10, 10}, {11, 10}, {200, 10}, {-1, 0}, {-32768, 0}, {3, 3},
    };
    const std::vector<float> points = tablePoints();
    for (const auto& c : cases) {
        osc.list(kWaveformA, c.index);
        const std::vector<float> out = osc.readAt(points);
        for (int j = 0; j < 512; ++j) {
            const float expected = c.table == 0 ? sineRef(j) : hostTable(c.table)[9 * kRowStride + j];
            ASSERT_EQ(out[j], expected) << "index " << c.index << " point " << j;
        }
    }
}

TEST(OscPins, FreqLimitSetsTheHarmonicLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Saw at 440 Hz with all 256 harmonics: the row follows limit / 440.
    const struct { const char* what; float value; int harmonics; } cases[] = {
        {"default 20000 Hz", -1.0f, 45},
        {"20000 Hz", 2000.0f, 45},
        {"8800 Hz", 880.0f, 20},
        {"880 Hz", 88.0f, 2},
        {"440 Hz", 44.0f, 1},
        {"below the pitch", 30.0f, 1},
        {"1 V is 10 Hz", 1.0f, 1},
        {"0.5 V", 0.05f, 1},
        {"zero", 0.0f, 1},
        {"negative", -500.0f, 1},
        {"NaN", nan, 1},
        {"beyond every harmonic", 1e30f, 256},
    };
    const std::vector<float> none;
    for (const auto& c : cases) {
        // A new oscillator for each case starts at phase 0, as expectedRender does.
        Osc osc;
        // -1.0 is a marker for leaving the pin at its default; the negative case therefore uses
        // another value.
        if (c.value != -1.0f) osc.value(kFreqLimit, c.value);
        osc.play(0.5f, kSaw);
        const int32_t n = 2048;
        const float* row = hostTable(kSaw) + (c.harmonics - 1) * kRowStride;
        EXPECT_LT(maxDifference(osc.render(n), expectedRender(row, k440, n)), 2e-5) << c.what;
    }
    // The note frequency each pitch is measured at, seen through limits just either side of
    // twice that frequency: 440, 880 and 110 Hz, and 13.75 * 2^-0.5 Hz at -0.5 V.
    const struct { float pitch, hz; } notes[] = {{0.5f, 440.0f}, {0.6f, 880.0f}, {0.3f, 110.0f}, {-0.05f, 9.72272f}};
    for (const auto& note : notes)
        for (const auto& side : {std::make_pair(2.0f * 1.0005f, 2), std::make_pair(2.0f * 0.9995f, 1)}) {
            Osc osc;
            // Hz divided by 10 is the pin value. At 440 Hz the two sides are 880.44 Hz, which
            // leaves 2 harmonics, and 879.56 Hz, which leaves 1, so a note frequency wrong by more
            // than 0.05 percent on either side picks the wrong row.
            osc.value(kFreqLimit, note.hz * side.first / 10.0f);
            osc.play(note.pitch, kSaw);
            const float* row = hostTable(kSaw) + (side.second - 1) * kRowStride;
            const double inc = octIncrement(kRate, note.pitch);
            EXPECT_LT(maxDifference(osc.render(2048), expectedRender(row, inc, 2048)), 2e-5)
                << note.pitch << " expecting " << side.second;
        }

    // A streaming limit is read at its status change only.
    Osc osc;
    osc.host->setStream(kFreqLimit, 880.0f, PS_STREAMING);
    osc.play(0.5f, kSaw);
    // The buffer now says 440 Hz, which would leave one harmonic, but no status goes with it. Row
    // 19, from 8800 / 440 = 20 harmonics, must keep sounding.
    osc.host->fill(kFreqLimit, 44.0f);
    const float* row = hostTable(kSaw) + 19 * kRowStride;
    EXPECT_LT(maxDifference(osc.render(2048), expectedRender(row, k440, 2048)), 2e-5);
}

TEST(OscPins, ConstantSyncRestartsTheWaveOnARise) {
    // A restart needs the previous value at or below zero and the new one strictly above it. NaN
    // does not count as positive, so a rise after it still restarts.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each value is set after 1000 samples at 440 Hz; a restart renders the next sample at phase 0.
    const struct {
        const char* what;
        bool initialStatuses;  // false: the first Sync value meets the open value of -1.0
        std::vector<float> values;
        std::vector<bool> restarts;
    } cases[] = {
        {"first value after open", false, {0.5f}, {true}},
        {"zero after open", false, {0.0f}, {false}},
        {"rise, then higher", true, {0.5f, 0.7f}, {true, false}},
        {"rise, zero, rise", true, {0.7f, 0.0f, 0.3f}, {true, false, true}},
        {"rise, then negative", true, {0.5f, -0.2f}, {true, false}},
        {"zero stays zero", true, {0.0f, 0.0f, -0.0f}, {false, false, false}},
        {"NaN, then rise", true, {nan, 0.3f}, {false, true}},
    };
    for (const auto& c : cases) {
        // Without the initial statuses the Sync default of 0.0 is never delivered, which leaves
        // the open value in place for the first comparison.
        Osc osc({}, c.initialStatuses);
        osc.play(0.5f);
        for (size_t i = 0; i < c.values.size(); ++i) {
            osc.render(1000);
            osc.value(kSync, c.values[i]);
            const float first = osc.render(1)[0];
            // The sine is exactly 0 at phase 0. Without a restart the phase after 1000 samples is
            // 1000 * 440 / 44100 = 9.977 cycles, well off a zero crossing, so an exact comparison
            // tells the two apart.
            EXPECT_EQ(first == 0.0f, c.restarts[i]) << c.what << ", value " << i << ": " << first;
        }
    }
}

TEST(OscPins, ConstantPhaseWidthDepthIsTakenAtItsStatusChange) {
    Osc osc;
    const std::vector<float> sine = sineRow();
    osc.value(kPwd, 0.25f);
    osc.play(0.5f);
    // The offset is added when the table is read and never enters the running phase, so one
    // tracker can follow all three pieces although the offset changes between them.
    PhaseTracker track;
    EXPECT_LT(maxDifference(osc.render(1500), track.next(sine.data(), k440, 1500, 0.25)), 2e-5);
    // Streaming: the samples; static again: the value at the change.
    osc.host->setStream(kPwd, 0.5f, PS_STREAMING);
    EXPECT_LT(maxDifference(osc.render(700), track.next(sine.data(), k440, 700, 0.5)), 2e-5);
    osc.host->setStream(kPwd, -0.125f, PS_CHANGED_ONCE);
    osc.host->fill(kPwd, 0.3f);  // not read until the next change
    EXPECT_LT(maxDifference(osc.render(900), track.next(sine.data(), k440, 900, -0.125)), 2e-5);
}

TEST(OscPins, PitchModeChangeConvertsThePitchAgain) {
    Osc osc;
    const std::vector<float> sine = sineRow();
    osc.play(0.1f);  // 1 V
    // The factor is rounded to float before it multiplies the pitch. In Khz mode 1 V is 1 kHz: 0.1
    // / 4.41 = 1000 / 44100 cycles per sample. In Hz mode the same 1 V is 1 Hz.
    const double khz = 0.1f * static_cast<double>(static_cast<float>(1.0 / (kRate * 0.0001)));
    const double hz = 0.1f * static_cast<double>(static_cast<float>(1.0 / (kRate * 0.1)));
    const struct { int16_t mode; double increment; } steps[] = {
        {0, octIncrement(kRate, 0.1f)}, {1, khz}, {2, hz}, {0, octIncrement(kRate, 0.1f)}, {1, khz},
        {9, khz},  // a mode the list does not hold changes nothing
    };
    PhaseTracker track;
    for (const auto& s : steps) {
        // The pitch pin gets no new status here, so the mode change alone must trigger the
        // conversion. The tracker runs on through the steps, which also requires that the phase
        // does not restart.
        osc.list(kPitchMode, s.mode);
        EXPECT_LT(maxDifference(osc.render(3000), track.next(sine.data(), s.increment, 3000)), 2e-5)
            << "mode " << s.mode;
    }
}

TEST(OscPins, HostsHoldingOtherPinCountsAreServedSafely) {
    for (int32_t count : {0, 3, 4, 12}) {
        sehost::InstanceOptions options;
        options.pinCountOverride = count;
        auto host = setest::openInstance(library(), options);
        // Only pins the host holds get a status. Wave.Out is pin 3 and Active pin 15, so with 4 or
        // 12 pins there is an output but no Active pin, and with fewer there is not even an
        // output.
        for (int32_t pin = 0; pin < count; ++pin) host->setStatus(pin, PS_CHANGED_ONCE);
        host->runBlock(256);
        EXPECT_TRUE(host->errors().empty()) << count;
        // The module must not report a pin status of its own in any of these setups.
        EXPECT_EQ(host->countCalls(HC_PIN_STATUS), 0) << count;
    }
    // A host holding pins past the sixteen: statuses for those pins are ignored.
    sehost::InstanceOptions options;
    options.pinCountOverride = 20;
    auto host = setest::openInstance(library(), options);
    host->sendInitialStatuses();
    // These events go to the module directly, with indices just past the last pin it describes.
    // The block after them shows that it still runs without an error recorded by the host.
    for (intptr_t pin = 16; pin < 20; ++pin) host->deliverEvent(SEEvent{host->clock(), EV_PIN_STATUS, PS_STREAMING, 0, pin});
    host->runBlock(256);
    EXPECT_TRUE(host->errors().empty());
}
