// The filter routines' arithmetic: taps, stage memory, the cascade, cutoff and resonance.
#include <gtest/gtest.h>

#include <limits>

#include "FilterHost.h"

using namespace filtertest;

namespace {

// Renders the same way as the plug-in's calls do: per call of splits, all stages of the reference.
std::vector<float> reference(ReferenceFilter& ref, const std::vector<float>& in, const std::vector<float>& cutoff,
                             const std::vector<float>& res, int32_t block, const std::vector<int32_t>& splits,
                             int stages, Tap tap, float k, bool cutoffStreaming) {
    std::vector<float> out(in.size());
    for (size_t start = 0; start < in.size(); start += static_cast<size_t>(block)) {
        const int32_t len = static_cast<int32_t>(std::min(in.size() - start, static_cast<size_t>(block)));
        int32_t offset = 0, n = 0;
        while (offset < len) {
            int32_t count = splits.empty() ? len : splits[static_cast<size_t>(n++) % splits.size()];
            count = std::min(count, len - offset);
            const size_t at = start + static_cast<size_t>(offset);
            ref.call(&in[at], &cutoff[at], &res[at], &out[at], count, stages, tap, k, cutoffStreaming);
            offset += count;
        }
    }
    return out;
}

// Renders with per-sample Cutoff and Res signals (copied into the buffers block by block).
std::vector<float> renderWith(FilterHost& f, const std::vector<float>& in, const std::vector<float>& cutoff,
                              const std::vector<float>& res, const std::vector<int32_t>& splits = {}) {
    std::vector<float> out;
    const size_t n = static_cast<size_t>(f.block());
    for (size_t start = 0; start < in.size(); start += n) {
        const size_t len = std::min(n, in.size() - start);
        std::copy(&in[start], &in[start] + len, f.in());
        std::copy(&cutoff[start], &cutoff[start] + len, f.cutoff());
        std::copy(&res[start], &res[start] + len, f.res());
        f.runSplit(static_cast<int32_t>(len), splits);
        out.insert(out.end(), f.out(), f.out() + len);
    }
    return out;
}

const int16_t kChoiceOfTap[6] = {C_LPF, C_HPF, C_BPF, C_NOTCH, C_PEAK_A, C_PEAK_B};

// One stage, f = 0.5, q = 1, zero memory, input 1, 0, 0.
TEST(FilterProcess, OneStageFiguresAndMemory) {
    struct Case {
        Tap tap;
        float y[3];
    };
    const Case cases[] = {
        {LPF, {0.0f, 0.25f, 0.3125f}},       {HPF, {1.0f, -0.75f, -0.4375f}},
        {BPF, {0.5f, 0.125f, -0.09375f}},    {NOTCH, {1.0f, -0.5f, -0.125f}},
        {PEAK_A, {1.5f, 0.125f, -0.09375f}}, {PEAK_B, {-1.0f, 1.0f, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tap);
        FilterHost f(3);
        f.on(kChoiceOfTap[c.tap], 1, 0.5f, 0.0f);
        f.in()[0] = 1.0f;
        f.in()[1] = f.in()[2] = 0.0f;
        f.host().process(0, 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.out()[i], c.y[i], 1e-17) << "sample " << i;
        const FilterStageValues s = f.stage(0);
        EXPECT_EQ(s.low, 0.3125f);
        EXPECT_EQ(s.band, -0.09375f);
    }
}

// The wavefront order gives exactly the stage-by-stage result, float rounding of every stage
// included, for every tap, stage count, cutoff source and way of splitting the block.
TEST(FilterProcess, CascadeMatchesStageByStageBitForBit) {
    const int32_t block = 48;
    const std::vector<float> in = noise(block * 6, 11);
    std::vector<float> cutoffRamp(in.size()), res(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        cutoffRamp[i] = 0.05f + 0.9f * static_cast<float>(i % 97) / 97.0f;
        res[i] = 0.3f + 0.6f * static_cast<float>(i % 13) / 13.0f;
    }
    const std::vector<float> cutoffStatic(in.size(), 0.37f);
    const std::vector<std::vector<int32_t>> splits = {{}, {1}, {3, 5, 2}, {7}, {block - 1, 1}};
    const float k[8] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
    for (int tap = LPF; tap <= PEAK_B; ++tap)
        for (int stages = 1; stages <= 8; ++stages)
            for (bool streaming : {false, true})
                for (size_t sp = 0; sp < splits.size(); ++sp) {
                    SCOPED_TRACE(::testing::Message() << "tap " << tap << " stages " << stages << " streaming "
                                                      << streaming << " split " << sp);
                    const std::vector<float>& cutoff = streaming ? cutoffRamp : cutoffStatic;
                    FilterHost f(block);
                    f.on(kChoiceOfTap[tap], stages, 0.0f, 0.0f, AUTO);
                    f.host().setStatus(CUTOFF, streaming ? PS_STREAMING : PS_CHANGED_ONCE);
                    f.host().setStatus(RES, PS_STREAMING);
                    const std::vector<float> got = renderWith(f, in, cutoff, res, splits[sp]);
                    ReferenceFilter ref;
                    const std::vector<float> want =
                        reference(ref, in, cutoff, res, block, splits[sp], stages, static_cast<Tap>(tap), k[stages - 1], streaming);
                    const long at = firstDifference(got, want);
                    ASSERT_EQ(at, -1) << "got " << got[at < 0 ? 0 : at] << " want " << want[at < 0 ? 0 : at];
                }
}

// Eight stages equal eight one-stage filters chained by hand through the host; Cascade 0 is one stage.
TEST(FilterProcess, EightStagesEqualEightChainedSingleStages) {
    const std::vector<float> in = noise(64 * 5, 5);
    for (int tap = LPF; tap <= PEAK_B; ++tap) {
        SCOPED_TRACE(tap);
        FilterHost eight;
        eight.on(kChoiceOfTap[tap], 8, 0.3f, 0.4f, MANUAL);
        const std::vector<float> got = eight.render(in);

        std::vector<float> chained = in;
        for (int s = 0; s < 8; ++s) {
            FilterHost one;
            one.on(kChoiceOfTap[tap], 1, 0.3f, 0.4f, MANUAL);
            chained = one.render(chained);
            if (s == 0) {
                ReferenceFilter ref;
                const std::vector<float> c(in.size(), 0.3f), r(in.size(), 0.4f);
                EXPECT_EQ(firstDifference(chained, reference(ref, in, c, r, 64, {}, 1, static_cast<Tap>(tap), 1.0f, false)), -1);
            }
        }
        EXPECT_EQ(firstDifference(got, chained), -1);
    }
}

// Static Cutoff is read at the call's offset and a ramp inside the call is ignored; streaming
// Cutoff is followed sample by sample. A negative Cutoff acts as its absolute value.
TEST(FilterProcess, CutoffStaticStreamingAndSign) {
    const int32_t block = 64;
    const std::vector<float> in = noise(block * 4, 21);
    std::vector<float> ramp(in.size()), negRamp(in.size()), held(in.size()), zeros(in.size(), 0.0f);
    for (size_t i = 0; i < in.size(); ++i) {
        ramp[i] = 0.1f + 0.8f * static_cast<float>(i % block) / block;
        negRamp[i] = -ramp[i];
    }
    const std::vector<int32_t> splits = {20, 44};
    // The value at each call's offset, held over the call.
    for (size_t start = 0; start < in.size(); start += block) {
        held[start] = ramp[start];
        for (size_t i = start; i < start + 20; ++i) held[i] = ramp[start];
        for (size_t i = start + 20; i < start + block; ++i) held[i] = ramp[start + 20];
    }
    auto run = [&](const std::vector<float>& cutoff, int32_t status) {
        FilterHost f(block);
        f.on(C_LPF, 2, 0.0f, 0.0f);
        f.host().setStatus(CUTOFF, status);
        return renderWith(f, in, cutoff, zeros, splits);
    };
    const std::vector<float> staticRamp = run(ramp, PS_CHANGED_ONCE);
    EXPECT_EQ(firstDifference(staticRamp, run(held, PS_CHANGED_ONCE)), -1);
    EXPECT_EQ(firstDifference(staticRamp, run(held, PS_STREAMING)), -1);
    EXPECT_EQ(firstDifference(staticRamp, run(negRamp, PS_CHANGED_ONCE)), -1);

    const std::vector<float> streamingRamp = run(ramp, PS_STREAMING);
    EXPECT_NE(firstDifference(streamingRamp, staticRamp), -1);
    EXPECT_EQ(firstDifference(streamingRamp, run(negRamp, PS_STREAMING)), -1);
    ReferenceFilter ref;
    EXPECT_EQ(firstDifference(streamingRamp, reference(ref, in, ramp, zeros, block, splits, 2, LPF, 0.9f, true)), -1);
}

// Res is read once per call, at the call's offset, even while streaming.
TEST(FilterProcess, ResReadOncePerCall) {
    const int32_t block = 64;
    const std::vector<float> in = noise(block * 4, 8);
    const std::vector<float> cutoff(in.size(), 0.4f);
    std::vector<float> ramp(in.size()), held(in.size());
    const std::vector<int32_t> splits = {10, 54};
    for (size_t i = 0; i < in.size(); ++i) ramp[i] = static_cast<float>(i % 50) / 50.0f;
    for (size_t start = 0; start < in.size(); start += block)
        for (size_t i = 0; i < static_cast<size_t>(block); ++i) held[start + i] = ramp[start + (i < 10 ? 0 : 10)];
    auto run = [&](const std::vector<float>& res) {
        FilterHost f(block);
        f.on(C_BPF, 3, 0.4f, 0.0f, MANUAL);
        f.host().setStatus(RES, PS_STREAMING);
        return renderWith(f, in, cutoff, res, splits);
    };
    const std::vector<float> got = run(ramp);
    EXPECT_EQ(firstDifference(got, run(held)), -1);
    EXPECT_NE(firstDifference(got, run(std::vector<float>(in.size(), 0.0f))), -1);
}

// Resonance scale: Manual k = 1 for every Cascade; Auto k = (10 - N) / 10 as a float. Res 0 gives
// q = 1 whatever k is.
TEST(FilterProcess, ResonanceBalance) {
    const float autoK[8] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
    const int32_t block = 32;
    const std::vector<float> in = noise(block * 3, 4);
    const std::vector<float> cutoff(in.size(), 0.45f);
    for (int stages = 1; stages <= 8; ++stages)
        for (int16_t balance : {MANUAL, AUTO})
            for (float r : {0.0f, 0.8f}) {
                SCOPED_TRACE(::testing::Message() << "stages " << stages << " balance " << balance << " res " << r);
                FilterHost f(block);
                f.on(C_NOTCH, stages, 0.45f, r, balance);
                const std::vector<float> res(in.size(), r);
                const std::vector<float> got = f.render(in);
                ReferenceFilter ref;
                const float k = balance == MANUAL ? 1.0f : autoK[stages - 1];
                EXPECT_EQ(firstDifference(got, reference(ref, in, cutoff, res, block, {}, stages, NOTCH, k, false)), -1);
                if (r == 0.0f) {
                    ReferenceFilter plain;
                    EXPECT_EQ(firstDifference(got, reference(plain, in, cutoff, res, block, {}, stages, NOTCH, 1.0f, false)), -1);
                }
            }
    // Switching Manual -> Auto -> Manual recomputes k from the current Cascade each time.
    FilterHost f(block);
    f.on(C_NOTCH, 6, 0.45f, 0.8f, AUTO);
    f.host().setList(BALANCE, MANUAL);
    f.host().setList(BALANCE, AUTO);
    f.host().setList(CASCADE, 2);  // three stages: k = 0.8
    const std::vector<float> res(in.size(), 0.8f);
    ReferenceFilter ref;
    EXPECT_EQ(firstDifference(f.render(in), reference(ref, in, cutoff, res, block, {}, 3, NOTCH, 0.8f, false)), -1);
}

// A Cascade index outside 0 to 7 is clamped: above 7 runs eight stages, below 0 one, with the
// resonance balance of the clamped index.
TEST(FilterProcess, CascadeOutsideListIsClamped) {
    const std::vector<float> in = noise(64 * 3, 9);
    struct Case {
        int16_t cascade;
        int16_t like;
    };
    for (const Case c : {Case{8, 7}, Case{100, 7}, Case{32767, 7}, Case{-1, 0}, Case{-32768, 0}}) {
        SCOPED_TRACE(c.cascade);
        FilterHost f, g;
        f.on(C_PEAK_A, 1, 0.3f, 0.6f, AUTO);
        f.host().setList(CASCADE, c.cascade);
        g.on(C_PEAK_A, c.like + 1, 0.3f, 0.6f, AUTO);
        EXPECT_EQ(firstDifference(f.render(in), g.render(in)), -1);
    }
}

// After a loud input falls silent, neither Out nor the stage memory holds a subnormal value.
// Without the flush each case leaves some: a tiny cutoff makes the low-pass memory creep up
// through the subnormal range, and turns the damping constant into subnormal band values in a
// second stage; the last case meets one while decaying.
TEST(FilterProcess, NoSubnormalsAfterLoudInput) {
    struct Case {
        const char* what;
        float cutoff, res, amplitude;
        Tap tap;
        int stages;
        int32_t silentSamples;
    };
    const Case cases[] = {
        {"tiny cutoff, low-pass", 1e-21f, 0.0f, 1.0f, LPF, 1, 256},
        {"tiny cutoff, band-pass, two stages", 1e-21f, 0.0f, 1.0f, BPF, 2, 4096},
        {"band-pass decay", 0.0466f, 0.0657f, 2.37f, BPF, 2, 8192},
    };
    const int32_t block = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterHost f(block);
        f.on(kChoiceOfTap[c.tap], c.stages, c.cutoff, c.res, MANUAL);
        std::vector<float> signal = noise(block * 4, 1, c.amplitude);
        signal.resize(signal.size() + static_cast<size_t>(c.silentSamples), 0.0f);
        const std::vector<float> out = f.render(signal);
        long subnormals = 0;
        for (float y : out) subnormals += std::fpclassify(y) == FP_SUBNORMAL;
        EXPECT_EQ(subnormals, 0);
        for (int s = 0; s < c.stages; ++s) {
            const FilterStageValues v = f.stage(s);
            EXPECT_NE(std::fpclassify(v.low), FP_SUBNORMAL) << "stage " << s;
            EXPECT_NE(std::fpclassify(v.band), FP_SUBNORMAL) << "stage " << s;
        }
    }
}

// Non-finite input goes through without harm; a status change or a reset brings back finite output.
TEST(FilterProcess, NonFiniteInputRecovers) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad)
        for (bool viaReset : {false, true}) {
            SCOPED_TRACE(::testing::Message() << v << (viaReset ? " reset" : " status change"));
            FilterHost f;
            f.on(C_HPF, 8, 0.5f, 0.3f);
            std::vector<float> signal = noise(64, 2);
            signal[10] = v;
            const std::vector<float> hit = f.render(signal);
            EXPECT_FALSE(std::isfinite(hit[63]));
            if (viaReset)
                f.host().dispatch(MO_RESET, 1);
            else
                f.host().setStatus(IN, PS_STREAMING);
            const std::vector<float> after = f.render(noise(128, 3));
            for (float y : after) ASSERT_TRUE(std::isfinite(y));
        }
}

}  // namespace
