// Settle detection, silence, bypass, sleep, the stage memory across mode changes, and the calls a
// host may make at the edges (empty calls, spans past the block).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FilterHost.h"

using namespace filtertest;

namespace {

int32_t sleepsDuring(FilterHost& f, int32_t offset, int32_t count) {
    const int32_t before = f.host().countCalls(HC_SLEEP);
    f.host().process(offset, count);
    return f.host().countCalls(HC_SLEEP) - before;
}

// A constant input with all streams static: once a whole block of Out agrees the filter installs
// processSettled and reports Out static at the end of that call, holds the value for one more
// block, then asks to sleep on every call.
TEST(FilterSettle, ConstantInputSettlesThenSleeps) {
    FilterHost f(64);
    f.on(C_LPF, 2, 0.5f, 0.2f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.25f);
    int blocks = 0;
    while (f.routine() == routines().filter[LPF] && blocks < 1000) {
        f.host().statusReports().clear();
        f.host().setBufferClock(1000 + 64 * blocks);
        ++blocks;
        EXPECT_EQ(sleepsDuring(f, 0, 64), 0);
    }
    ASSERT_EQ(f.routine(), routines().settled);
    EXPECT_GT(blocks, 2) << "the stages ring for a while before the output is constant";
    ASSERT_EQ(f.host().statusReports().size(), 1u);
    EXPECT_EQ(f.host().statusReports()[0].status, PS_CHANGED_ONCE);
    EXPECT_EQ(f.host().statusReports()[0].clock, 1000 + 64 * blocks) << "stamped at the end of the call";

    const float held = f.out()[0];
    EXPECT_NEAR(held, 0.25f, 1e-6f);
    // One more block (40 + 23 + 1 samples) holding the value found at each call's offset, which
    // the settle check saw within 1e-10 of the first; then a sleep request on every call.
    const int32_t spans[3][2] = {{0, 40}, {40, 23}, {63, 1}};
    for (int k = 0; k < 3; ++k) {
        const int32_t offset = spans[k][0], count = spans[k][1];
        if (k == 1) f.out()[offset] = std::nextafter(f.out()[offset], 1.0f);  // what is there counts
        const float entry = f.out()[offset];
        if (k != 1) {
            EXPECT_NEAR(entry, held, 1e-10f);
        }
        EXPECT_EQ(sleepsDuring(f, offset, count), k == 2 ? 1 : 0) << "span " << k;
        for (int32_t i = offset; i < offset + count; ++i) ASSERT_TRUE(bitEqual(f.out()[i], entry)) << i;
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(sleepsDuring(f, 0, 64), 1);

    // Any status change brings the filter back, streaming, and restarts the countdown.
    f.host().statusReports().clear();
    f.host().setStatus(RES, PS_CHANGED_ONCE);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    ASSERT_EQ(f.host().statusReports().size(), 1u);
    EXPECT_EQ(f.host().statusReports()[0].status, PS_STREAMING);
    f.host().fill(IN, 0.5f);
    EXPECT_EQ(sleepsDuring(f, 0, 64), 0);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
}

// The check only runs on a call at offset 0 that wrote the whole block, with every stream static.
TEST(FilterSettle, CheckSkipped) {
    struct Case {
        const char* what;
        int32_t streamingPin;  // -1: none
        int32_t offset;
    };
    const Case cases[] = {
        {"nonzero offset", -1, 1}, {"input streaming", IN, 0}, {"cutoff streaming", CUTOFF, 0}, {"res streaming", RES, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterHost f(64);
        f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
        if (c.streamingPin >= 0) f.host().setStatus(c.streamingPin, PS_STREAMING);
        f.host().fill(IN, 0.0f);
        for (int k = 0; k < 20; ++k) f.host().process(c.offset, 64 - c.offset);
        EXPECT_EQ(f.routine(), routines().filter[LPF]);
        EXPECT_EQ(f.host().countCalls(HC_SLEEP), 0);
    }
    // A short call at offset 0 cannot show the block settled: the rest of Out is an earlier call's.
    // Here the filter has just been switched on after silence: its first output sample is 0 and the
    // stale samples are 0 too, yet it is about to rise towards the input.
    FilterHost f(64);
    f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.5f);
    f.host().fill(OUT, 0.0f);
    f.host().process(0, 1);
    EXPECT_EQ(f.out()[0], 0.0f);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    f.host().process(1, 63);
    EXPECT_GT(f.out()[63], 0.1f);
    // The next whole block is checked as usual.
    f.host().fill(IN, 0.0f);
    for (int k = 0; k < 200 && f.routine() == routines().filter[LPF]; ++k) f.host().process(0, 64);
    EXPECT_EQ(f.routine(), routines().settled);
    EXPECT_EQ(f.host().statusReports().back().clock, f.host().bufferClock() + 64);
}

// The settle report is stamped at the end of the call even where that lies past the clock's wrap.
TEST(FilterSettle, SettleStampWrapsWithTheClock) {
    FilterHost f(64);
    f.ignoreHostErrors();  // the host library compares stamps without regard to the wrap
    f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.0f);
    f.host().setBufferClock(INT32_MAX - 9);
    f.host().process(0, 64);
    ASSERT_EQ(f.routine(), routines().settled);
    EXPECT_EQ(f.host().statusReports().back().clock, INT32_MIN + 54);
}

// A NaN in the output is not a settled value.
TEST(FilterSettle, NaNIsNotSettled) {
    FilterHost f(64);
    f.on(C_BPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < 4; ++k) f.host().process(0, 64);
    EXPECT_EQ(f.routine(), routines().filter[BPF]);
}

// Active OFF and Filter Choice "Off": zeros, Out reported static, a sleep request once a block
// size of samples has been produced and on every call after.
TEST(FilterSettle, SilenceSleepsAfterOneBlock) {
    for (bool viaChoice : {false, true}) {
        SCOPED_TRACE(viaChoice ? "Filter Choice Off" : "Active OFF");
        FilterHost f(64);
        f.on(C_HPF);
        f.host().fill(IN, 0.5f);
        f.host().process(0, 64);
        if (viaChoice)
            f.host().setList(CHOICE, C_OFF);
        else
            f.host().setList(ACTIVE, 0);
        EXPECT_EQ(f.routine(), routines().silence);
        EXPECT_EQ(f.host().pins()[OUT].outputStatus, PS_CHANGED_ONCE);
        f.host().fill(OUT, 3.0f);
        EXPECT_EQ(sleepsDuring(f, 0, 30), 0);
        EXPECT_EQ(sleepsDuring(f, 30, 30), 0);
        EXPECT_EQ(sleepsDuring(f, 60, 4), 1);
        for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(f.out()[i], 0.0f) << i;
        EXPECT_EQ(sleepsDuring(f, 0, 64), 1);
        EXPECT_EQ(sleepsDuring(f, 0, 1), 1);
        // A status change of any pin restarts the countdown, even while OFF.
        f.host().setStatus(IN, PS_CHANGED_ONCE);
        EXPECT_EQ(sleepsDuring(f, 0, 63), 0);
        EXPECT_EQ(sleepsDuring(f, 63, 1), 1);
    }
}

// The sleep countdown stops at a floor: however long the host goes on calling, every call after
// the first block size asks to sleep (a plain signed counter would wrap after 2^31 samples).
TEST(FilterSettle, SleepCountdownStopsAtFloor) {
    const int32_t block = 1 << 24;
    FilterHost f(block, 0);
    f.on(C_OFF);
    int32_t missing = 0;
    for (int k = 0; k < 130; ++k) missing += sleepsDuring(f, 0, block) == 1 ? 0 : 1;
    EXPECT_EQ(missing, 0);
}

// Bypass copies the input, never settles or sleeps, and leaves the stage memory alone.
TEST(FilterSettle, BypassCopiesAndNeverSleeps) {
    const std::vector<float> signal = noise(64 * 4, 6);
    FilterHost plain, bypassed;
    plain.on(C_BPF, 3, 0.3f, 0.5f);
    bypassed.on(C_BPF, 3, 0.3f, 0.5f);
    const std::vector<float> first(signal.begin(), signal.begin() + 128), second(signal.begin() + 128, signal.end());
    plain.render(first);
    bypassed.render(first);
    bypassed.host().setList(CHOICE, C_BYPASS);
    bypassed.host().setStatus(IN, PS_CHANGED_ONCE);  // all static: a filter routine would settle
    bypassed.host().fill(IN, 0.75f);
    for (int k = 0; k < 5; ++k) {
        bypassed.host().process(0, 64);
        for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(bypassed.out()[i], 0.75f);
    }
    EXPECT_EQ(bypassed.routine(), routines().bypass);
    EXPECT_EQ(bypassed.host().countCalls(HC_SLEEP), 0);
    bypassed.host().setList(CHOICE, C_BPF);
    bypassed.host().setStatus(IN, PS_STREAMING);
    EXPECT_EQ(firstDifference(bypassed.render(second), plain.render(second)), -1);
}

// Stage memory: kept across tap, cascade and Off changes (idle stages included), cleared by
// switching Active on and by a reset, which changes nothing else.
TEST(FilterSettle, StageMemoryLifetime) {
    const std::vector<float> signal = noise(64 * 2, 12);
    auto primed = [&](FilterHost& f) {
        f.on(C_LPF, 8, 0.3f, 0.5f);
        f.render(signal);
    };
    auto memory = [](FilterHost& f) {
        std::vector<float> m;
        for (int s = 0; s < 8; ++s) {
            const FilterStageValues v = f.stage(s);
            m.push_back(v.low);
            m.push_back(v.band);
        }
        return m;
    };
    FilterHost reference;
    primed(reference);
    const std::vector<float> kept = memory(reference);
    for (float v : kept) ASSERT_NE(v, 0.0f);

    {
        SCOPED_TRACE("tap, cascade, off and bypass changes keep the memory");
        FilterHost f;
        primed(f);
        f.host().setList(CHOICE, C_HPF);
        f.host().setList(CASCADE, 0);
        f.host().setList(CHOICE, C_OFF);
        f.host().process(0, 64);
        f.host().setList(CHOICE, C_BYPASS);
        f.host().process(0, 64);
        f.host().setList(CASCADE, 7);
        EXPECT_EQ(firstDifference(memory(f), kept), -1);
    }
    {
        SCOPED_TRACE("switching Active on clears, also when it was on already");
        for (bool wasOff : {true, false}) {
            FilterHost f;
            primed(f);
            if (wasOff) f.host().setList(ACTIVE, 0);
            f.host().setList(ACTIVE, 1);
            EXPECT_EQ(firstDifference(memory(f), std::vector<float>(16, 0.0f)), -1);
        }
    }
    {
        SCOPED_TRACE("reset clears the stages and nothing else");
        FilterHost f;
        primed(f);
        const SEProcessEntry before = f.routine();
        f.host().clearCalls();
        f.host().dispatch(MO_RESET, 0);
        EXPECT_EQ(firstDifference(memory(f), kept), -1) << "index 0 does not reset";
        primed(f);
        f.host().clearCalls();
        f.host().dispatch(MO_RESET, 3);
        EXPECT_TRUE(f.host().calls().empty());
        EXPECT_EQ(f.routine(), before);
        EXPECT_EQ(firstDifference(memory(f), std::vector<float>(16, 0.0f)), -1);
    }
}

// A call with sample count 0 reads and writes nothing, also at an offset equal to the block size;
// a span reaching past the block is cut at its end.
TEST(FilterEdges, EmptyAndOversizedCalls) {
    const std::vector<float> signal = noise(64 * 2, 13);
    for (int16_t choice : {C_LPF, C_PEAK_B, C_BYPASS, C_OFF}) {
        SCOPED_TRACE(choice);
        FilterHost f(64, 0), g(64, 0);
        f.on(choice, 4, 0.3f, 0.5f, AUTO, PS_CHANGED_ONCE);
        g.on(choice, 4, 0.3f, 0.5f, AUTO, PS_CHANGED_ONCE);
        std::copy(signal.begin(), signal.begin() + 64, f.in());
        f.host().fill(OUT, 9.0f);
        f.host().clearCalls();
        for (int32_t offset : {0, 17, 64}) f.host().process(offset, 0);
        f.host().process(10, -5);
        for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(f.out()[i], 9.0f) << i;
        for (const auto& call : f.host().calls()) EXPECT_EQ(call.opcode, HC_SAMPLE_CLOCK) << "no host call but the clock";
        // Nothing moved: the same render follows as without the empty calls.
        EXPECT_EQ(firstDifference(f.render(signal), g.render(signal)), -1);
    }
    FilterHost f(64, 8);
    f.on(C_HPF, 8, 0.3f, 0.5f);
    f.host().fill(IN, 0.5f);
    f.host().process(60, 100);
    f.host().process(64, 1);
    f.host().process(100, 5);
    f.host().process(-3, 5);
    for (int32_t pin = IN; pin <= OUT; ++pin) EXPECT_TRUE(f.host().guardsIntact(pin)) << pin;
}

// Silence and settled routines move their countdown by 0 on an empty call, but keep asking to
// sleep once it has run out.
TEST(FilterEdges, EmptyCallsAndTheCountdown) {
    FilterHost f(64);
    f.on(C_OFF);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(sleepsDuring(f, 0, 0), 0);
    EXPECT_EQ(sleepsDuring(f, 0, 63), 0);
    EXPECT_EQ(sleepsDuring(f, 63, 0), 0);
    EXPECT_EQ(sleepsDuring(f, 63, 1), 1);
    EXPECT_EQ(sleepsDuring(f, 64, 0), 1);
}

}  // namespace
