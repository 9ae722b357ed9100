// Every path a plug-in can choose at open gives the same bits as its SSE2 one, and leaves the
// host no dirty upper register halves behind.
//
// Two instances of one plug-in are opened as a host opens them, one with SE_SIMD_BASELINE set
// (the SSE2 routines) and one without (the widest routines this machine has), and driven alike
// through random sessions: list changes, stream inputs switching between streaming and constant,
// signals from silence to loud and values at the edges (tiny, huge, negative zero, infinities and
// NaN, the pan and cutoff ranges and beyond), blocks split at random, down to one sample. After
// every call both outputs must agree bit for bit (a NaN only as a NaN, see sameResult), and so
// must what each told the host (statuses, sleep requests).
// On a machine without a wider path both instances run SSE2 and the comparison is trivial.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "simd_path.h"

namespace {

struct ListPin {
    int32_t pin;
    int16_t count;  // values 0 .. count - 1
};

enum class Signal { Audio, Cutoff, Res, Volume, Pan };

struct StreamPin {
    int32_t pin;
    Signal kind;
};

struct PluginSpec {
    const char* name;
    std::vector<ListPin> lists;
    std::vector<StreamPin> inputs;
    std::vector<int32_t> outputs;
    std::vector<std::pair<int32_t, int16_t>> start;  // list values set first (the filter's Active)
};

const PluginSpec kFilter = {"svar_filter_cascade",
                            {{4, 8}, {5, 8}, {6, 2}, {7, 2}},  // Filter Choice, Cascade, Active, Res Balancing
                            {{0, Signal::Audio}, {1, Signal::Cutoff}, {2, Signal::Res}},
                            {3},
                            {{6, 1}}};
const PluginSpec kPanner = {"panner2",
                            {{5, 5}, {6, 2}},  // Pan_Mode, Volume Mode
                            {{0, Signal::Audio}, {1, Signal::Volume}, {2, Signal::Pan}},
                            {3, 4},
                            {}};

// The same bits, or both NaN: which NaN an operation gives when both its operands are NaN (their
// signs and payloads) is left open by the language, and the compiler orders the operands of an
// addition or multiplication as it likes, so a NaN input may come out as +NaN on one path and
// -NaN on the other. Every other value must match bit for bit.
bool sameResult(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

std::string show(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v), bits);
    return text;
}

// One sample of an input; edges of each range come up often.
float draw(Signal kind, std::mt19937& rng, float amplitude) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 19);
    const int p = pick(rng);
    switch (kind) {
        case Signal::Audio:
            if (p == 0 && rng() % 16 == 0) {  // now and then a value no signal should hold
                static const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
                return odd[rng() % 4];
            }
            return amplitude * unit(rng);
        case Signal::Cutoff: {  // the stable band 0 to 1 and a little past it, either sign
            static const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, 0.9999f};
            return p < 3 ? edges[static_cast<size_t>(p + 3 * (rng() & 1))] : 1.1f * unit(rng);
        }
        case Signal::Res: {
            static const float edges[] = {0.0f, 1.0f, 0.5f};
            return p < 3 ? edges[static_cast<size_t>(p)] : 0.65f * (unit(rng) + 1.0f);
        }
        case Signal::Volume: {
            static const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f};
            return p < 4 ? edges[static_cast<size_t>(p)] : 1.5f * unit(rng);
        }
        case Signal::Pan: {
            static const float edges[] = {0.5f, -0.5f, 0.0f, -0.0f, 0.25f};
            return p < 5 ? edges[static_cast<size_t>(p)] : 0.8f * unit(rng);
        }
    }
    return 0.0f;
}

// Signal levels from silence through the smallest normal floats to loud.
float drawAmplitude(std::mt19937& rng) {
    static const float levels[] = {1.0f, 0.5f, 1e-3f, 1e-20f, 2e-38f, 1e-40f, 0.0f, 30.0f, 1e6f};
    return levels[rng() % (sizeof levels / sizeof levels[0])];
}

class Twin {
public:
    Twin(const PluginSpec& plugin, int32_t blockSize) : m_plugin(plugin) {
        auto library = setest::loadPlugin(plugin.name);
        sehost::InstanceOptions options;
        options.blockSize = blockSize;
        options.honourSleep = false;  // both are called on every block; the requests are compared
        options.guardSamples = 4;
        for (int wide = 0; wide < 2; ++wide) {
            simdpath::Scope path(wide == 0);
            m_side[wide] = setest::openInstance(library, options);
        }
        for (auto& side : m_side) side->sendInitialStatuses();
        for (const auto& lv : plugin.start) setList(lv.first, lv.second);
    }

    sehost::Instance& baseline() { return *m_side[0]; }
    sehost::Instance& wide() { return *m_side[1]; }
    int32_t block() const { return m_side[0]->options().blockSize; }

    void setList(int32_t pin, int16_t value) {
        const UpperState before = upperState();
        for (auto& side : m_side) side->setList(pin, value);
        expectClean(before, "a list change");
    }
    void setStatus(int32_t pin, int32_t status) {
        const UpperState before = upperState();
        for (auto& side : m_side) side->setStatus(pin, status);
        expectClean(before, "a status change");
    }
    void write(int32_t pin, const std::vector<float>& samples) {
        for (auto& side : m_side) std::copy(samples.begin(), samples.end(), side->buffer(pin));
    }
    void process(int32_t offset, int32_t count) {
        const UpperState before = upperState();
        for (auto& side : m_side) side->process(offset, count);
        expectClean(before, "a block call");
    }

    // First difference between the two sides' outputs and host reports, or dirty upper halves
    // after a call, or "".
    std::string difference() {
        if (!m_dirty.empty()) return m_dirty;
        for (int32_t pin : m_plugin.outputs) {
            const float* a = m_side[0]->buffer(pin);
            const float* b = m_side[1]->buffer(pin);
            for (int32_t i = 0; i < block(); ++i)
                if (!sameResult(a[i], b[i]))
                    return "pin " + std::to_string(pin) + " sample " + std::to_string(i) + ": SSE2 " +
                           show(a[i]) + ", wide " + show(b[i]);
            if (!m_side[0]->guardsIntact(pin) || !m_side[1]->guardsIntact(pin)) return "a buffer guard was overwritten";
        }
        auto& ra = m_side[0]->statusReports();
        auto& rb = m_side[1]->statusReports();
        if (ra.size() != rb.size()) return "status reports differ in number";
        for (size_t i = 0; i < ra.size(); ++i)
            if (ra[i].pin != rb[i].pin || ra[i].status != rb[i].status || ra[i].clock != rb[i].clock)
                return "status report " + std::to_string(i) + " differs";
        if (m_side[0]->countCalls(HC_SLEEP) != m_side[1]->countCalls(HC_SLEEP)) return "sleep requests differ";
        if (m_side[0]->countCalls(HC_PROCESS_CHANGED) != m_side[1]->countCalls(HC_PROCESS_CHANGED))
            return "routine changes differ";
        return "";
    }

private:
    struct UpperState {
        bool known, dirty;
    };
    static UpperState upperState() {
        UpperState s{false, false};
        s.dirty = simdpath::avxUpperInUse(&s.known);
        return s;
    }
    // Where the processor reports it and the upper halves were clean before the calls, they must
    // be clean after them.
    void expectClean(UpperState before, const char* what) {
        const UpperState after = upperState();
        if (m_dirty.empty() && after.known && before.known && !before.dirty && after.dirty)
            m_dirty = std::string("upper register halves left in use by ") + what;
    }

    const PluginSpec& m_plugin;
    std::unique_ptr<sehost::Instance> m_side[2];
    std::string m_dirty;  // the first call that left the upper halves dirty
};

// A random session of `steps` blocks; returns the first difference found, or "".
std::string runSession(const PluginSpec& plugin, uint32_t seed, int steps) {
    static const int32_t kBlocks[] = {1, 2, 7, 16, 64, 100, 256, 1024};
    std::mt19937 rng(seed);
    const int32_t blockSize = kBlocks[seed % (sizeof kBlocks / sizeof kBlocks[0])];
    Twin twin(plugin, blockSize);
    std::vector<bool> streaming(plugin.inputs.size(), false);
    std::vector<float> constant(plugin.inputs.size(), 0.0f);
    std::vector<float> samples(static_cast<size_t>(blockSize));
    for (int step = 0; step < steps; ++step) {
        // Controls: a list value, or an input switching between streaming and constant.
        const int what = static_cast<int>(rng() % 4);
        if (what == 0) {
            const ListPin& l = plugin.lists[rng() % plugin.lists.size()];
            int16_t value = static_cast<int16_t>(rng() % static_cast<uint32_t>(l.count));
            for (const auto& lv : plugin.start) {  // mostly kept on
                if (lv.first == l.pin && rng() % 4 != 0) value = lv.second;
            }
            twin.setList(l.pin, value);
        } else if (what == 1) {
            const size_t k = rng() % plugin.inputs.size();
            streaming[k] = rng() % 2 == 0;
            if (!streaming[k]) {
                constant[k] = draw(plugin.inputs[k].kind, rng, drawAmplitude(rng));
                twin.write(plugin.inputs[k].pin, std::vector<float>(samples.size(), constant[k]));
            }
            twin.setStatus(plugin.inputs[k].pin, streaming[k] ? PS_STREAMING : PS_CHANGED_ONCE);
        }
        // This block's streaming inputs.
        for (size_t k = 0; k < plugin.inputs.size(); ++k) {
            if (!streaming[k]) continue;
            const float amplitude = drawAmplitude(rng);
            for (float& x : samples) x = draw(plugin.inputs[k].kind, rng, amplitude);
            twin.write(plugin.inputs[k].pin, samples);
        }
        // The block in random pieces: single samples, short ones around the cascade's edges, long.
        for (int32_t offset = 0; offset < blockSize;) {
            static const int32_t kPieces[] = {1, 2, 3, 5, 8, 13, 14, 15, 16, 17, 31, 100, 1 << 20};
            int32_t count = kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
            count = std::min(count, blockSize - offset);
            twin.process(offset, count);
            const std::string d = twin.difference();
            if (!d.empty())
                return std::string(plugin.name) + ", seed " + std::to_string(seed) + ", block " +
                       std::to_string(blockSize) + ", step " + std::to_string(step) + ", call (" +
                       std::to_string(offset) + ", " + std::to_string(count) + "): " + d;
            offset += count;
        }
    }
    return "";
}

class SimdPaths : public ::testing::TestWithParam<const PluginSpec*> {};

TEST_P(SimdPaths, WidePathGivesTheSseBitsAndLeavesNoDirtyUpperHalves) {
    if (!simdpath::hasWidePath()) GTEST_LOG_(INFO) << "no wider path on this machine: both instances run SSE2";
    for (uint32_t seed = 1; seed <= 48; ++seed) {
        const std::string d = runSession(*GetParam(), seed, 24);
        ASSERT_EQ(d, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, SimdPaths, ::testing::Values(&kFilter, &kPanner),
                         [](const ::testing::TestParamInfo<const PluginSpec*>& info) {
                             return std::string(info.param == &kFilter ? "Filter" : "Panner");
                         });

}  // namespace
