// The oscillator's block routines through the host: pitch and period, the per-sample variants,
// the harmonic limit, the six output formulas against the host's shared tables, PhaseDist Ext,
// the stopped states, the phase across routine changes, block splits and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "routine_rig.h"

using namespace osctest;

namespace {

const std::vector<float>& sine() {
    static const std::vector<float> s = sineRow();
    return s;
}

// Pitch-following variant as the selection sees it: per call, or per sample with Pitch streaming.
enum class Follow { PerCall, PerSample };

void setPitch(Rig& r, float p, Follow follow) {
    if (follow == Follow::PerCall) r.value(kPitch, p);
    else r.streamConstant(kPitch, p);
}

// Rising zero crossings of a render, placed between samples by linear interpolation; the mean
// distance between the first and the last is the period.
double measuredPeriod(const std::vector<float>& out) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] <= 0.0f && out[i + 1] > 0.0f) {
            const double t = i + out[i] / (static_cast<double>(out[i]) - out[i + 1]);
            if (crossings == 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (last - first) / (crossings - 1) : 0.0;
}

}  // namespace

// ---- Pitch ----

TEST(OscRoutines, SinePeriodInEveryPitchModeAndVariant) {
    struct Case {
        const char* what;
        int16_t mode;
        float pitch;
        double hz;
    } const cases[] = {
        {"Oct 5 V", kOct, 0.5f, 440.0},
        {"Oct 2 V", kOct, 0.2f, 55.0},
        {"Oct 7.5 V", kOct, 0.75f, 13.75 * std::pow(2.0, 7.5)},
        {"Khz 1 V", kKhz, 0.1f, 1000.0},
        {"Khz 0.35 V", kKhz, 0.035f, 350.0},
        {"Hz 250 V", kHz, 25.0f, 250.0},
    };
    for (const Case& c : cases) {
        for (Follow follow : {Follow::PerCall, Follow::PerSample}) {
            Rig r;
            r.list(kPitchMode, c.mode);
            r.play(c.pitch);
            setPitch(r, c.pitch, follow);
            std::vector<float> out;
            for (int k = 0; k < 16; ++k) {
                const std::vector<float> part = r.call(0, 1024);
                out.insert(out.end(), part.begin(), part.end());
            }
            EXPECT_NEAR(measuredPeriod(out) / (44100.0 / c.hz), 1.0, 2e-6)
                << c.what << (follow == Follow::PerCall ? " per call" : " per sample");
        }
    }
}

// Within one call the per-sample variants advance by each Pitch sample's own increment (Oct with
// the step rounded down); the per-call variant keeps the increment of the first sample.
TEST(OscRoutines, PerSampleVariantsFollowAPitchRampWithinACall) {
    struct Case {
        const char* what;
        int16_t mode;
        float rate;
        double from, step;
    } const cases[] = {
        {"Oct", kOct, 44100.0f, 0.3, 0.0006},
        {"Khz", kKhz, 44100.0f, 0.05, 0.0003},
        {"Hz", kHz, kExactRate, 4.0, 0.25},
    };
    for (const Case& c : cases) {
        const double khz = static_cast<float>(1.0 / (c.rate * 0.0001));
        const double hz = static_cast<float>(1.0 / (c.rate * 0.1));
        auto increment = [&](float p, Rounding rounding) {
            if (c.mode == kOct) return octIncrement(c.rate, p, rounding);
            return p * (c.mode == kKhz ? khz : hz);
        };
        const std::vector<float> pitch = ramp(256, c.from, c.step);
        for (int16_t accuracy : {1, 0}) {
            Rig r(options(c.rate));
            r.list(kPitchMode, c.mode);
            r.list(kPitchModAccuracy, accuracy);
            r.play(pitch[0]);
            r.stream(kPitch, pitch);
            const std::vector<float> out = r.call(0, 256);

            double phi = 0.0, worst = 0.0;
            const double perCall = increment(pitch[0], Rounding::NearestEven);
            for (size_t i = 0; i < out.size(); ++i) {
                worst = std::max(worst, std::fabs(out[i] - lookup(sine().data(), phi)));
                phi += accuracy == 1 ? increment(pitch[i], Rounding::Floor) : perCall;
            }
            EXPECT_LT(worst, 2e-6) << c.what << (accuracy ? " per sample" : " per call");
        }
    }
}

// ---- Harmonic limit ----

// Which row a render reads, found by fitting every row; a streaming Phase/Width/Depth ramp
// sweeps the phase over the whole cycle so that rows differ clearly even at pitch 0.
TEST(OscRoutines, HarmonicLimitChoosesTheRow) {
    struct Case {
        const char* what;
        int16_t waveform;
        int16_t mode;
        float pitch;
        int16_t limitOn;
        float limitValue;  // Freq Limit sample value (Hz / 10)
        int16_t harmonics;  // list index
        Follow follow;
        int expectedRow;   // -1: the sine table
    } const cases[] = {
        {"440 Hz under 20000 Hz: H = 45", kSaw, kOct, 0.5f, 1, 2000.0f, 255, Follow::PerCall, 44},
        {"the same, pitch per sample", kSaw, kOct, 0.5f, 1, 2000.0f, 255, Follow::PerSample, 44},
        {"440 Hz above a 100 Hz limit: root only", kSaw, kOct, 0.5f, 1, 10.0f, 255, Follow::PerCall, 0},
        {"Khz 10 kHz under 20000 Hz: H = 2", kSaw, kKhz, 1.0f, 1, 2000.0f, 255, Follow::PerCall, 1},
        {"Khz pitch 0: 256", kSaw, kKhz, 0.0f, 1, 2000.0f, 255, Follow::PerCall, 255},
        {"Hz negative pitch: 256", kSaw, kHz, -0.5f, 1, 2000.0f, 255, Follow::PerCall, 255},
        {"Hz negative pitch, Harmonics 10 caps", kSaw, kHz, -0.5f, 1, 2000.0f, 9, Follow::PerSample, 9},
        {"Limit OFF: 256", kSaw, kOct, 0.5f, 0, 2000.0f, 255, Follow::PerCall, 255},
        {"Limit OFF, Harmonics 3", kSaw, kOct, 0.5f, 0, 2000.0f, 2, Follow::PerCall, 2},
        {"Harmonics 21 below H = 45", kTriangle, kOct, 0.5f, 1, 2000.0f, 20, Follow::PerCall, 20},
        {"Sine ignores the limit", kSine, kOct, 0.5f, 1, 10.0f, 0, Follow::PerCall, -1},
    };
    const double khz = static_cast<float>(1.0 / (44100.0 * 0.0001));
    const double hz = static_cast<float>(1.0 / (44100.0 * 0.1));
    const int32_t n = 512;
    const std::vector<float> sweep = ramp(n, 0.0, 1.0 / n);
    for (const Case& c : cases) {
        Rig r;
        r.list(kPitchMode, c.mode);
        r.list(kLimitFreq, c.limitOn);
        r.value(kFreqLimit, c.limitValue);
        r.list(kHarmonicsA, c.harmonics);
        r.play(c.pitch, c.waveform);
        setPitch(r, c.pitch, c.follow);
        r.stream(kPwd, sweep);
        const std::vector<float> out = r.call(0, n);

        const double inc = c.mode == kOct ? octIncrement(44100.0, c.pitch, c.follow == Follow::PerCall ? Rounding::NearestEven : Rounding::Floor)
                                          : c.pitch * (c.mode == kKhz ? khz : hz);
        std::vector<double> xs(n);
        for (int32_t i = 0; i < n; ++i) xs[i] = i * inc + sweep[i];
        if (c.expectedRow < 0) {
            double worst = 0.0;
            for (int32_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(out[i] - lookup(sine().data(), xs[i])));
            EXPECT_LT(worst, 1e-6) << c.what;
            continue;
        }
        const RowFit fit = bestRow(out, hostTable(c.waveform), xs);
        EXPECT_TRUE(sameRows(hostTable(c.waveform), fit.row, c.expectedRow)) << c.what << ": row " << fit.row;
        EXPECT_LT(fit.error, 1e-5) << c.what;
    }
}

// ---- Output formulas ----

// Every formula against lookups in the host's tables at the expected phases, with the
// Phase/Width/Depth value constant (read once per call) and streaming, per call and per sample.
TEST(OscRoutines, SixFormulasMatchTheSharedTables) {
    const float* saw = row(hostTable(kSaw), 99);       // Harmonics A 100
    const float* square = row(hostTable(kSquare), 49);  // Harmonics B 50
    using Expected = double (*)(const float* a, const float* b, double phi, double w);
    struct Case {
        int16_t mode;
        Expected expected;
    } const cases[] = {
        {kSingle, [](const float* a, const float*, double phi, double w) { return lookup(a, phi + w); }},
        {kDualPlus, [](const float* a, const float* b, double phi, double w) { return lookup(a, phi + w) + lookup(b, phi + w); }},
        {kDualMinus, [](const float* a, const float* b, double phi, double w) { return lookup(a, phi + w) - lookup(b, phi + w); }},
        {kWidthPlus, [](const float* a, const float* b, double phi, double w) { return lookup(a, phi) + lookup(b, phi + w); }},
        {kWidthMinus, [](const float* a, const float* b, double phi, double w) { return lookup(a, phi) - lookup(b, phi + w); }},
        {kPhaseDistA, [](const float* a, const float* b, double phi, double w) { return lookup(a, phi + w * lookup(b, phi)); }},
    };
    const int32_t n = 300;
    const float p = 7.0f;  // 70 Hz * 10 at 10240 Hz: 7/1024 cycles per sample
    std::vector<float> pwdStream(n);
    for (int32_t i = 0; i < n; ++i) pwdStream[i] = static_cast<float>(0.8 * std::sin(i * 0.05) - 0.1);
    for (const Case& c : cases) {
        for (bool streamingPwd : {false, true}) {
            for (Follow follow : {Follow::PerCall, Follow::PerSample}) {
                Rig r(options(kExactRate));
                r.list(kLimitFreq, 0);
                r.list(kWaveformB, kSquare);
                r.list(kHarmonicsA, 99);
                r.list(kHarmonicsB, 49);
                exactSetup(r, p, kSaw, c.mode);
                setPitch(r, p, follow);
                const float constantW = 0.3f;
                if (streamingPwd) r.stream(kPwd, pwdStream);
                else r.value(kPwd, constantW);
                // Two calls: the second starts from the phase the first stored.
                const std::vector<float> out = r.calls({120, 180});
                double worst = 0.0;
                for (int32_t i = 0; i < n; ++i) {
                    const double phi = i * exactIncrement(p);
                    const double w = streamingPwd ? pwdStream[i < 120 ? i : i - 120] : constantW;
                    worst = std::max(worst, std::fabs(out[i] - c.expected(saw, square, phi, w)));
                }
                EXPECT_LT(worst, 2e-6) << "mode " << c.mode << (streamingPwd ? " streaming" : " constant")
                                       << (follow == Follow::PerCall ? " per call" : " per sample");
            }
        }
    }
}

TEST(OscRoutines, FormulaIdentitiesHoldExactly) {
    const int32_t n = 700;
    auto render = [&](int16_t mode, int16_t a, int16_t b, bool streaming, float w) {
        Rig r(options(kExactRate));
        r.list(kLimitFreq, 0);
        r.list(kWaveformB, b);
        exactSetup(r, 9.0f, a, mode);
        if (streaming) r.stream(kPwd, std::vector<float>(n, w));
        else r.value(kPwd, w);
        return r.calls({n});
    };
    const std::vector<float> silence(n, 0.0f);
    for (bool streaming : {false, true}) {
        // A Phase/Width/Depth of 1.0 (10 V) is a whole cycle: the same samples as 0.
        EXPECT_EQ(render(kSingle, kSaw, kSine, streaming, 1.0f), render(kSingle, kSaw, kSine, streaming, 0.0f));
        EXPECT_EQ(render(kSingle, kSquare, kSine, streaming, -2.0f), render(kSingle, kSquare, kSine, streaming, 0.0f));
        // Dual- of two equal waves is silent at any offset; Dual Width- at width 0.
        for (float w : {0.0f, 0.37f, -0.8f})
            EXPECT_EQ(render(kDualMinus, kCluster2, kCluster2, streaming, w), silence) << w;
        EXPECT_EQ(render(kWidthMinus, kTriangle, kTriangle, streaming, 0.0f), silence);
        // PhaseDist A with depth 0 is waveform A alone.
        EXPECT_EQ(render(kPhaseDistA, kSaw, kSquare, streaming, 0.0f), render(kSingle, kSaw, kSine, streaming, 0.0f));
    }
}

// ---- PhaseDist Ext ----

TEST(OscRoutines, PhaseDistExtReadsWaveformAAtTheInputPhase) {
    Rig r(options(kExactRate));
    r.list(kLimitFreq, 1);
    r.value(kFreqLimit, 1.0f);  // a 10 Hz limit does not apply to PhaseDist Ext
    r.list(kHarmonicsA, 200);
    exactSetup(r, 5.0f, kOctava);
    r.call(0, 100);  // phase 100 * 5/1024

    // A ramp from 0 to 1 renders one cycle; a streaming pitch changes nothing.
    r.list(kWaveMode, kPhaseDistExt);
    r.stream(kPitch, ramp(512, -1.0, 0.01));
    r.stream(kPwd, tablePoints());
    const std::vector<float> out = r.call(0, 512);
    const float* octava = row(hostTable(kOctava), 200);
    for (int j = 0; j < 512; ++j) ASSERT_EQ(out[j], octava[j]) << j;

    // Nor do Sync edges.
    r.stream(kSync, ramp(512, -1.0, 0.37));
    EXPECT_EQ(r.call(0, 512), out);

    // The phase is where Single left it before PhaseDist Ext ran (the Sync edges above set it
    // through the wrapper, so this part runs without them).
    Rig s(options(kExactRate));
    s.list(kHarmonicsA, 200);
    exactSetup(s, 5.0f, kOctava);
    s.call(0, 100);
    s.list(kWaveMode, kPhaseDistExt);
    s.stream(kPwd, ramp(512, 0.3, 0.01));
    s.stream(kPitch, ramp(512, 2.0, 0.5));
    s.call(0, 512);
    s.call(0, 77);
    s.host->setStream(kPitch, 5.0f, PS_CHANGED_ONCE);
    s.value(kPwd, 0.0f);
    s.list(kWaveMode, kSingle);
    const std::vector<float> after = s.call(0, 50);
    for (int i = 0; i < 50; ++i)
        ASSERT_NEAR(after[i], lookup(octava, (100 + i) * exactIncrement(5.0f)), 1e-6) << i;
}

// ---- Stopped states ----

TEST(OscRoutines, HoldRepeatsTheLastSampleWrittenBeforeIt) {
    for (int32_t offset : {0, 5}) {
        Rig r(options(44100.0f, 64));
        r.play(0.5f, kSaw);
        const std::vector<float> before = r.call(0, offset == 0 ? 64 : offset);
        const float last = before.back();  // Wave.Out[63], or Wave.Out[4]
        r.list(kHold, 1);
        EXPECT_EQ(r.call(offset, 64 - offset), std::vector<float>(64 - offset, last)) << offset;
        EXPECT_EQ(r.call(0, 64), std::vector<float>(64, last)) << offset;
    }
}

// The countdown starts at the block size when a stopped state is installed: HC_SLEEP goes out
// on the call that completes a block and on every call after it (a call of 0 samples included).
TEST(OscRoutines, StoppedStatesSleepAfterOneBlock) {
    for (int32_t stop : {int32_t(kHold), int32_t(kActive)}) {
        for (int32_t first : {64, 32}) {
            Rig r(options(44100.0f, 64));
            r.play(0.5f, kSaw);
            r.call(0, 64);
            r.list(stop, stop == kHold ? 1 : 0);
            r.host->clearCalls();
            const std::vector<float> out = r.call(0, first);
            EXPECT_EQ(r.host->countCalls(HC_SLEEP), first == 64 ? 1 : 0) << stop << " " << first;
            r.call(first, 64 - first);
            r.call(0, 64);
            r.call(0, 1);
            EXPECT_EQ(r.host->countCalls(HC_SLEEP), first == 64 ? 4 : 3) << stop << " " << first;
            if (stop == kActive) {
                EXPECT_EQ(out, std::vector<float>(first, 0.0f));
            }
        }
    }
}

TEST(OscRoutines, EmptyCallsMoveTheCountdownByNothing) {
    Rig r(options(44100.0f, 64));
    r.play(0.5f, kSaw);
    r.call(0, 64);
    r.list(kActive, 0);
    r.host->clearCalls();
    for (int k = 0; k < 10; ++k) r.call(64, 0);
    r.call(0, 63);
    EXPECT_EQ(r.host->countCalls(HC_SLEEP), 0);
    r.call(63, 1);
    EXPECT_EQ(r.host->countCalls(HC_SLEEP), 1);
}

// ---- The phase across routine changes ----

// Only the main routines move the phase: after a tour through every kind of routine, Single
// continues exactly where the main routines alone would have taken it.
TEST(OscRoutines, PhaseIsCarriedAcrossEveryRoutineChange) {
    Rig r(options(kExactRate, 256));
    r.list(kWaveformB, kSaw);
    exactSetup(r, 3.0f, kSine);
    int32_t moved = 0;  // samples rendered by main routines
    auto run = [&](int32_t n, bool moves) {
        r.call(0, n);
        if (moves) moved += n;
    };
    run(37, true);
    r.list(kWaveMode, kDualPlus);
    run(20, true);
    r.list(kHold, 1);
    run(30, false);
    r.list(kHold, 0);
    r.list(kWaveMode, kWidthMinus);
    run(11, true);
    r.list(kActive, 0);
    run(25, false);
    r.list(kActive, 1);
    r.list(kWaveMode, kPhaseDistExt);
    run(40, false);
    r.list(kWaveMode, kPhaseDistA);
    r.streamConstant(kPitch, 3.0f);  // per sample, linear: the same increment
    run(13, true);
    r.list(kWaveMode, kDualMinus);
    r.streamConstant(kSync, -1.0f);  // a sync wrapper that sees no edge
    run(17, true);
    r.list(kSyncAccuracy, 0);
    run(9, true);
    r.host->setStream(kSync, -1.0f, PS_CHANGED_ONCE);
    r.value(kPitch, 3.0f);
    r.list(kWaveMode, kSingle);
    const std::vector<float> out = r.call(0, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(out[i], lookup(sine().data(), (moved + i) * exactIncrement(3.0f)), 1e-7) << i;
}

// A negative increment runs the wave backwards: a sine played at -f is the sine at +f negated,
// call after call, so the stored phase stays a proper reduced phase.
TEST(OscRoutines, NegativeIncrementRunsBackwards) {
    Rig forward, backward;
    for (Rig* r : {&forward, &backward}) r->list(kPitchMode, kHz);
    forward.play(33.3f);
    backward.play(-33.3f);
    double worst = 0.0;
    for (int k = 0; k < 200; ++k) {
        const std::vector<float> a = forward.call(0, 1024), b = backward.call(0, 1024);
        for (int i = 0; i < 1024; ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) + b[i]));
    }
    EXPECT_LT(worst, 1e-6);
}

// ---- Block splits ----

namespace {

struct RoutineSetup {
    const char* what;
    int16_t mode;
    int16_t pitchMode;
    bool pitchStreams;
    float pitch;
};

const RoutineSetup kAllMain[] = {
    {"Single per call", kSingle, kOct, false, 0.52f},
    {"Single Oct", kSingle, kOct, true, 0.52f},
    {"Single Lin", kSingle, kKhz, true, 0.31f},
    {"Dual+ per call", kDualPlus, kOct, false, 0.47f},
    {"Dual+ Oct", kDualPlus, kOct, true, 0.47f},
    {"Dual+ Lin", kDualPlus, kHz, true, 300.0f},
    {"Dual- per call", kDualMinus, kKhz, false, 0.2f},
    {"Dual- Oct", kDualMinus, kOct, true, 0.61f},
    {"Dual- Lin", kDualMinus, kKhz, true, 0.2f},
    {"Width+ per call", kWidthPlus, kOct, false, 0.55f},
    {"Width+ Oct", kWidthPlus, kOct, true, 0.55f},
    {"Width+ Lin", kWidthPlus, kHz, true, -250.0f},
    {"Width- per call", kWidthMinus, kHz, false, 120.0f},
    {"Width- Oct", kWidthMinus, kOct, true, 0.4f},
    {"Width- Lin", kWidthMinus, kKhz, true, 0.15f},
    {"PhaseDist per call", kPhaseDistA, kOct, false, 0.45f},
    {"PhaseDist Oct", kPhaseDistA, kOct, true, 0.45f},
    {"PhaseDist Lin", kPhaseDistA, kKhz, true, -0.12f},
    {"PhaseDist Ext", kPhaseDistExt, kOct, false, 0.5f},
};

// Saw and Square at 100 and 30 harmonics, the given wave mode and pitch.
void setUpRoutine(Rig& r, const RoutineSetup& s, float pwd) {
    r.list(kWaveformB, kSquare);
    r.list(kHarmonicsA, 99);
    r.list(kHarmonicsB, 29);
    r.list(kPitchMode, s.pitchMode);
    r.play(s.pitch, kSaw, s.mode);
    if (s.pitchStreams) r.streamConstant(kPitch, s.pitch);
    r.value(kPwd, pwd);
    if (s.mode == kPhaseDistExt) r.streamConstant(kPwd, pwd);
}

}  // namespace

TEST(OscRoutines, RandomBlockSplitsGiveTheSameOutput) {
    std::mt19937 random(12345);
    for (const RoutineSetup& s : kAllMain) {
        Rig whole, split;
        setUpRoutine(whole, s, 0.21f);
        setUpRoutine(split, s, 0.21f);
        for (int block = 0; block < 8; ++block) {
            const std::vector<float> expected = whole.call(0, 1024);
            std::vector<float> out;
            for (int32_t at = 0; at < 1024;) {
                const int32_t n = std::min<int32_t>(1024 - at, 1 + static_cast<int32_t>(random() % 200));
                const std::vector<float> part = split.call(at, n);
                out.insert(out.end(), part.begin(), part.end());
                at += n;
            }
            ASSERT_LT(maxDiff(out, expected), 1e-6) << s.what << " block " << block;
        }
    }
}

// ---- Hostile input ----

namespace {

const float kHostile[] = {
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), 3.4e38f, -3.4e38f, 1e30f, -1e30f, 1e6f, -1e6f,
    4.0f, -4.0f, 0.0f, -0.0f, 1e-45f, 0.5f, 0.25f, -0.3f,
};

std::vector<float> hostileStream(int32_t n, int shift) {
    std::vector<float> v(static_cast<size_t>(n));
    const int count = static_cast<int>(sizeof kHostile / sizeof kHostile[0]);
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = kHostile[(i * 7 + shift) % count];
    return v;
}

}  // namespace

// Huge, infinite and NaN Pitch, Sync and Phase/Width/Depth samples, streaming or held, in every
// routine with and without a sync wrapper: no write outside Wave.Out's block (canaries around
// every buffer; AddressSanitizer builds also see every read), and the output stays finite.
TEST(OscRoutines, HostileInputStaysInBoundsAndFinite) {
    sehost::InstanceOptions o = options(44100.0f, 256);
    o.guardSamples = 8;
    for (const RoutineSetup& s : kAllMain) {
        for (int16_t syncAccuracy : {-1, 0, 1}) {
            Rig r(o);
            r.list(kLimitFreq, 1);
            setUpRoutine(r, s, 0.0f);
            r.list(kSyncAccuracy, syncAccuracy < 0 ? 1 : syncAccuracy);
            for (int k = 0; k < 6; ++k) {
                if (s.pitchStreams) r.stream(kPitch, hostileStream(256, k));
                else r.host->setStream(kPitch, kHostile[k * 3 % 17], PS_CHANGED_ONCE);
                if (k % 2) r.stream(kPwd, hostileStream(256, k + 5));
                else r.host->setStream(kPwd, kHostile[(k * 5 + 1) % 17], PS_CHANGED_ONCE);
                if (syncAccuracy >= 0) r.stream(kSync, hostileStream(256, k + 11));
                r.host->setStream(kFreqLimit, kHostile[(k * 2 + 3) % 17], PS_CHANGED_ONCE);
                const std::vector<float> out = r.call(k * 17, 256 - k * 17);
                ASSERT_TRUE(allFinite(out)) << s.what << " sync " << syncAccuracy << " round " << k;
                for (int32_t pin : {kPitch, kPwd, kSync, kOut})
                    ASSERT_TRUE(r.host->guardsIntact(pin)) << s.what << " pin " << pin;
            }
            EXPECT_TRUE(r.host->errors().empty()) << s.what;
        }
    }
}

// A call of 0 samples at an offset equal to the block size reads and writes nothing, whatever
// routine is installed (the buffers here have no slack, so a read past them is a heap overflow
// for AddressSanitizer).
TEST(OscRoutines, EmptyCallAtTheEndOfTheBufferTouchesNothing) {
    const int32_t block = 128;
    for (const RoutineSetup& s : kAllMain) {
        for (int stage : {0, 1, 2, 3}) {  // main routine, sync wrapper, HOLD, Active OFF
            Rig r(options(44100.0f, block));
            setUpRoutine(r, s, 0.1f);
            if (stage == 1) r.streamConstant(kSync, 0.5f);
            if (stage == 2) r.list(kHold, 1);
            if (stage == 3) r.list(kActive, 0);
            r.host->fill(kOut, 7.0f);
            r.host->process(block, 0);
            const float* out = r.host->buffer(kOut);
            ASSERT_EQ(std::vector<float>(out, out + block), std::vector<float>(block, 7.0f)) << s.what << " stage " << stage;
        }
    }
}

// The sleep countdown of a stopped state stops at a floor: more than 2^31 samples of an
// inactive oscillator still ask to sleep on every call (an overflow would turn the count
// positive and stop the requests, and is undefined behaviour besides).
TEST(OscRoutines, SleepCountdownStopsAtAFloor) {
    const int32_t block = 1 << 24;
    Rig r(options(44100.0f, block));
    r.host->clearCalls();
    for (int k = 0; k < 130; ++k) r.host->process(0, block);
    EXPECT_EQ(r.host->countCalls(HC_SLEEP), 130);
}
