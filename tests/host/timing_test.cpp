// Timing of the host library with the real plug-ins: a change reaches a module when the input
// buffers already hold the sample of its time, whether or not it falls on a block boundary, so a
// render does not depend on the block size. The oracle is not the host library alone: plain
// references (a sine at the expected frequency, the panner's gain law) say what the samples are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Patch.h"
#include "bit_compare.h"
#include "plugin_fixture.h"

namespace {

using setest::loadPlugin;

enum OscPin : int32_t {
    kPitch = 0, kPwd = 1, kSync = 2, kWaveOut = 3, kWaveformA = 4, kWaveformB = 5, kHarmonicsA = 6,
    kWaveMode = 8, kFreqLimit = 9, kLimitFreq = 10, kPitchMode = 11, kPitchModAccuracy = 12, kActive = 15,
};
enum PanPin : int32_t { kAudioIn = 0, kVolume = 1, kPan = 2, kLeft = 3, kRight = 4, kPanMode = 5, kVolumeMode = 6 };
enum FilterPin : int32_t { kFilterIn = 0, kCutoff = 1, kRes = 2, kFilterOut = 3, kChoice = 4, kCascade = 5, kFilterActive = 6 };

const int32_t kBlockSizes[] = {1, 3, 64, 100, 256, 1000};
constexpr double kTwoPi = 6.283185307179586476925286766559;

const std::shared_ptr<sehost::Library>& plugin(const char* name) {
    static std::map<std::string, std::shared_ptr<sehost::Library>> loaded;
    auto& lib = loaded[name];
    if (!lib) lib = loadPlugin(name);
    return lib;
}

using Schedule = std::function<void(sehost::Patch&, int32_t id)>;

// One instance of the plug-in in a patch, scheduled by `schedule`, run for n samples from
// `start` in blocks of `block`; the given output pin's samples.
std::vector<float> render(const char* name, const Schedule& schedule, int32_t block, int64_t n, int32_t outPin,
                          float rate = 32000.0f, int64_t start = 0, std::vector<float>* second = nullptr,
                          int32_t secondPin = -1) {
    sehost::Patch patch(rate, block);
    patch.setStartTime(start);
    std::string error;
    const int32_t id = patch.add(plugin(name), name, &error);
    EXPECT_GE(id, 0) << error;
    if (id < 0) return {};
    schedule(patch, id);
    EXPECT_TRUE(patch.start(&error)) << error;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<int64_t>(out.size()) < n) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(block, n - static_cast<int64_t>(out.size())));
        patch.runBlock(count);
        const float* o = patch.instance(id).buffer(outPin);
        out.insert(out.end(), o, o + count);
        if (second) {
            const float* s = patch.instance(id).buffer(secondPin);
            second->insert(second->end(), s, s + count);
        }
    }
    EXPECT_TRUE(patch.instance(id).errors().empty()) << patch.instance(id).errors().front();
    return out;
}

using setest::firstDifference;

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double d = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(double(a[i]) - double(b[i])));
    return d;
}

// The oscillator after a pitch change is a sine at the new frequency from the change's sample on:
// sample i sits at the phase reached before its own increment, and the increment of every sample
// from the change on is the new pitch's. A change read one sample late or a block late (the old
// value still in the buffer) puts the phase off by far more than the tolerance.
TEST(HostTiming, OscillatorPitchChangeLandsOnItsSample) {
    const float rate = 32000.0f;
    for (const int64_t at : {int64_t(32000), int64_t(32001), int64_t(31999), int64_t(12800)}) {
        const Schedule schedule = [at](sehost::Patch& p, int32_t id) {
            p.setList(id, kActive, 1);
            p.setStream(id, kPitch, 0.4f);  // 4 V: 220 Hz
            p.setStream(id, kPitch, 0.5f, at);  // 5 V: 440 Hz
        };
        const int64_t n = at + 8000;
        for (const int32_t block : kBlockSizes) {
            SCOPED_TRACE(::testing::Message() << "change at " << at << ", block " << block);
            const std::vector<float> out = render("audio_osc_a", schedule, block, n, kWaveOut, rate);
            double phase = 0.0, worst = 0.0;
            long worstAt = -1;
            for (int64_t i = 0; i < n; ++i) {
                const double expected = 0.5 * std::sin(kTwoPi * phase);
                const double d = std::fabs(expected - out[static_cast<size_t>(i)]);
                if (d > worst) worst = d, worstAt = static_cast<long>(i);
                phase += (i < at ? 220.0 : 440.0) / rate;
                phase -= std::floor(phase);
            }
            EXPECT_LT(worst, 2e-4) << "at sample " << worstAt;
        }
    }
}

// Changes on and off the boundaries of every block size (pitch, phase/width/depth, frequency
// limit, list pins, ramps) give the same samples at every block size: bit for bit, but for the
// filter stages (below).
struct SplitCase {
    const char* what;
    const char* plugin;
    int32_t outPin;
    int64_t samples;
    Schedule schedule;
    double tolerance = 0.0;  // relative to the render's peak; 0: bit for bit
};

// Noise the filter streams (the same on every target).
std::shared_ptr<std::vector<float>> filterInput(size_t n) {
    auto x = std::make_shared<std::vector<float>>(n);
    uint32_t state = 12345u;
    for (float& v : *x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / float(1 << 24);
    }
    return x;
}

std::vector<SplitCase> splitCases() {
    // 6000 = 60 * 100 = 6 * 1000; 6144 = 24 * 256 = 96 * 64 = 2048 * 3; 6400 = 25 * 256 = 64 * 100.
    return {
        {"oscillator, per-call pitch", "audio_osc_a", kWaveOut, 20000,
         [](sehost::Patch& p, int32_t id) {
             p.setList(id, kActive, 1);
             p.setList(id, kWaveformA, 1);  // Saw
             p.setStream(id, kPitch, 0.4f);
             p.setStream(id, kPitch, 0.425f, 6000);
             p.setStream(id, kPitch, 0.45f, 6144);
             p.setStream(id, kPwd, 0.3f, 6400);
             p.setStream(id, kPitch, 0.35f, 7001);
             p.setStream(id, kFreqLimit, 30.0f, 8192);  // 300 Hz: a few harmonics
             p.setList(id, kWaveformA, 5, 9000);       // Square
             p.setList(id, kHarmonicsA, 9, 9216);      // 10 harmonics
             p.setList(id, kWaveformB, 6, 10000);      // Triangle
             p.setList(id, kWaveMode, 3, 10240);       // Dual Width+
             p.setStream(id, kPwd, -0.15f, 12345);
             p.setList(id, kWaveMode, 5, 12800);       // PhaseDist A
             p.setList(id, kPitchMode, 1, 15000);      // Khz: Pitch 0.35 is 3.5 kHz
             p.setList(id, kWaveMode, 1, 16384);       // Dual+
         }},
        // The frequency limit and a per-call variant follow the first Pitch sample of each call,
        // which a streaming pitch makes depend on the split: the limit is off here, and the
        // accuracy goes Low only while the pitch holds still.
        {"oscillator, per-sample pitch (ramps)", "audio_osc_a", kWaveOut, 20000,
         [](sehost::Patch& p, int32_t id) {
             p.setList(id, kActive, 1);
             p.setList(id, kLimitFreq, 0);
             p.setList(id, kWaveformA, 1);
             p.rampStream(id, kPitch, 0.3f, 0.6f, 0, 6144);
             p.setStream(id, kPitch, 0.5f, 7000);
             p.rampStream(id, kPwd, 0.0f, 0.5f, 6400, 9000);
             p.setList(id, kWaveMode, 2, 9001);        // Dual-
             p.setList(id, kWaveformB, 8, 9600);       // Octava
             p.setList(id, kPitchModAccuracy, 0, 10001);  // Low: the pitch is read per call
             p.setList(id, kPitchModAccuracy, 1, 11000);
             p.rampStream(id, kPitch, 0.5f, 0.2f, 12000, 18432);
         }},
        {"oscillator, sync", "audio_osc_a", kWaveOut, 12000,
         [](sehost::Patch& p, int32_t id) {
             p.setList(id, kActive, 1);
             p.setList(id, kWaveformA, 1);
             p.setStream(id, kPitch, 0.45f);
             p.setStream(id, kSync, -0.1f);
             p.rampStream(id, kSync, -0.1f, 0.1f, 3000, 3200);  // a rising edge in the ramp
             p.setStream(id, kSync, 0.0f, 6000);
             p.setStream(id, kSync, 0.2f, 6144);                // a constant Sync rising: phase 0
         }},
        {"panner", "panner2", kLeft, 20000,
         [](sehost::Patch& p, int32_t id) {
             p.rampStream(id, kAudioIn, -0.5f, 0.7f, 0, 20000);
             p.setStream(id, kVolume, 0.8f);
             p.setStream(id, kVolume, 0.3f, 6000);
             p.setStream(id, kPan, 0.25f, 6144);
             p.setList(id, kPanMode, 3, 6400);   // Peak2
             p.setList(id, kVolumeMode, 1, 7001);
             p.rampStream(id, kPan, -0.5f, 0.5f, 9000, 12288);
             p.setStream(id, kVolume, -0.6f, 12345);
             p.setList(id, kPanMode, 1, 16000);
         }},
        // Bypass copies its input: exact whatever the block size.
        {"filter, bypass and off", "svar_filter_cascade", kFilterOut, 12000,
         [](sehost::Patch& p, int32_t id) {
             p.playStream(id, kFilterIn, filterInput(12000));
             p.setList(id, kFilterActive, 1);
             p.setList(id, kChoice, 6);
             p.setList(id, kChoice, 7, 6000);
             p.setList(id, kChoice, 6, 6144);
             p.setList(id, kFilterActive, 0, 9001);
             p.setList(id, kFilterActive, 1, 10000);
         }},
        // The stages keep their memory as 32-bit floats between calls, so where calls end moves
        // the rounding: the filter agrees to within a few float steps (and settles only with a
        // static input, after a run of its own block size, so the input streams here).
        {"filter, cascade", "svar_filter_cascade", kFilterOut, 12000,
         [](sehost::Patch& p, int32_t id) {
             p.playStream(id, kFilterIn, filterInput(12000));
             p.setList(id, kFilterActive, 1);
             p.setList(id, kCascade, 3);
             p.setStream(id, kCutoff, 0.3f);
             p.setStream(id, kRes, 0.5f);
             p.setStream(id, kCutoff, 0.45f, 6000);
             p.setList(id, kChoice, 2, 6144);  // Bpf
             p.setStream(id, kRes, 0.2f, 6400);
             p.rampStream(id, kCutoff, 0.45f, 0.1f, 7001, 9000);
             p.setList(id, kCascade, 7, 9216);
             p.setList(id, kChoice, 5, 10000);  // Peak B
         },
         1e-6},
    };
}

TEST(HostTiming, RendersDoNotDependOnTheBlockSize) {
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<float> reference = render(c.plugin, c.schedule, 1, c.samples, c.outPin);
        double peak = 0.0;
        for (float v : reference) peak = std::max(peak, std::fabs(double(v)));
        for (const int32_t block : kBlockSizes) {
            const std::vector<float> out = render(c.plugin, c.schedule, block, c.samples, c.outPin);
            if (c.tolerance > 0.0) {
                EXPECT_LE(largestDifference(reference, out), c.tolerance * peak) << "block " << block;
                continue;
            }
            const long at = firstDifference(reference, out);
            EXPECT_EQ(at, -1) << "block " << block << ": sample " << at << " is " << (at >= 0 ? out[size_t(at)] : 0.0f)
                              << ", with blocks of 1 " << (at >= 0 ? reference[size_t(at)] : 0.0f);
        }
    }
}

// The host's schedule is 64-bit and never wraps; only the module's 32-bit clock does. A run that
// starts just before the clock passes 2^31 (where it turns negative) or 2^32 (where it returns to
// 0), or hours later, plays its changes at their samples: a pitch change and Active OFF past the
// wrap land where a plain sine and silence say, a change at the end of the run or past it is never
// applied, however its time reads in 32 bits, and stays pending.
TEST(HostSchedule, ChangesAcrossTheClockWrapLandOnTheirSample) {
    const float rate = 44100.0f;
    const int64_t n = 30000;
    const int64_t twoTo31 = int64_t(1) << 31, twoTo32 = int64_t(1) << 32;
    for (const int64_t wrap : {twoTo31, twoTo32, 5 * twoTo32 + twoTo31}) {
        const int64_t start = wrap - 20000;
        const int64_t pitchAt = wrap + 37, offAt = wrap + 6000;
        for (const int32_t block : {64, 256, 1000}) {
            SCOPED_TRACE(::testing::Message() << "start " << start << ", block " << block);
            sehost::Patch patch(rate, block);
            patch.setStartTime(start);
            std::string error;
            const int32_t id = patch.add(plugin("audio_osc_a"), "osc", &error);
            ASSERT_GE(id, 0) << error;
            patch.setList(id, kActive, 1);
            patch.setStream(id, kPitch, 0.4f);
            patch.setStream(id, kPitch, 0.5f, pitchAt);
            patch.setList(id, kActive, 0, offAt);
            // Never within the run: at its end, and at times whose low 32 bits fall inside it.
            patch.setList(id, kActive, 0, start + n);
            patch.setList(id, kActive, 0, start + n + twoTo32 - 10000);
            patch.setStream(id, kPitch, 0.1f, start + twoTo32 + 100);
            patch.rampStream(id, kPitch, 0.0f, 0.9f, start + twoTo31 + 50, start + twoTo31 + 900);
            ASSERT_TRUE(patch.start(&error)) << error;
            EXPECT_EQ(patch.clock(), start);
            std::vector<float> out;
            while (static_cast<int64_t>(out.size()) < n) {
                patch.runBlock(static_cast<int32_t>(std::min<int64_t>(block, n - static_cast<int64_t>(out.size()))));
                const float* o = patch.instance(id).buffer(kWaveOut);
                out.insert(out.end(), o, o + std::min<int64_t>(block, n - (static_cast<int64_t>(out.size()))));
            }
            EXPECT_EQ(patch.clock(), start + n);
            double phase = 0.0, worst = 0.0;
            long worstAt = -1;
            for (int64_t i = 0; i < n; ++i) {
                const int64_t t = start + i;
                const double expected = t < offAt ? 0.5 * std::sin(kTwoPi * phase) : 0.0;
                const double d = std::fabs(expected - out[static_cast<size_t>(i)]);
                if (d > worst) worst = d, worstAt = static_cast<long>(i);
                phase += (t < pitchAt ? 440.0 : 880.0) / (2.0 * rate);
                phase -= std::floor(phase);
            }
            EXPECT_LT(worst, 2e-4) << "at sample " << worstAt;
            EXPECT_EQ(patch.pendingChanges(), 4u);
            const auto later = patch.changesFrom(start + n);
            ASSERT_EQ(later.size(), 4u);
            EXPECT_EQ(later[0].time, start + n);
            EXPECT_EQ(later[1].time, start + twoTo31 + 50);
            EXPECT_TRUE(later[1].ramp);
            EXPECT_EQ(later[1].endTime, start + twoTo31 + 900);
            EXPECT_EQ(later[2].time, start + twoTo32 + 100);
            EXPECT_TRUE(patch.instance(id).errors().empty()) << patch.instance(id).errors().front();
        }
    }
}

// A constant input read at a status change (getValue) in a block that straddles the clock's
// wrap: the panner's volume changes past 2^31 and past 2^32, at block starts and inside blocks.
TEST(HostSchedule, ValuesReadAtAChangeAcrossTheWrap) {
    const int64_t twoTo31 = int64_t(1) << 31, twoTo32 = int64_t(1) << 32;
    for (const int64_t wrap : {twoTo31, twoTo32}) {
        for (const int64_t after : {int64_t(0), int64_t(5), int64_t(200)}) {
            SCOPED_TRACE(::testing::Message() << "wrap " << wrap << " + " << after);
            const int32_t block = 256;
            const int64_t start = wrap - 100;  // the second block runs from wrap - 100 + 256
            const Schedule schedule = [&](sehost::Patch& p, int32_t id) {
                p.setStream(id, kAudioIn, 0.5f);
                p.setStream(id, kVolume, 0.8f);
                p.setStream(id, kVolume, 0.3f, wrap + after);
            };
            std::vector<float> right;
            const std::vector<float> left = render("panner2", schedule, block, 1024, kLeft, 44100.0f, start, &right, kRight);
            for (size_t i = 0; i < left.size(); ++i) {
                const double v = start + static_cast<int64_t>(i) < wrap + after ? double(0.8f) : double(0.3f);
                const float expected = static_cast<float>(0.5 * (0.5 * v));  // Balanced at the centre
                ASSERT_EQ(left[i], expected) << "sample " << i;
                ASSERT_EQ(right[i], expected) << "sample " << i;
            }
        }
    }
}

}  // namespace
