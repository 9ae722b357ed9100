// Hard sync through the host: the rising-edge rule, the phase the Low and High wrappers set at
// an edge, edges across call boundaries, the pieces a call is cut into, and block splits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "routine_rig.h"

using namespace osctest;

namespace {

const std::vector<float>& sine() {
    static const std::vector<float> s = sineRow();
    return s;
}

// What Single Sine renders in Hz mode at the exact rate, with the sync rules applied: the phase
// restarts at each rising edge (at 0, or High: the increment at the edge times
// cur / (cur - prev), in single precision); a per-call routine takes the increment of the first
// Pitch sample of each piece, a per-sample one of every sample.
struct SyncModel {
    double phase = 0.0;
    float lastSync = -1.0f;
    bool high = false;
    bool perCall = true;

    std::vector<double> run(const std::vector<float>& pitch, const std::vector<float>& sync) {
        std::vector<double> out(sync.size());
        double inc = exactIncrement(pitch[0]);
        float prev = lastSync;
        for (size_t s = 0; s < sync.size(); ++s) {
            const float cur = sync[s];
            if (!(prev > 0.0f) && cur > 0.0f) {
                const double e = exactIncrement(pitch[s]);
                phase = high ? static_cast<float>(e * cur / (static_cast<double>(cur) - prev)) : 0.0;
                inc = e;
            }
            out[s] = lookup(sine().data(), phase);
            phase += perCall ? inc : exactIncrement(pitch[s]);
            prev = cur;
        }
        lastSync = prev;
        return out;
    }
};

// Single Sine at 10/1024 cycles per sample after a static Sync value `prev` and 37 samples.
struct SyncRig : Rig {
    SyncRig(float prev, int16_t accuracy, float pitch = 10.0f) : Rig(options(kExactRate)) {
        list(kSyncAccuracy, accuracy);
        exactSetup(*this, pitch);
        host->setStream(kSync, prev, PS_CHANGED_ONCE);
        call(0, 37);
    }
};

double worstError(const std::vector<float>& out, const std::vector<double>& expected) {
    double worst = 0.0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - expected[i]));
    return worst;
}

}  // namespace

// A rising edge: the previous Sync sample is not above 0 (negative or zero of either sign) and
// this one is above 0. The previous sample here is the static value the stream starts after.
TEST(OscSync, RisingEdgeRule) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float prev, cur;
        bool edge;
    } const cases[] = {
        {0.0f, 0.1f, true},   {-0.0f, 0.1f, true},  {-0.25f, 0.75f, true}, {-1.0f, 1e-30f, true},
        {-inf, 0.5f, true},   {-0.1f, 0.0f, false}, {0.1f, 0.2f, false},   {0.1f, -0.1f, false},
        {0.0f, 0.0f, false},  {-0.5f, -0.2f, false},
    };
    for (const Case& c : cases) {
        for (int16_t accuracy : {0, 1}) {
            SyncRig r(c.prev, accuracy);
            r.stream(kSync, std::vector<float>(16, c.cur));
            const std::vector<float> out = r.call(0, 16);
            SyncModel model;
            model.phase = 37 * exactIncrement(10.0f);
            model.lastSync = c.prev;
            model.high = accuracy == 1;
            const std::vector<double> expected = model.run(std::vector<float>(16, 10.0f), std::vector<float>(16, c.cur));
            EXPECT_LT(worstError(out, expected), 1e-7) << c.prev << " -> " << c.cur << " accuracy " << accuracy;
            // An edge restarts near phase 0, far from where the wave had got to.
            const double carried = lookup(sine().data(), 37 * exactIncrement(10.0f));
            EXPECT_EQ(std::fabs(out[0] - carried) > 0.1, c.edge) << c.prev << " -> " << c.cur;
        }
    }
}

// High accuracy places the restart between the two Sync samples: previous -0.25, current 0.75
// and 0.01 cycles per sample give phase 0.0075 at the edge sample. Low restarts at 0, plus the
// Phase/Width/Depth offset where the formula adds it.
TEST(OscSync, PhaseSetAtAnEdge) {
    {
        SyncRig r(-0.25f, 1, 10.24f);  // 0.01 cycles per sample
        r.stream(kSync, std::vector<float>(4, 0.75f));
        const std::vector<float> out = r.call(0, 4);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], lookup(sine().data(), 0.0075 + 0.01 * i), 5e-8) << i;
    }
    {
        // Oct: the increment of the Pitch sample at the edge, rounded to nearest.
        Rig r;
        r.play(0.5f);
        r.host->setStream(kSync, -0.5f, PS_CHANGED_ONCE);
        r.call(0, 37);
        std::vector<float> pitch(8, 0.5f);
        pitch[3] = 0.62f;
        r.stream(kPitch, pitch);
        std::vector<float> sync(8, -0.5f);
        sync[3] = 0.25f;
        r.stream(kSync, sync);
        const std::vector<float> out = r.call(0, 8);
        const double e = octIncrement(44100.0, 0.62f);
        const double at = static_cast<float>(e * 0.25 / 0.75);
        EXPECT_NEAR(out[3], lookup(sine().data(), at), 1e-7);
        EXPECT_NEAR(out[4], lookup(sine().data(), at + octIncrement(44100.0, 0.62f, Rounding::Floor)), 1e-7);
    }
    {
        // Low with a constant offset of a quarter cycle: the edge sample is the sine's peak.
        SyncRig r(-0.5f, 0);
        r.value(kPwd, 0.25f);
        std::vector<float> sync(8, -0.5f);
        sync[5] = 0.9f;
        r.stream(kSync, sync);
        const std::vector<float> out = r.call(0, 8);
        EXPECT_EQ(out[5], 0.5f);
    }
}

// The wrapper finds an edge on the first sample of a call against the last Sync sample of the
// previous call, and then carries on from the edge; several edges in one call each restart the
// wave, and a per-call main routine takes the pitch of the first sample of every piece.
TEST(OscSync, EdgesAcrossCallsAndPiecesWithinACall) {
    for (int16_t accuracy : {0, 1}) {
        for (int16_t pitchAccuracy : {0, 1}) {
            Rig r(options(kExactRate, 128));
            r.list(kSyncAccuracy, accuracy);
            r.list(kPitchModAccuracy, pitchAccuracy);
            exactSetup(r, 6.0f);
            SyncModel model;
            model.high = accuracy == 1;
            model.perCall = pitchAccuracy == 0;
            model.lastSync = 0.0f;  // the default Sync value, delivered as a static status
            // Call 1 rises at 10 and 70 and ends below 0; call 2 rises on its first sample.
            std::vector<float> sync1(100, -0.4f), sync2(60, -0.2f);
            for (int i = 10; i < 30; ++i) sync1[i] = 0.3f;
            for (int i = 70; i < 90; ++i) sync1[i] = 0.6f;
            for (int i = 0; i < 20; ++i) sync2[i] = 0.5f;
            sync2[45] = 0.05f;
            const std::vector<float> pitch1 = ramp(100, 6.0, 0.2), pitch2 = ramp(60, 20.0, -0.1);
            const std::pair<const std::vector<float>*, const std::vector<float>*> calls[] = {
                {&pitch1, &sync1}, {&pitch2, &sync2}};
            for (const auto& call : calls) {
                r.stream(kPitch, *call.first);
                r.stream(kSync, *call.second);
                const std::vector<float> out = r.call(0, static_cast<int32_t>(call.second->size()));
                EXPECT_LT(worstError(out, model.run(*call.first, *call.second)), 1e-7)
                    << "sync accuracy " << accuracy << " pitch accuracy " << pitchAccuracy;
            }
        }
    }
}

// A call without an edge runs the main routine once over the whole call: a per-call routine
// keeps the first Pitch sample's increment throughout, however the Pitch stream moves.
TEST(OscSync, CallWithoutAnEdgeRunsTheMainRoutineOnce) {
    Rig r(options(kExactRate));
    r.list(kPitchModAccuracy, 0);
    exactSetup(r, 8.0f);
    r.streamConstant(kSync, -0.3f);
    const std::vector<float> pitch = ramp(400, 8.0, 0.05);
    r.stream(kPitch, pitch);
    const std::vector<float> out = r.call(0, 400);
    for (int i = 0; i < 400; ++i) ASSERT_NEAR(out[i], lookup(sine().data(), i * exactIncrement(8.0f)), 1e-7) << i;
}

// With Sync edges falling anywhere, one call and random splits of it render the same.
TEST(OscSync, RandomBlockSplitsWithEdges) {
    std::mt19937 random(777);
    for (int16_t accuracy : {0, 1}) {
        for (int16_t pitchMode : {kOct, kHz}) {
            Rig whole, split;
            for (Rig* r : {&whole, &split}) {
                r->list(kSyncAccuracy, accuracy);
                r->list(kPitchMode, pitchMode);
                r->list(kWaveformB, kSaw);
                r->play(pitchMode == kOct ? 0.55f : 500.0f, kSquare, kWidthPlus);
                r->value(kPwd, 0.3f);
                std::vector<float> sync(1024);
                for (int i = 0; i < 1024; ++i) sync[i] = static_cast<float>(std::sin(i * 0.037));
                r->stream(kSync, sync);
            }
            for (int block = 0; block < 6; ++block) {
                const std::vector<float> expected = whole.call(0, 1024);
                std::vector<float> out;
                for (int32_t at = 0; at < 1024;) {
                    const int32_t n = std::min<int32_t>(1024 - at, 1 + static_cast<int32_t>(random() % 150));
                    const std::vector<float> part = split.call(at, n);
                    out.insert(out.end(), part.begin(), part.end());
                    at += n;
                }
                ASSERT_LT(maxDiff(out, expected), 1e-6) << "accuracy " << accuracy << " pitch mode " << pitchMode;
            }
        }
    }
}
