// Settle detection, silence, bypass, sleep, the stage memory across mode changes, and the calls a
// host may make at the edges (empty calls, spans past the block).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "FilterHost.h"

using namespace filtertest;

namespace {

int32_t sleepsDuring(FilterHost& f, int32_t offset, int32_t count) {
    const int32_t before = f.host().countCalls(HC_SLEEP);
    f.host().process(offset, count);
    return f.host().countCalls(HC_SLEEP) - before;
}

// A constant input with all streams static: once a block size of consecutive output samples agree
// with the first of them, the filter installs processSettled and reports Out static from the next
// sample, holds the first value of that run for one more block, then asks to sleep on every call.
TEST(FilterSettle, ConstantInputSettlesThenSleeps) {
    FilterHost f(64);
    f.on(C_LPF, 2, 0.5f, 0.2f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.25f);
    std::vector<float> out;
    int blocks = 0;
    while (f.routine() == routines().filter[LPF] && blocks < 1000) {
        f.host().setBufferClock(1000 + 64 * blocks);
        ++blocks;
        EXPECT_EQ(sleepsDuring(f, 0, 64), 0);
        out.insert(out.end(), f.out(), f.out() + 64);
    }
    ASSERT_EQ(f.routine(), routines().settled);
    EXPECT_GT(blocks, 2) << "the stages ring for a while before the output is constant";
    ASSERT_EQ(f.host().statusReports().size(), 2u);  // streaming when switched on, then static
    EXPECT_EQ(f.host().statusReports()[1].status, PS_CHANGED_ONCE);
    const long held = f.host().statusReports()[1].clock - 1000;  // first held sample
    ASSERT_GT(held, static_cast<long>(out.size()) - 64);
    ASSERT_LE(held, static_cast<long>(out.size()));
    const float first = out[static_cast<size_t>(held - 64)];
    for (long i = held - 64; i < held; ++i) ASSERT_LE(std::fabs(out[size_t(i)] - first), 1e-10f) << i;
    for (long i = held; i < static_cast<long>(out.size()); ++i) ASSERT_TRUE(sameBits(out[size_t(i)], first)) << i;
    EXPECT_NEAR(first, 0.25f, 1e-6f);

    // The rest of one more block of the held value (whatever Out holds meanwhile: a host need not
    // keep the buffer), in two calls; the call that completes the block asks to sleep.
    const int32_t left = 64 - static_cast<int32_t>(out.size() - static_cast<size_t>(held));
    ASSERT_GT(left, 1);
    f.host().fill(OUT, 3.0f);
    EXPECT_EQ(sleepsDuring(f, 0, left - 1), 0);
    EXPECT_EQ(sleepsDuring(f, left - 1, 1), 1);
    for (int32_t i = 0; i < left; ++i) ASSERT_TRUE(sameBits(f.out()[i], first)) << i;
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

// No settle while any stream input streams.
TEST(FilterSettle, CheckSkipped) {
    for (const int32_t pin : {IN, CUTOFF, RES}) {
        SCOPED_TRACE(pin);
        FilterHost f(64);
        f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
        f.host().setStatus(pin, PS_STREAMING);
        f.host().fill(IN, 0.0f);
        for (int k = 0; k < 20; ++k) f.host().process(0, 64);
        EXPECT_EQ(f.routine(), routines().filter[LPF]);
        EXPECT_EQ(f.host().countCalls(HC_SLEEP), 0);
    }
}

// Only what the filter routine wrote counts: a short call leaves the rest of Out with an earlier
// call's samples. Here the filter has just been switched on after silence: its first output sample
// is 0 and the stale samples are 0 too, yet it is about to rise towards the input.
TEST(FilterSettle, StaleSamplesDoNotCount) {
    FilterHost f(64);
    f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.5f);
    f.host().fill(OUT, 0.0f);
    f.host().process(0, 1);
    EXPECT_EQ(f.out()[0], 0.0f);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    f.host().process(1, 63);
    EXPECT_GT(f.out()[63], 0.1f);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    for (int k = 0; k < 200 && f.routine() == routines().filter[LPF]; ++k) f.host().process(0, 64);
    EXPECT_EQ(f.routine(), routines().settled);
    EXPECT_NEAR(f.out()[63], 0.5f, 1e-6f);
}

// One host's run of the filter in 64-sample blocks: each block's input written by `input`, the
// block cut into calls by `splits` (block index -> call lengths, cycled; empty: one call), `change`
// run before a block's calls. What came out, where Out was reported static (first held sample),
// and the call that first asked to sleep.
struct SettleRun {
    std::vector<float> out;
    long settledAt = -1;
    long sleepFrom = -1, sleepTo = -1;
};
using Splits = std::function<std::vector<int32_t>(int block)>;
SettleRun runBlocks(FilterHost& f, int blocks, const Splits& splits, const std::function<void(int, float*)>& input,
                    const std::function<void(int)>& change = nullptr) {
    SettleRun r;
    for (int b = 0; b < blocks; ++b) {
        if (change) change(b);
        f.host().setBufferClock(64 * b);
        input(b, f.in());
        const std::vector<int32_t> lengths = splits(b);
        int32_t offset = 0;
        for (size_t k = 0; offset < 64; ++k) {
            const int32_t count = std::min(lengths.empty() ? 64 : lengths[k % lengths.size()], 64 - offset);
            const int32_t sleeps = f.host().countCalls(HC_SLEEP);
            f.host().process(offset, count);
            if (r.sleepFrom < 0 && f.host().countCalls(HC_SLEEP) > sleeps) {
                r.sleepFrom = 64 * b + offset;
                r.sleepTo = r.sleepFrom + count;
            }
            offset += count;
        }
        r.out.insert(r.out.end(), f.out(), f.out() + 64);
        for (const auto& report : f.host().statusReports())
            if (report.status == PS_CHANGED_ONCE && r.settledAt < 0) r.settledAt = report.clock;
    }
    return r;
}

const std::vector<std::vector<int32_t>> kSplitTable = {{}, {1}, {5}, {17, 47}, {63, 1}, {1, 63}, {40, 0, 24}};

// The settle rule alone, on samples that do not depend on the split: with cutoff 0 the high-pass
// stage keeps its memory and outputs its input sample as it is, so Out is whatever the host writes
// into Audio_in (reported static throughout). A run counts samples that agree with its first within
// 1e-10 (not with the sample before), and the filter settles at the sample where a run reaches the
// block size, holding the run's first value; however the host splits its blocks.
TEST(FilterSettle, SettleRuleIgnoresTheSplit) {
    std::vector<float> x(64 * 8, 0.0f);
    const std::vector<float> rough = noise(50, 21, 0.5f);
    for (size_t i = 0; i < 50; ++i) x[i] = rough[i];
    for (size_t i = 50; i < 113; ++i) x[i] = 0.3f;               // 63 samples: one short of a block
    x[113] = 0.2f;
    for (size_t i = 114; i < 150; ++i) x[i] = static_cast<float>(1e-6 + double(i - 114) * 6e-11);  // each near the last, not the first
    x[150] = 1.0f;
    for (size_t i = 151; i < x.size(); ++i) x[i] = static_cast<float>(2e-6 + (i % 2 ? 9e-11 : -9e-11) * (i > 151));
    const long settle = 151 + 64;  // the run from 151 reaches 64 samples at 214
    for (const std::vector<int32_t>& pattern : kSplitTable) {
        SCOPED_TRACE(::testing::Message() << "split pattern of " << pattern.size() << " lengths");
        FilterHost f(64);
        f.on(C_HPF, 1, 0.0f, 0.6f, AUTO, PS_CHANGED_ONCE);
        const SettleRun r = runBlocks(f, 8, [&](int) { return pattern; },
                                      [&](int b, float* in) { std::copy(&x[size_t(64 * b)], &x[size_t(64 * b + 64)], in); });
        EXPECT_EQ(r.settledAt, settle);
        for (long i = 0; i < settle; ++i) ASSERT_EQ(r.out[size_t(i)], x[size_t(i)]) << i;
        for (size_t i = size_t(settle); i < r.out.size(); ++i) ASSERT_EQ(r.out[i], x[151]) << "held: the run's first, " << i;
        EXPECT_LE(r.sleepFrom, settle + 63) << "asked in the call that completes a block of held samples";
        EXPECT_GT(r.sleepTo, settle + 63);
    }
}

// With real filtering the samples themselves depend on where calls end, because the stage memory
// is kept as 32-bit floats between calls. Where the calls are the same up to the settle, so are the
// samples, and then a host that cuts the settling block at the settle sample or anywhere after it,
// or splits the held blocks, gets the same memory, held value and sleep as whole blocks: bit for bit
// through the settle, the sleep and a resume from that memory.
TEST(FilterSettle, SettleKeepsTheMemoryOfItsSample) {
    const auto constantInput = [](int, float* in) { std::fill(in, in + 64, -0.375f); };
    int midBlock = 0;  // settles inside a block, where a cut makes a difference
    for (const int16_t choice : {C_LPF, C_BPF, C_PEAK_B}) {
        for (const int stages : {1, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "choice " << choice << ", " << stages << " stages");
            auto run = [&](const Splits& splits) {
                FilterHost f(64);
                f.on(choice, stages, 0.3f, 0.6f, AUTO, PS_CHANGED_ONCE);
                return runBlocks(f, 40, splits, constantInput, [&](int b) {
                    if (b == 30) f.host().setStream(CUTOFF, 0.45f, PS_CHANGED_ONCE);  // resume
                });
            };
            const SettleRun whole = run([](int) { return std::vector<int32_t>(); });
            ASSERT_GT(whole.settledAt, 64) << "settles, after ringing";
            ASSERT_LT(whole.settledAt, 30 * 64) << "settles before the resume";
            const int settleBlock = static_cast<int>((whole.settledAt - 1) / 64);
            const int32_t cut = static_cast<int32_t>(whole.settledAt - 64 * settleBlock);  // 1 to 64
            if (cut < 64) ++midBlock;
            for (const int32_t at : {cut, cut + 3, 63}) {
                if (at >= 64 || at < cut) continue;
                SCOPED_TRACE(::testing::Message() << "settling block cut at " << at);
                const SettleRun split = run([&](int b) {
                    if (b == settleBlock) return std::vector<int32_t>{at, 64 - at};
                    if (b > settleBlock && b < 30) return std::vector<int32_t>{1, 7, 2};
                    return std::vector<int32_t>();
                });
                EXPECT_EQ(split.settledAt, whole.settledAt);
                EXPECT_LE(split.sleepFrom, whole.settledAt + 63);
                EXPECT_GT(split.sleepTo, whole.settledAt + 63);
                const long d = firstDifference(whole.out, split.out);
                EXPECT_EQ(d, -1) << "sample " << d;
            }
        }
    }
    EXPECT_GE(midBlock, 6);
}

// A host that splits every block rounds the stage memory at other points, so its samples differ
// from whole blocks in the last bits and the settle may come a few samples earlier or later; it
// still settles, near the same sample, holds a value within rounding of the same one and asks to
// sleep a block of held samples later (before the mend it never settled at all).
TEST(FilterSettle, SplitHostsSettleNearTheSameSample) {
    const auto constantInput = [](int, float* in) { std::fill(in, in + 64, -0.375f); };
    for (const int16_t choice : {C_LPF, C_BPF, C_PEAK_B}) {
        for (const int stages : {1, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "choice " << choice << ", " << stages << " stages");
            FilterHost w(64);
            w.on(choice, stages, 0.3f, 0.6f, AUTO, PS_CHANGED_ONCE);
            const SettleRun whole = runBlocks(w, 40, [](int) { return std::vector<int32_t>(); }, constantInput);
            ASSERT_GT(whole.settledAt, 0);
            double peak = 0.0;  // differences of a few float steps of the loudest sample
            for (float v : whole.out) peak = std::max(peak, std::fabs(double(v)));
            for (const std::vector<int32_t>& pattern : kSplitTable) {
                SCOPED_TRACE(::testing::Message() << "split pattern of " << pattern.size() << " lengths");
                FilterHost f(64);
                f.on(choice, stages, 0.3f, 0.6f, AUTO, PS_CHANGED_ONCE);
                const SettleRun split = runBlocks(f, 40, [&](int) { return pattern; }, constantInput);
                ASSERT_GT(split.settledAt, 0) << "never settled";
                EXPECT_LE(std::labs(split.settledAt - whole.settledAt), 64);
                EXPECT_LE(split.sleepFrom, split.settledAt + 63);
                EXPECT_GT(split.sleepTo, split.settledAt + 63);
                for (size_t i = 0; i < whole.out.size(); ++i)
                    ASSERT_NEAR(split.out[i], whole.out[i], 1e-6 * peak) << i;
            }
        }
    }
}

// A host with tiny blocks: a run of one block would be any single sample, and the filter would
// hold the first sample after every change. The run is at least 64 samples, so every block size
// plays what a 64-sample host plays (within the rounding of where calls end), settles near the
// same sample and then sleeps.
TEST(FilterSettle, TinyBlocksDoNotFreezeTheFilter) {
    const auto play = [](int32_t block, long* settledAt) {
        FilterHost f(block);
        f.on(C_LPF, 2, 0.5f, 0.2f, AUTO, PS_CHANGED_ONCE);
        f.host().fill(IN, 0.25f);
        std::vector<float> out;
        *settledAt = -1;
        for (long done = 0; done < 4096; done += block) {
            f.host().process(0, block);
            out.insert(out.end(), f.out(), f.out() + block);
            if (*settledAt < 0 && f.routine() == routines().settled) *settledAt = done + block;
        }
        EXPECT_EQ(f.routine(), routines().settled);
        return out;
    };
    long reference = 0;
    const std::vector<float> whole = play(64, &reference);
    ASSERT_GT(reference, 64);
    for (const int32_t block : {1, 2, 3, 16, 63}) {
        SCOPED_TRACE(::testing::Message() << "block size " << block);
        long settledAt = 0;
        const std::vector<float> out = play(block, &settledAt);
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(out[i], whole[i], 1e-6) << i;
        EXPECT_NEAR(out.back(), 0.25f, 1e-6f) << "the filter reached its input";
        EXPECT_LE(std::labs(settledAt - reference), 64 + block);
    }
}

// The settle report is stamped at the sample after the settle, also where that lies past the
// clock's wrap (here a silent filter settles with the call's last sample, 54 samples past it).
TEST(FilterSettle, SettleStampWrapsWithTheClock) {
    FilterHost f(64);
    f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
    f.host().fill(IN, 0.0f);
    f.host().setBufferClock(INT32_MAX - 9);
    f.host().process(0, 64);
    ASSERT_EQ(f.routine(), routines().settled);
    EXPECT_EQ(f.host().statusReports().back().clock, INT32_MIN + 54);
    EXPECT_EQ(f.host().statusReports().back().time, int64_t(INT32_MAX) + 55);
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
