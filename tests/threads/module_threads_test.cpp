// Every module opened and run on several threads at once, each thread driving its own instances
// as a host does (streams written per block, list changes between blocks), compared sample for
// sample with the same sessions run one after another. The first round starts cold, in a newly
// started copy of this executable, so the first opens of each plug-in overlap too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "Patch.h"
#include "plugin_fixture.h"
#include "thread_rig.h"

namespace {

struct Stream {
    int32_t pin;
    float center, depth;  // samples are center + depth * noise in [-1, 1)
};
struct Change {
    int block;
    int32_t pin;
    int16_t value;
};

struct Session {
    const char* plugin;
    float rate;
    int32_t block;
    uint32_t seed;
    std::vector<std::pair<int32_t, int16_t>> lists;  // set once after the initial statuses
    std::vector<Stream> streams;
    std::vector<Change> changes;
    std::vector<int32_t> outputs;
};

constexpr int kBlocks = 24;

// Oscillator pins: 0 Pitch, 1 Phase/Width/Depth, 2 Sync, 3 Wave.Out, 4/5 Waveform A/B, 6 Harmonics A,
// 8 Wave Mode, 11 Pitch Mode, 15 Active. Filter: 0 Audio_in, 1 Cutoff, 2 Res, 3 Out, 4 Filter Choice,
// 5 Cascade, 6 Active. Panner: 0 Audio_In, 1 Volume, 2 Pan, 3 Left, 4 Right, 5 Pan_Mode, 6 Volume Mode.
const Session kSessions[] = {
    {"audio_osc_a", 44100.0f, 256, 1, {{4, 1}, {5, 5}, {8, 1}, {15, 1}}, {{0, 0.4f, 0.05f}, {1, 0.0f, 0.3f}},
     {{8, 4, 6}, {16, 8, 3}}, {3}},
    {"audio_osc_a", 48000.0f, 100, 2, {{4, 8}, {6, 40}, {8, 5}, {15, 1}}, {{0, 0.5f, 0.01f}, {2, 0.0f, 1.0f}},
     {{5, 11, 1}, {12, 4, 2}}, {3}},
    {"audio_osc_a", 96000.0f, 64, 3, {{4, 10}, {5, 3}, {8, 7}, {15, 1}}, {{1, 0.2f, 0.5f}},
     {{10, 8, 4}, {20, 15, 0}}, {3}},
    {"svar_filter_cascade", 44100.0f, 256, 4, {{4, 0}, {5, 2}, {6, 1}}, {{0, 0.0f, 0.5f}, {1, 0.3f, 0.1f}},
     {{8, 4, 2}, {16, 5, 7}}, {3}},
    {"svar_filter_cascade", 48000.0f, 100, 5, {{4, 3}, {5, 7}, {6, 1}}, {{0, 0.0f, 1.0f}, {2, 0.4f, 0.2f}},
     {{6, 4, 5}, {14, 6, 0}, {18, 6, 1}}, {3}},
    {"svar_filter_cascade", 22050.0f, 64, 6, {{4, 1}, {6, 1}}, {{0, 0.1f, 0.0f}},
     {{12, 4, 4}}, {3}},
    {"panner2", 44100.0f, 256, 7, {{5, 2}, {6, 1}}, {{0, 0.0f, 1.0f}, {2, 0.0f, 0.4f}},
     {{8, 5, 4}, {16, 6, 0}}, {3, 4}},
    {"panner2", 48000.0f, 100, 8, {{5, 1}}, {{0, 0.0f, 1.0f}, {1, 0.8f, 0.1f}},
     {{10, 5, 3}}, {3, 4}},
    {"panner2", 96000.0f, 64, 9, {{5, 4}, {6, 1}}, {{0, 0.2f, 0.0f}},
     {{6, 5, 0}, {12, 6, 0}}, {3, 4}},
};
constexpr size_t kSessionCount = sizeof kSessions / sizeof kSessions[0];

// The three plug-ins, loaded once (by the first call, before any thread starts) and kept for the
// process; read-only afterwards, so threads may look them up freely.
const std::shared_ptr<sehost::Library>& library(const std::string& plugin) {
    static const std::map<std::string, std::shared_ptr<sehost::Library>> loaded = [] {
        std::map<std::string, std::shared_ptr<sehost::Library>> m;
        for (const char* name : {"audio_osc_a", "svar_filter_cascade", "panner2"}) m[name] = setest::loadPlugin(name);
        return m;
    }();
    return loaded.at(plugin);
}

std::unique_ptr<sehost::Instance> created(const Session& s) {
    sehost::InstanceOptions o;
    o.sampleRate = s.rate;
    o.blockSize = s.block;
    std::unique_ptr<sehost::Instance> h(new sehost::Instance(library(s.plugin), o));
    std::string error;
    if (!h->create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(5);
    }
    return h;
}

// Opens the instance and plays the session; the outputs of every block, pin after pin.
std::vector<float> play(sehost::Instance& h, const Session& s) {
    std::string error;
    h.applyDefaults();
    if (!h.open(&error)) return {};
    h.sendInitialStatuses();
    for (const auto& [pin, value] : s.lists) h.setList(pin, value);
    uint32_t noise = s.seed * 2654435761u + 1u;
    auto fillStreams = [&] {
        for (const Stream& st : s.streams) {
            float* buffer = h.buffer(st.pin);
            for (int32_t i = 0; i < s.block; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const float u = static_cast<float>(noise >> 8) * (2.0f / 16777216.0f) - 1.0f;
                buffer[i] = st.center + st.depth * u;
            }
        }
    };
    fillStreams();
    for (const Stream& st : s.streams) h.setStatus(st.pin, PS_STREAMING);
    std::vector<float> out;
    for (int b = 0; b < kBlocks; ++b) {
        for (const Change& c : s.changes)
            if (c.block == b) h.setList(c.pin, c.value);
        if (b > 0) fillStreams();
        h.runBlock(s.block);
        for (int32_t pin : s.outputs) {
            const float* o = h.buffer(pin);
            out.insert(out.end(), o, o + s.block);
        }
    }
    return out;
}

bool silent(const std::vector<float>& samples) {
    for (float v : samples)
        if (v != 0.0f) return false;
    return true;
}

// Sessions on `threads` threads at once (two instances per thread, opened and played in turn),
// then each session alone; the first difference, or empty when every output is the same.
std::string threadedAgainstSequential(size_t threads) {
    std::vector<std::vector<float>> outputs(threads * 2);
    std::vector<std::unique_ptr<sehost::Instance>> first(threads);
    setest::runTogether(
        threads, [&](size_t i) { first[i] = created(kSessions[i % kSessionCount]); },
        [&](size_t i) {
            outputs[2 * i] = play(*first[i], kSessions[i % kSessionCount]);
            const Session& second = kSessions[(i + 4) % kSessionCount];
            outputs[2 * i + 1] = play(*created(second), second);
        });
    for (size_t k = 0; k < outputs.size(); ++k) {
        const Session& s = kSessions[(k % 2 == 0 ? k / 2 : k / 2 + 4) % kSessionCount];
        const std::vector<float> expected = play(*created(s), s);
        if (silent(expected)) return std::string(s.plugin) + " at " + std::to_string(s.rate) + " Hz plays nothing";
        if (outputs[k] != expected) {
            size_t at = 0;
            while (at < expected.size() && at < outputs[k].size() && outputs[k][at] == expected[at]) ++at;
            return std::string(s.plugin) + " at " + std::to_string(s.rate) + " Hz (instance " + std::to_string(k) +
                   ") differs from its sequential run at sample " + std::to_string(at);
        }
    }
    return std::string();
}

// Oscillator into filter into panner, with timed list changes and ramps, as the tool renders a
// patch; the panner's Left and Right of every block.
std::vector<float> playChain(float rate, int32_t block) {
    sehost::Patch patch(rate, block);
    std::string error;
    const int32_t osc = patch.add(library("audio_osc_a"), "osc", &error);
    const int32_t filter = patch.add(library("svar_filter_cascade"), "filter", &error);
    const int32_t pan = patch.add(library("panner2"), "pan", &error);
    if (osc < 0 || filter < 0 || pan < 0 || !patch.connect(osc, 3, filter, 0, &error) ||
        !patch.connect(filter, 3, pan, 0, &error))
        return {};
    patch.setList(osc, 15, 1);
    patch.setList(osc, 4, 1);
    patch.setList(osc, 4, 5, 9000);
    patch.setList(osc, 8, 1, 15000);
    patch.rampStream(osc, 0, 0.3f, 0.6f, 0, 20000);
    patch.setList(filter, 6, 1);
    patch.setList(filter, 5, 3);
    patch.setList(filter, 4, 2, 12000);
    patch.rampStream(filter, 1, 0.1f, 0.5f, 0, 30000);
    patch.rampStream(pan, 2, -0.4f, 0.4f, 0, 30000);
    if (!patch.start(&error)) return {};
    std::vector<float> out;
    for (int32_t done = 0; done < 32768; done += block) {
        patch.runBlock(block);
        for (int32_t pin : {3, 4}) {
            const float* o = patch.instance(pan).buffer(pin);
            out.insert(out.end(), o, o + block);
        }
    }
    return out;
}

[[noreturn]] void coldRound(size_t threads) {
    library("panner2");
    const std::string difference = threadedAgainstSequential(threads);
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::exit(difference.empty() ? 0 : 1);
}

}  // namespace

TEST(ModuleThreads, ColdOpensOfEveryModuleOnManyThreadsMatchASequentialRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(coldRound(kSessionCount), testing::ExitedWithCode(0), "");
}

TEST(ModuleThreads, WarmOpensOfEveryModuleOnManyThreadsMatchASequentialRun) {
    library("panner2");
    EXPECT_EQ(threadedAgainstSequential(kSessionCount), "");
    EXPECT_EQ(threadedAgainstSequential(3), "");
}

TEST(ModuleThreads, PatchesOnManyThreadsMatchASequentialRun) {
    library("panner2");
    const struct { float rate; int32_t block; } chains[] = {
        {44100.0f, 256}, {48000.0f, 64}, {96000.0f, 1024}, {44100.0f, 100},
    };
    constexpr size_t kChains = sizeof chains / sizeof chains[0];
    std::vector<std::vector<float>> outputs(kChains);
    setest::runTogether(
        kChains, [](size_t) {}, [&](size_t i) { outputs[i] = playChain(chains[i].rate, chains[i].block); });
    for (size_t i = 0; i < kChains; ++i) {
        const std::vector<float> alone = playChain(chains[i].rate, chains[i].block);
        ASSERT_FALSE(silent(alone)) << chains[i].rate << " Hz";
        EXPECT_TRUE(outputs[i] == alone) << chains[i].rate << " Hz, blocks of " << chains[i].block;
    }
}
