// Output statuses, the sleep countdown, and block calls at and past the block's edges.
#include <climits>

#include "panner_fixture.h"

namespace {

using namespace pantest;

constexpr int32_t kBlock = 64;

sehost::InstanceOptions options(int32_t guard = 0, bool honourSleep = false) {
    sehost::InstanceOptions o;
    o.blockSize = kBlock;
    o.guardSamples = guard;
    o.honourSleep = honourSleep;
    return o;
}

// Number of HC_SLEEP requests made by one block call.
int32_t sleepsIn(sehost::Instance& p, int32_t offset, int32_t count) {
    p.clearCalls();
    p.process(offset, count);
    return p.countCalls(HC_SLEEP);
}

TEST(PannerStatus, OutputStatusFollowsLevelsAndStreaming) {
    struct Case {
        const char* name;
        bool inStreams;
        float in;
        bool volumeStreams;
        float volume;
        bool panStreams;
        int32_t expected;
    };
    const Case cases[] = {
        {"everything constant", false, 0.3f, false, 1.0f, false, PS_CHANGED_ONCE},
        {"volume constant -1, input constant", false, 0.3f, false, -0.1f, false, PS_CHANGED_ONCE},
        {"audio streams, volume 1", true, 0.3f, false, 1.0f, false, PS_STREAMING},
        {"audio streams, volume constant 0", true, 0.3f, false, 0.0f, false, PS_CHANGED_ONCE},
        {"audio streams, volume constant -0", true, 0.3f, false, -0.0f, false, PS_CHANGED_ONCE},
        {"volume streams, input constant 0", false, 0.0f, true, 1.0f, false, PS_CHANGED_ONCE},
        {"volume streams, input constant 0.3", false, 0.3f, true, 1.0f, false, PS_STREAMING},
        {"pan streams, input and volume constant", false, 0.3f, false, 1.0f, true, PS_STREAMING},
        {"pan streams, volume constant 0", false, 0.3f, false, 0.0f, true, PS_CHANGED_ONCE},
        {"everything streams", true, 0.3f, true, 1.0f, true, PS_STREAMING},
        {"input constant NaN, pan streams", false, std::numeric_limits<float>::quiet_NaN(), false, 1.0f, true,
         PS_CHANGED_ONCE},
        {"input constant infinity, volume constant 0", false, std::numeric_limits<float>::infinity(), false, 0.0f,
         true, PS_CHANGED_ONCE},
    };
    auto p = startPanner(options());
    p->setBufferClock(5000);
    p->setClock(5007);  // statuses are stamped with the clock at which they are reported
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controls c;
        c.in = k.in;
        c.inStreams = k.inStreams;
        c.volume = k.volume;
        c.volumeStreams = k.volumeStreams;
        c.panStreams = k.panStreams;
        apply(*p, c);
        auto& reports = p->statusReports();
        ASSERT_GE(reports.size(), 2u);
        const auto& left = reports[reports.size() - 2];
        const auto& right = reports[reports.size() - 1];
        EXPECT_EQ(left.pin, kLeft);
        EXPECT_EQ(right.pin, kRight);
        EXPECT_EQ(left.status, k.expected);
        EXPECT_EQ(right.status, k.expected);
        EXPECT_EQ(left.clock, 5007);
        EXPECT_EQ(right.clock, 5007);
    }
    // Every status report, mode pins included, resends both outputs.
    const size_t before = p->statusReports().size();
    p->setList(kPanMode, kPeak1);
    p->setStatus(kPan, PS_STEADY);
    EXPECT_EQ(p->statusReports().size(), before + 4);
    EXPECT_TRUE(p->errors().empty());
}

TEST(PannerStatus, VolumeStreamingWithSilentInputIsSilence) {
    auto p = startPanner(options());
    Controls c;
    c.in = 0.0f;
    c.volume = 0.9f;
    c.volumeStreams = true;
    c.panMode = kAnalogue;
    apply(*p, c);
    p->fill(kLeft, kUntouched);
    p->fill(kRight, kUntouched);
    p->process(0, kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
        EXPECT_EQ(p->buffer(kLeft)[i], 0.0f) << i;
        EXPECT_EQ(p->buffer(kRight)[i], 0.0f) << i;
    }
    EXPECT_EQ(p->pins()[kLeft].outputStatus, PS_CHANGED_ONCE);
}

// Settled: one block size of samples, then HC_SLEEP on every call, however short, until a status
// change re-arms the countdown.
TEST(PannerSleep, AfterOneBlockAndOnEveryLaterCall) {
    auto p = startPanner(options());
    p->setStream(kAudioIn, 0.4f);
    EXPECT_EQ(sleepsIn(*p, 0, 40), 0);
    EXPECT_EQ(sleepsIn(*p, 40, 23), 0);
    EXPECT_EQ(sleepsIn(*p, 63, 1), 1);  // countdown reaches 0
    for (int32_t call = 0; call < 1000; ++call) ASSERT_EQ(sleepsIn(*p, call % kBlock, 1), 1) << call;
    EXPECT_EQ(sleepsIn(*p, 0, kBlock), 1);
    EXPECT_EQ(sleepsIn(*p, 10, 0), 1);  // a call without samples still runs the countdown step

    struct Rearm {
        const char* name;
        int32_t pin;
        int32_t status;
        bool list;
    };
    const Rearm rearms[] = {
        {"pan status", kPan, PS_CHANGED_ONCE, false}, {"volume steady", kVolume, PS_STEADY, false},
        {"audio status", kAudioIn, PS_CHANGED_ONCE, false}, {"pan mode", kPanMode, PS_CHANGED_ONCE, true},
        {"volume mode", kVolumeMode, PS_CHANGED_ONCE, true},
    };
    for (const Rearm& r : rearms) {
        SCOPED_TRACE(r.name);
        if (r.list)
            p->setList(r.pin, 1, r.status);
        else
            p->setStatus(r.pin, r.status);
        EXPECT_EQ(sleepsIn(*p, 0, 0), 0);
        EXPECT_EQ(sleepsIn(*p, 0, kBlock - 1), 0);
        EXPECT_EQ(sleepsIn(*p, kBlock - 1, 1), 1);
        EXPECT_EQ(sleepsIn(*p, 0, 5), 1);
    }
}

TEST(PannerSleep, StreamingOutputNeverSleeps) {
    auto p = startPanner(options());
    p->setStream(kAudioIn, 0.4f, PS_STREAMING);
    for (int32_t call = 0; call < 200; ++call) ASSERT_EQ(sleepsIn(*p, 0, kBlock), 0) << call;
    // From streaming to constant: the countdown starts then.
    p->setStream(kAudioIn, 0.4f, PS_CHANGED_ONCE);
    EXPECT_EQ(sleepsIn(*p, 0, kBlock), 1);
}

// A host that goes on calling a settled module for ever, with the largest counts it can send
// (short of overflowing the reference host's own clock):
// still HC_SLEEP on every call, no sample outside the block touched, no counter overflow (the
// sanitizer build aborts on signed overflow).
TEST(PannerSleep, CountdownStopsAtAFloor) {
    auto p = startPanner(options(8));
    p->setStream(kAudioIn, 0.4f);
    p->fill(kLeft, kUntouched);
    for (int32_t call = 0; call < 8; ++call) {
        ASSERT_EQ(sleepsIn(*p, kBlock, INT_MAX - kBlock), 1) << call;
        ASSERT_EQ(sleepsIn(*p, 0, 0), 1) << call;
    }
    EXPECT_EQ(p->buffer(kLeft)[kBlock - 1], kUntouched);
    EXPECT_TRUE(p->guardsIntact(kLeft));
    EXPECT_TRUE(p->guardsIntact(kRight));
    // Re-armed after all that, the countdown is one block again.
    p->setStatus(kPan, PS_CHANGED_ONCE);
    EXPECT_EQ(sleepsIn(*p, 0, kBlock - 1), 0);
    EXPECT_EQ(sleepsIn(*p, kBlock - 1, 1), 1);
}

// The host honouring the request: the first block renders, later blocks are skipped until a
// change, and the buffers keep their contents.
TEST(PannerSleep, HostStopsCallingAfterTheRequest) {
    auto p = startPanner(options(0, true));
    p->setStream(kAudioIn, 0.4f);
    p->runBlock(kBlock);
    EXPECT_TRUE(p->asleep());
    EXPECT_TRUE(nearValue(p->buffer(kLeft)[kBlock - 1], 0.2));
    p->clearCalls();
    p->runBlock(kBlock);
    EXPECT_EQ(p->calls().size(), 0u);
    p->scheduleStatus(p->clock() + 10, kPan, PS_STREAMING);
    p->runBlock(kBlock);
    EXPECT_FALSE(p->asleep());
    EXPECT_EQ(p->pins()[kLeft].outputStatus, PS_STREAMING);
}

// Calls the host should never make still touch nothing outside [0, block size); a count of 0
// reads nothing, not even Pan and Volume at an offset equal to the block size. Run without guards
// too, so that the address sanitizer sees any read past the buffers.
TEST(PannerEdges, CallsAtAndPastTheBlockEdges) {
    struct Call {
        int32_t offset, count;
        int32_t from, to;  // samples written
    };
    const Call calls[] = {
        {kBlock, 0, 0, 0},     {0, 0, 0, 0},          {17, 0, 0, 0},       {kBlock, 5, 0, 0},
        {kBlock + 100, 1, 0, 0}, {-1, 4, 0, 0},       {INT_MIN, 8, 0, 0},  {3, -5, 0, 0},
        {0, INT_MIN, 0, 0},    {60, 10, 60, kBlock},  {1, INT_MAX - 1, 1, kBlock}, {kBlock - 1, 1, kBlock - 1, kBlock},
    };
    for (int32_t guard : {0, 8}) {
        for (bool streams : {false, true}) {
            auto p = startPanner(options(guard));
            Controls c;
            c.in = 0.5f;
            c.panStreams = c.volumeStreams = c.inStreams = streams;
            apply(*p, c);
            for (const Call& k : calls) {
                SCOPED_TRACE(::testing::Message() << "guard " << guard << (streams ? " streaming" : " constant")
                                                  << ", call (" << k.offset << ", " << k.count << ")");
                p->fill(kLeft, kUntouched);
                p->fill(kRight, kUntouched);
                p->process(k.offset, k.count);
                for (int32_t i = 0; i < kBlock; ++i) {
                    const bool written = i >= k.from && i < k.to;
                    ASSERT_EQ(p->buffer(kLeft)[i] != kUntouched, written) << i;
                    ASSERT_EQ(p->buffer(kRight)[i] != kUntouched, written) << i;
                }
                ASSERT_TRUE(p->guardsIntact(kLeft));
                ASSERT_TRUE(p->guardsIntact(kRight));
            }
        }
    }
}

// A host holding fewer pins than described: no outputs to report on, and nothing breaks.
TEST(PannerEdges, HostWithFewerPins) {
    sehost::InstanceOptions o = options();
    o.pinCountOverride = 3;
    auto p = startPanner(o);
    p->process(0, kBlock);
    EXPECT_TRUE(p->statusReports().empty());
    EXPECT_TRUE(p->errors().empty());
}

}  // namespace
