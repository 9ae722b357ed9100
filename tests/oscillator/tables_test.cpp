// The oscillator's tables as the host holds them (the ten named blocks), how open builds and
// shares them, and the pitch tables seen through the increments a constant pitch produces.
//
// The tables are process-wide: firstOpen() makes the first oscillator of this executable, and
// every test calls it before anything else, so its requests are the process's first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "osc_rig.h"

using namespace osctest;

namespace {

struct FirstOpen {
    std::unique_ptr<Osc> osc;
    std::vector<sehost::HostCall> calls;
};

const FirstOpen& firstOpen() {
    static FirstOpen first = [] {
        FirstOpen f;
        f.osc.reset(new Osc());
        f.calls = f.osc->host->calls();
        return f;
    }();
    return first;
}

std::vector<sehost::HostCall> sharedRequests(const std::vector<sehost::HostCall>& calls) {
    std::vector<sehost::HostCall> out;
    for (const auto& c : calls)
        if (c.opcode == HC_SHARED_MEMORY) out.push_back(c);
    return out;
}

bool rowsEqual(const float* t, int a, int b) {
    return std::memcmp(t + kRowStride * a, t + kRowStride * b, 513 * sizeof(float)) == 0;
}

}  // namespace

TEST(OscTables, FirstOpenRequestsTheTenBlocksInListOrder) {
    const auto requests = sharedRequests(firstOpen().calls);
    ASSERT_EQ(requests.size(), 10u);
    for (int w = 1; w <= 10; ++w) {
        const auto& r = requests[w - 1];
        EXPECT_EQ(sehost::pluginText(reinterpret_cast<const char*>(r.ptr)), kKeys[w]);
        EXPECT_EQ(r.value, static_cast<intptr_t>(kTableFloats));
        uint32_t bits;
        std::memcpy(&bits, &r.opt, 4);
        EXPECT_EQ(bits, 0xBF800000u);
        EXPECT_NE(hostTable(w), nullptr) << kKeys[w];
    }
}

TEST(OscTables, NormalisationOfEveryRecipe) {
    firstOpen();
    // S and a'(1); row 0 at a quarter cycle is 0.5 * a'(1), exactly, since the sine point is 0.5.
    const struct { int waveform; double sum; double first; } cases[] = {
        {1, 1.641035, -0.6093714}, {2, 1.641035, 0.6093714},  {3, 1.386294, 0.7213475},
        {4, 2.011797, 0.4970679},  {5, 1.231747, 0.8118547},  {6, 1.051796, 0.9507547},
        {7, 1.175626, 0.8506109},  {8, 1.333328, 0.7500029},  {9, 1.381301, 0.7239550},
        {10, 1.175692, 0.8505628},
    };
    for (const auto& c : cases) {
        const float* t = hostTable(c.waveform);
        ASSERT_NE(t, nullptr);
        const double first = 2.0 * t[128];
        EXPECT_NEAR(first, c.first, 1e-6) << kKeys[c.waveform];
        EXPECT_NEAR(1.0 / std::fabs(first), c.sum, 2e-6) << kKeys[c.waveform];
    }
}

TEST(OscTables, RowsAreRunningSumsOfTheRecipe) {
    firstOpen();
    const std::vector<float> sine = sineRow();
    // Fixed figures first.
    EXPECT_NEAR(hostTable(1)[128], -0.3046857, 1e-7);
    EXPECT_NEAR(hostTable(1)[255 * kRowStride + 128], -0.2387045, 1.5e-7);
    EXPECT_NEAR(hostTable(6)[255 * kRowStride + 128], 0.5855448, 1.5e-7);
    EXPECT_NEAR(hostTable(5)[255 * kRowStride + 128], 0.3180218, 1.5e-7);

    // Each element is the rounding of one unrounded running sum over the float amplitudes, so
    // the same sum formed here in double gives it exactly.
    const int rows[] = {0, 1, 2, 7, 44, 100, 199, 200, 201, 254, 255};
    const int columns[] = {0, 1, 37, 128, 255, 256, 300, 511, 512};
    for (int w = 1; w <= 10; ++w) {
        const float* t = hostTable(w);
        ASSERT_NE(t, nullptr);
        float a[257];
        double s = 0.0;
        for (int n = 1; n <= 256; ++n) {
            a[n] = static_cast<float>(amplitude(w, n));
            s += std::fabs(static_cast<double>(a[n])) / n;
        }
        const double scale = 1.0 / s;
        for (int n = 1; n <= 256; ++n) a[n] = static_cast<float>(a[n] * scale);
        for (int r : rows)
            for (int j : columns) {
                double sum = 0.0;
                for (int n = 1; n <= r + 1; ++n) sum += sine[(n * j) % 512] * static_cast<double>(a[n]);
                EXPECT_EQ(t[r * kRowStride + j], static_cast<float>(sum)) << kKeys[w] << " row " << r << " column " << j;
            }
        // Row 0 is the sine scaled by a'(1) at every point.
        const double first = 2.0 * t[128];
        for (int j = 0; j <= 512; ++j) ASSERT_NEAR(t[j], sine[j] * first, 1e-7) << kKeys[w] << " " << j;
    }
}

TEST(OscTables, RowsRepeatExactlyWhereAnAmplitudeIsZero) {
    firstOpen();
    for (int w : {5, 6, 7, 8, 9, 10}) {
        const float* t = hostTable(w);
        ASSERT_NE(t, nullptr);
        // Harmonic 256 sits on the table's Nyquist point, so it is left out of the comparison.
        for (int n = 2; n <= 255; ++n)
            EXPECT_EQ(rowsEqual(t, n - 1, n - 2), amplitude(w, n) == 0.0) << kKeys[w] << " harmonic " << n;
    }
    const float* octava = hostTable(8);
    EXPECT_TRUE(rowsEqual(octava, 2, 1));
    for (int r = 4; r <= 6; ++r) EXPECT_TRUE(rowsEqual(octava, r, 3));
    // Soft Ramp's amplitudes have run out long before row 150.
    const float* soft = hostTable(3);
    for (int r = 150; r <= 255; ++r) EXPECT_TRUE(rowsEqual(soft, r, 149)) << r;
}

TEST(OscTables, EndPointsAreZeroAndTheLastRowIsTheNyquistRepeat) {
    firstOpen();
    for (int w = 1; w <= 10; ++w) {
        const float* t = hostTable(w);
        ASSERT_NE(t, nullptr);
        for (int r = 0; r < 256; ++r) {
            ASSERT_EQ(t[r * kRowStride], 0.0f) << kKeys[w] << " row " << r;
            ASSERT_EQ(t[r * kRowStride + 512], 0.0f) << kKeys[w] << " row " << r;
        }
        for (int j = 0; j <= 512; ++j)
            ASSERT_NEAR(t[255 * kRowStride + j], t[254 * kRowStride + j], 1.2e-7) << kKeys[w] << " " << j;
    }
}

TEST(OscTables, EveryWaveformPlaysItsTableOnEveryInstance) {
    firstOpen();
    // A second instance reads the blocks the first one filled, and the same sine.
    Osc second;
    second.play(0.5f, kSine, kPhaseDistExt);
    const std::vector<float> points = tablePoints();
    for (int16_t w = 0; w <= 10; ++w) {
        second.list(kWaveformA, w);
        const std::vector<float> out = second.readAt(points);
        for (int j = 0; j < 512; ++j) {
            const float expected = w == 0 ? sineRef(j) : hostTable(w)[255 * kRowStride + j];
            ASSERT_EQ(out[j], expected) << "waveform " << w << " point " << j;
        }
    }
}

TEST(OscTables, OpenBuildsOnlyForANewSampleRate) {
    firstOpen();
    Osc at44100;  // whatever ran before, the tables now follow 44100 Hz
    {
        Osc again;
        EXPECT_EQ(again.host->countCalls(HC_SHARED_MEMORY), 0);
    }

    // Mark every block: a rebuild that filled one again would overwrite the mark.
    float kept[11];
    for (int w = 1; w <= 10; ++w) {
        float* t = const_cast<float*>(hostTable(w));
        kept[w] = t[1];
        t[1] = 1234.5f;
    }
    sehost::InstanceOptions other;
    other.sampleRate = 48000.0f;
    Osc at48000(other);
    const auto requests = sharedRequests(at48000.host->calls());
    ASSERT_EQ(requests.size(), 10u);
    for (int w = 1; w <= 10; ++w) {
        EXPECT_EQ(sehost::pluginText(reinterpret_cast<const char*>(requests[w - 1].ptr)), kKeys[w]);
        EXPECT_EQ(hostTable(w)[1], 1234.5f) << kKeys[w] << " was filled again";
        const_cast<float*>(hostTable(w))[1] = kept[w];
    }

    // The pitch tables now follow 48000 Hz: 5 V is 440 Hz there.
    at48000.play(0.5f);
    const int32_t n = 4096;
    const std::vector<float> sineTable = sineRow();
    EXPECT_LT(maxDifference(at48000.render(n), expectedRender(sineTable.data(), 440.0 / 48000.0, n)), 2e-5);

    // Back at 44100 Hz the step runs again and asks for all ten once more.
    Osc back;
    EXPECT_EQ(back.host->countCalls(HC_SHARED_MEMORY), 10);
}

TEST(OscTables, HostWithoutSharedMemoryStillPlaysEveryWaveform) {
    firstOpen();
    sehost::InstanceOptions refusing;
    refusing.refuseSharedMemory = true;
    refusing.sampleRate = 22050.0f;  // a new rate, so this open runs the build step
    Osc osc(refusing);
    EXPECT_EQ(osc.host->countCalls(HC_SHARED_MEMORY), 10);
    EXPECT_TRUE(osc.host->errors().empty());

    osc.play(0.5f, kSine, kPhaseDistExt);
    const std::vector<float> points = tablePoints();
    for (int16_t w = 1; w <= 10; ++w) {
        osc.list(kWaveformA, w);
        for (int16_t h : {0, 44, 255}) {
            osc.list(kHarmonicsA, h);
            const std::vector<float> out = osc.readAt(points);
            for (int j = 0; j < 512; ++j)
                ASSERT_EQ(out[j], hostTable(w)[h * kRowStride + j]) << kKeys[w] << " row " << h << " point " << j;
        }
    }
    // A later open with a host that has the blocks uses them again.
    Osc normal;
    EXPECT_EQ(normal.host->countCalls(HC_SHARED_MEMORY), 10);
}

// ---- Pitch tables, seen through the increment of a constant pitch ----

namespace {

struct PitchCase {
    const char* what;
    int16_t mode;  // 0 Oct, 1 Khz, 2 Hz
    float pitch;
    double increment;  // cycles per sample at 44100 Hz
    double wrong;      // an increment a faulty rounding or table would give (0: none)
};

}  // namespace

TEST(OscPitch, ConstantPitchIncrementsAt44100) {
    firstOpen();
    const double sr = 44100.0;
    const double khz = static_cast<float>(1.0 / (sr * 0.0001));
    const double hz = static_cast<float>(1.0 / (sr * 0.1));
    EXPECT_NEAR(khz, 0.2267574, 5e-8);
    EXPECT_NEAR(hz, 0.0002267574, 5e-11);
    const double base0 = static_cast<float>(13.75 / sr);
    // Ties of y = 2560 p that a float pitch can reach: 2.5 (to 2) and 7.5 (to 8).
    const float tieDown = 1.0f / 1024.0f, tieUp = 3.0f / 1024.0f;
    const PitchCase cases[] = {
        {"Oct 5 V is 440 Hz", 0, 0.5f, 32.0 * base0, 0.0},
        {"Oct 0 V is 13.75 Hz", 0, 0.0f, base0, 0.0},
        {"Oct -1 V is 6.875 Hz", 0, -0.1f, octIncrement(sr, -0.1f), 0.0},
        {"Oct half an octave", 0, 0.05f, static_cast<float>(std::sqrt(2.0) * 13.75 / sr), 0.0},
        {"Oct y = 2.5 rounds to 2", 0, tieDown, octIncrement(sr, tieDown),
         octIncrement(sr, tieDown, Rounding::NearestAway)},
        {"Oct y = 7.5 rounds to 8", 0, tieUp, octIncrement(sr, tieUp), octIncrement(sr, tieUp, Rounding::Floor)},
        {"Khz 1 V is 1 kHz", 1, 0.1f, 0.1f * khz, 0.0},
        {"Khz -1 V runs backwards", 1, -0.1f, -0.1f * khz, 0.0},
        {"Hz 1 V is 1 Hz", 2, 0.1f, 0.1f * hz, 0.0},
        {"Hz -1 V runs backwards", 2, -0.1f, -0.1f * hz, 0.0},
        {"Hz 2000 V", 2, 200.0f, 200.0f * hz, 0.0},
    };
    // The -1 V and half-octave figures in plain numbers.
    EXPECT_NEAR(octIncrement(sr, -0.1f), 6.875 / sr, 2e-11);
    const std::vector<float> sine = sineRow();
    for (const PitchCase& c : cases) {
        Osc osc;
        osc.list(kPitchMode, c.mode);
        osc.play(c.pitch);
        // Long enough that a wrong rounding of a tie shows clearly.
        const int32_t n = c.wrong != 0.0 ? 131072 : 8192;
        const std::vector<float> out = osc.render(n);
        EXPECT_LT(maxDifference(out, expectedRender(sine.data(), c.increment, n)), 2e-5) << c.what;
        if (c.wrong != 0.0) {
            EXPECT_GT(maxDifference(out, expectedRender(sine.data(), c.wrong, n)), 2e-4) << c.what;
        }
    }
}

TEST(OscPitch, PitchBeyondTheTablesPlaysAsTheNearestEnd) {
    firstOpen();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { int16_t mode; float pitch; float same; } cases[] = {
        {0, 3.5f, 3.0f}, {0, inf, 3.0f}, {0, 1e30f, 3.0f},
        {0, -3.5f, -3.0f}, {0, -inf, -3.0f}, {0, nan, -3.0f},
        {2, nan, 0.0f},
    };
    for (const auto& c : cases) {
        Osc beyond, end;
        for (Osc* o : {&beyond, &end}) o->list(kPitchMode, c.mode);
        beyond.play(c.pitch);
        end.play(c.same);
        const std::vector<float> a = beyond.render(3000), b = end.render(3000);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i])) << c.pitch << " sample " << i;
            ASSERT_EQ(a[i], b[i]) << c.pitch << " sample " << i;
        }
    }
    // Infinite pitch in the linear modes stays finite.
    for (int16_t mode : {1, 2})
        for (float p : {inf, -inf, 3e38f}) {
            Osc osc;
            osc.list(kPitchMode, mode);
            osc.play(p);
            for (float v : osc.render(2048)) ASSERT_TRUE(std::isfinite(v)) << mode << " " << p;
        }
}

TEST(OscPitch, EveryRateOpenedPlaysInTuneBesideAllTheOthers) {
    firstOpen();
    // More rates than the plug-in keeps pitch tables for, so the last ones are the instances' own.
    // All open first; then each converts its pitch, after every other rate's open.
    std::vector<std::unique_ptr<Osc>> oscs;
    std::vector<double> rates;
    for (int i = 0; i < 48; ++i) {
        sehost::InstanceOptions options;
        options.sampleRate = 8000.0f + 3001.0f * static_cast<float>(i);
        options.blockSize = 256;
        rates.push_back(options.sampleRate);
        oscs.emplace_back(new Osc(options));
    }
    const std::vector<float> sine = sineRow();
    const int32_t n = 4096;
    for (size_t i = 0; i < oscs.size(); ++i) {
        oscs[i]->play(0.5f);
        EXPECT_LT(maxDifference(oscs[i]->render(n), expectedRender(sine.data(), 440.0 / rates[i], n)), 2e-5)
            << rates[i] << " Hz";
    }
}

TEST(OscTables, AnySampleRateAHostSetsBuildsTablesAndPlaysFinite) {
    firstOpen();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0 is also the rate the tables start out "built for": the step must still have run.
    for (float rate : {0.0f, -44100.0f, nan, 1e-30f, -1e-30f, 1e30f, 8000.0f, 44100.0f}) {
        sehost::InstanceOptions options;
        options.sampleRate = rate;
        Osc osc(options);
        for (int16_t mode : {0, 1, 2}) {
            osc.list(kPitchMode, mode);
            osc.play(0.5f, kSaw);
            for (float v : osc.render(1500)) ASSERT_TRUE(std::isfinite(v)) << rate << " mode " << mode;
        }
        // Pitch streaming: the per-sample routines convert every sample through the same tables,
        // and whatever increment a rate gives, the output is a point of the sine's row.
        for (int16_t mode : {0, 1, 2}) {
            osc.list(kPitchMode, mode);
            osc.play(0.5f, kSine);
            osc.host->setStatus(kPitch, PS_STREAMING);
            for (float v : osc.render(1500)) ASSERT_LE(std::fabs(v), 0.5f) << rate << " mode " << mode;
        }
        EXPECT_TRUE(osc.host->errors().empty()) << rate;
    }
}

namespace {

// Runs in a fresh process: its first open sets a rate of 0 (the tables' rate at load) on a host
// without named memory. Exits 0 when every waveform still plays its full table.
[[noreturn]] void firstOpenAtRateZeroWithoutSharedMemory() {
    sehost::InstanceOptions options;
    options.sampleRate = 0.0f;
    options.refuseSharedMemory = true;
    Osc osc(options);
    osc.play(0.5f, kSine, kPhaseDistExt);
    const std::vector<float> sine = sineRow();
    const std::vector<float> points = tablePoints();
    for (int16_t w = 1; w <= 10; ++w) {
        float a[257];
        double s = 0.0;
        for (int n = 1; n <= 256; ++n) {
            a[n] = static_cast<float>(amplitude(w, n));
            s += std::fabs(static_cast<double>(a[n])) / n;
        }
        for (int n = 1; n <= 256; ++n) a[n] = static_cast<float>(a[n] * (1.0 / s));
        osc.list(kWaveformA, w);
        const std::vector<float> out = osc.readAt(points);
        for (int j = 0; j < 512; ++j) {
            double sum = 0.0;
            for (int n = 1; n <= 256; ++n) sum += sine[(n * j) % 512] * static_cast<double>(a[n]);
            if (out[j] != static_cast<float>(sum)) {
                std::fprintf(stderr, "waveform %d point %d: %g, not %g\n", w, j, out[j], sum);
                std::exit(1);
            }
        }
    }
    std::exit(osc.host->errors().empty() && osc.host->countCalls(HC_SHARED_MEMORY) == 10 ? 0 : 2);
}

}  // namespace

TEST(OscTablesFreshProcess, FirstOpenAtRateZeroOnAHostWithoutSharedMemory) {
    // "threadsafe" runs the statement in a newly started copy of this executable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstOpenAtRateZeroWithoutSharedMemory(), testing::ExitedWithCode(0), "");
}
