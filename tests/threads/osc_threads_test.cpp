// The oscillator's plug-in-wide tables under a host that opens and runs instances on any thread
// at any sample rate: cold first opens on several threads at once, and instances that keep their
// pitch while others open at other rates. Each threaded run is compared sample for sample with
// the same work done sequentially.
//
// The tables live as long as the library stays loaded, and it stays loaded in this process, so
// every cold case runs in a newly started copy of this executable (a "threadsafe" death test).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../oscillator/osc_rig.h"
#include "thread_rig.h"

using namespace osctest;

namespace {

constexpr int32_t kBlock = 256;

// One oscillator's work: waveforms, mode and harmonics, a pitch that streams (read per sample,
// through the pitch tables) or is static (per call), for some blocks.
struct OscJob {
    float rate;
    int16_t waveA, waveB, mode, harmonics;
    bool streamPitch;
};

// Every job reads harmonic tables; the rates differ so that pitch tables of several rates are
// built and read at the same time.
const OscJob kJobs[] = {
    {44100.0f, 1, 5, 1, 255, true},   {48000.0f, 5, 1, 0, 200, true},
    {44100.0f, 6, 10, 3, 127, false}, {96000.0f, 8, 2, 5, 255, true},
    {48000.0f, 3, 4, 2, 64, false},   {44100.0f, 7, 9, 4, 255, true},
    {22050.0f, 10, 1, 1, 31, true},   {48000.0f, 9, 6, 0, 255, false},
};
constexpr size_t kJobCount = sizeof kJobs / sizeof kJobs[0];

sehost::InstanceOptions optionsFor(float rate) {
    sehost::InstanceOptions o;
    o.sampleRate = rate;
    o.blockSize = kBlock;
    return o;
}

void fillPitchRamp(sehost::Instance& h, int block) {
    float* p = h.buffer(kPitch);
    for (int32_t i = 0; i < kBlock; ++i) p[i] = 0.3f + 0.02f * static_cast<float>(block) + 1e-5f * static_cast<float>(i);
}

// Opens a created instance and plays the job; returns its output.
std::vector<float> playJob(sehost::Instance& h, const OscJob& job, int blocks = 16) {
    std::string error;
    h.applyDefaults();
    if (!h.open(&error)) return {};
    h.sendInitialStatuses();
    h.setList(kWaveformA, job.waveA);
    h.setList(kWaveformB, job.waveB);
    h.setList(kWaveMode, job.mode);
    h.setList(kHarmonicsA, job.harmonics);
    h.setList(kHarmonicsB, static_cast<int16_t>(255 - job.harmonics));
    if (job.streamPitch) {
        fillPitchRamp(h, 0);
        h.setStatus(kPitch, PS_STREAMING);
    } else {
        h.setStream(kPitch, 0.45f);
    }
    h.setList(kActive, 1);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        if (job.streamPitch) fillPitchRamp(h, b);
        h.runBlock(kBlock);
        const float* o = h.buffer(kOut);
        out.insert(out.end(), o, o + kBlock);
    }
    return out;
}

std::unique_ptr<sehost::Instance> created(float rate) {
    std::unique_ptr<sehost::Instance> h(new sehost::Instance(library(), optionsFor(rate)));
    std::string error;
    if (!h->create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(5);
    }
    return h;
}

// Job i of a cold case: at its own rate, or at 44.1 kHz like all the others.
OscJob jobFor(size_t i, bool mixedRates) {
    OscJob job = kJobs[i % kJobCount];
    if (!mixedRates) job.rate = 44100.0f;
    return job;
}

// In a fresh process: the first opens of the process happen on `threads` threads at once. Then
// the ten host blocks must hold exactly the reference tables, and every thread's output must equal
// the same job played alone. Exits 0 when all of that holds.
[[noreturn]] void coldFirstOpens(size_t threads, bool mixedRates) {
    std::vector<std::unique_ptr<sehost::Instance>> instances(threads);
    std::vector<std::vector<float>> outputs(threads);
    setest::runTogether(
        threads, [&](size_t i) { instances[i] = created(jobFor(i, mixedRates).rate); },
        [&](size_t i) { outputs[i] = playJob(*instances[i], jobFor(i, mixedRates)); });

    for (int w = 1; w <= 10; ++w) {
        const float* block = hostTable(w);
        if (block == nullptr) {
            std::fprintf(stderr, "no host block %s\n", kKeys[w]);
            std::exit(1);
        }
        const long at = firstTableDifference(block, referenceTable(w));
        if (at >= 0) {
            std::fprintf(stderr, "%s differs at row %ld point %ld\n", kKeys[w], at / kRowStride, at % kRowStride);
            std::exit(1);
        }
    }
    for (size_t i = 0; i < threads; ++i) {
        const OscJob job = jobFor(i, mixedRates);
        auto alone = created(job.rate);
        const std::vector<float> expected = playJob(*alone, job);
        for (size_t s = 0; s < expected.size(); ++s)
            if (s >= outputs[i].size() || outputs[i][s] != expected[s]) {
                std::fprintf(stderr, "thread %zu sample %zu: %.9g, alone %.9g\n", i, s,
                             s < outputs[i].size() ? outputs[i][s] : 0.0f, expected[s]);
                std::exit(2);
            }
        if (!instances[i]->errors().empty()) {
            std::fprintf(stderr, "thread %zu: %s\n", i, instances[i]->errors().front().c_str());
            std::exit(3);
        }
    }
    std::exit(0);
}

}  // namespace

TEST(OscThreads, ColdFirstOpensOnSeveralThreadsMatchASequentialRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each round is a new process, so each is a cold start; a lost race shows in some rounds only.
    const struct { size_t threads; bool mixedRates; int rounds; } cases[] = {
        {2, false, 8}, {8, false, 2}, {8, true, 2},
    };
    for (const auto& c : cases)
        for (int round = 0; round < c.rounds; ++round)
            EXPECT_EXIT(coldFirstOpens(c.threads, c.mixedRates), testing::ExitedWithCode(0), "")
                << c.threads << " threads, " << (c.mixedRates ? "mixed rates" : "one rate") << ", round " << round;
}

// ---- Pitch that belongs to the instance's own sample rate ----

namespace {

// An oscillator at 44.1 kHz set up by `setup`; after four blocks another oscillator may open at
// 48 kHz and play, then `after` changes the first one's pins, and it plays four more blocks.
struct RateCase {
    const char* what;
    void (*setup)(Osc&);
    void (*after)(Osc&);
    bool streamPitch;
};

void streamPitch(Osc& o) {
    fillPitchRamp(*o.host, 0);
    o.host->setStatus(kPitch, PS_STREAMING);
}

const RateCase kRateCases[] = {
    {"Oct pitch read per sample", [](Osc& o) { o.play(0.4f, kSaw); streamPitch(o); }, [](Osc&) {}, true},
    {"Oct pitch read per call",
     [](Osc& o) { o.list(kPitchModAccuracy, 0); o.play(0.4f, kSaw); streamPitch(o); }, [](Osc&) {}, true},
    {"Oct pitch changed after the other open", [](Osc& o) { o.play(0.4f, kSquare); },
     [](Osc& o) { o.value(kPitch, 0.5f); }, false},
    {"Khz chosen after the other open", [](Osc& o) { o.play(0.044f, kSine); },
     [](Osc& o) { o.list(kPitchMode, 1); }, false},
    {"Hz pitch streaming again after the other open",
     [](Osc& o) { o.list(kPitchMode, 2); o.play(44.0f, kTriangle); streamPitch(o); },
     [](Osc& o) { o.host->setStatus(kPitch, PS_STREAMING); }, true},
    {"Oct sync edges", [](Osc& o) {
         o.play(0.35f, kSaw);
         float* s = o.host->buffer(kSync);
         for (int32_t i = 0; i < kBlock; ++i) s[i] = (i % 97) < 40 ? 0.5f : -0.5f;
         o.host->setStatus(kSync, PS_STREAMING);
     }, [](Osc&) {}, false},
};

std::vector<float> playRateCase(const RateCase& c, bool otherRateOpens) {
    Osc osc(optionsFor(44100.0f));
    c.setup(osc);
    std::vector<float> out;
    auto play = [&](int from, int to) {
        for (int b = from; b < to; ++b) {
            if (c.streamPitch) fillPitchRamp(*osc.host, b);
            osc.host->runBlock(kBlock);
            const float* o = osc.host->buffer(kOut);
            out.insert(out.end(), o, o + kBlock);
        }
    };
    play(0, 4);
    if (otherRateOpens) {
        Osc other(optionsFor(48000.0f));
        other.play(0.5f, kSaw);
        other.render(kBlock);
    }
    c.after(osc);
    play(4, 8);
    return out;
}

}  // namespace

TEST(OscThreads, AnInstanceKeepsItsPitchWhenAnotherOpensAtAnotherRate) {
    for (const RateCase& c : kRateCases) {
        const std::vector<float> alone = playRateCase(c, false);
        const std::vector<float> beside = playRateCase(c, true);
        ASSERT_EQ(alone.size(), beside.size());
        size_t s = 0;
        while (s < alone.size() && beside[s] == alone[s]) ++s;
        EXPECT_EQ(s, alone.size()) << c.what << ": first difference at sample " << s;
    }
}

TEST(OscThreads, RunningInstancesKeepTheirPitchWhileOthersOpenAtOtherRates) {
    // One thread plays at 44.1 kHz with its pitch read per sample; others keep opening, playing
    // and closing oscillators at other rates until it is done.
    const OscJob job{44100.0f, 1, 5, 1, 255, true};
    constexpr int kBlocks = 200;
    std::vector<float> alone;
    {
        auto h = created(job.rate);
        alone = playJob(*h, job, kBlocks);
    }
    std::vector<float> beside;
    std::atomic<bool> done{false};
    const float otherRates[] = {48000.0f, 96000.0f, 32000.0f, 88200.0f, 22050.0f};
    setest::runTogether(
        3, [](size_t) {},
        [&](size_t i) {
            if (i == 0) {
                auto h = created(job.rate);
                beside = playJob(*h, job, kBlocks);
                done.store(true, std::memory_order_release);
                return;
            }
            for (size_t n = i; !done.load(std::memory_order_acquire); n += 2) {
                Osc other(optionsFor(otherRates[n % 5]));
                other.play(0.5f, kSaw);
                other.render(kBlock);
            }
        });
    ASSERT_EQ(beside.size(), alone.size());
    for (size_t s = 0; s < alone.size(); ++s) ASSERT_EQ(beside[s], alone[s]) << "sample " << s;
}
