// The framework guide's example module (se_sdk2/example): what the guide says it does, through the
// binary interface. The validator checks it against the host's rules in make test.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin_fixture.h"

namespace {

constexpr int32_t kAudioIn = 0, kGain = 1, kAudioOut = 2, kActive = 3;
constexpr int32_t kBlock = 32;

std::unique_ptr<sehost::Instance> startGain() {
    static auto library = setest::loadPlugin("sdk_example_gain");
    sehost::InstanceOptions options;
    options.blockSize = kBlock;
    options.honourSleep = false;
    options.guardSamples = 4;
    auto g = setest::openInstance(library, options);
    g->sendInitialStatuses();
    return g;
}

// A stream input that changes from sample to sample: base + i / 64.
void streamRamp(sehost::Instance& g, int32_t pin, float base) {
    for (int32_t i = 0; i < kBlock; ++i) g.buffer(pin)[i] = base + static_cast<float>(i) / 64.0f;
    g.setStatus(pin, PS_STREAMING);
}

TEST(ExampleGain, OutputStatusAndSamplesFollowTheControls) {
    struct Case {
        const char* name;
        int16_t active;
        bool inStreams;
        bool gainStreams;
        int32_t status;  // reported on Audio Out
    };
    const Case cases[] = {
        {"both constant", 1, false, false, PS_CHANGED_ONCE},
        {"audio streams", 1, true, false, PS_STREAMING},
        {"gain streams", 1, false, true, PS_STREAMING},
        {"both stream", 1, true, true, PS_STREAMING},
        {"inactive, both stream", 0, true, true, PS_CHANGED_ONCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = startGain();
        g->setList(kActive, c.active);
        if (c.inStreams) streamRamp(*g, kAudioIn, -0.3f);
        else g->setStream(kAudioIn, -0.3f);
        if (c.gainStreams) streamRamp(*g, kGain, 0.7f);
        else g->setStream(kGain, 0.7f);
        EXPECT_EQ(g->pins()[kAudioOut].outputStatus, c.status);
        g->process(0, kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            const float in = g->buffer(kAudioIn)[i], gain = g->buffer(kGain)[i];
            const float expected = c.active ? static_cast<float>(static_cast<double>(in) * gain) : 0.0f;
            ASSERT_EQ(g->buffer(kAudioOut)[i], expected) << "sample " << i;
        }
        EXPECT_TRUE(g->guardsIntact(kAudioOut));
    }
}

// A constant output is written for one more block, however the host splits it, and then every
// call asks to sleep until a status change restarts the count; a streaming one never sleeps.
TEST(ExampleGain, SleepsOneBlockAfterItsOutputTurnsConstant) {
    auto g = startGain();
    g->setStream(kAudioIn, 0.5f);
    for (int32_t call = 0; call < 4; ++call) {
        g->clearCalls();
        g->process(call * 8, 8);
        EXPECT_EQ(g->countCalls(HC_SLEEP), call == 3 ? 1 : 0) << "call " << call;
    }
    for (int32_t count : {kBlock, 0, 1}) {
        g->clearCalls();
        g->process(0, count);
        EXPECT_EQ(g->countCalls(HC_SLEEP), 1) << "count " << count;
    }
    g->setStream(kGain, 0.25f);
    g->clearCalls();
    g->process(0, kBlock - 1);
    EXPECT_EQ(g->countCalls(HC_SLEEP), 0);
    EXPECT_EQ(g->buffer(kAudioOut)[0], 0.125f);
    streamRamp(*g, kAudioIn, 0.0f);
    g->clearCalls();
    for (int32_t call = 0; call < 3; ++call) g->process(0, kBlock);
    EXPECT_EQ(g->countCalls(HC_SLEEP), 0);
}

}  // namespace
