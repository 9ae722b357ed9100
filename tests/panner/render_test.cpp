// Rendering: bit-identical output however the host splits a block, and a patch run.
#include <random>
#include <vector>

#include "Patch.h"
#include "panner_fixture.h"

namespace {

using namespace pantest;

// Checks rendered samples in two ways: against a second rendering of the same input, and against
// the gain formula. The first test keeps one instance for all mode and streaming combinations,
// takes a whole-block render as reference, then renders the unchanged inputs again in pieces and
// compares bytes. The second puts the module in a Patch, which drives it, and reads the instance's
// buffers after runBlock.
constexpr int32_t kBlock = 1024;

// The same buffers rendered in one call and in random pieces (empty calls included) give the same
// bits, for every routine, on the block path and the per-sample path.
TEST(PannerRender, RandomSplitsAreBitIdentical) {
    sehost::InstanceOptions o;
    o.blockSize = kBlock;
    o.guardSamples = 4;
    auto p = startPanner(o);
    // The fixed seed repeats the same sequence on every run, so a failing combination can be
    // reproduced.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    // Reaches past +/-0.5 on purpose, where gains leave 0..1: Balanced at 0.7 gives -0.2 and 1.2.
    std::uniform_real_distribution<float> pan(-0.7f, 0.7f);
    std::uniform_int_distribution<int32_t> piece(0, 100);

    struct Streaming {
        bool in, volume, pan;
    };
    const Streaming paths[] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, false, true},
                               {false, true, true}};
    for (int16_t panMode = 0; panMode < 5; ++panMode) {
        for (int16_t volumeMode = 0; volumeMode < 2; ++volumeMode) {
            for (const Streaming& s : paths) {
                SCOPED_TRACE(::testing::Message() << panModeName(panMode) << ", volume mode " << volumeMode
                                                  << ", streaming in/volume/pan " << s.in << s.volume << s.pan);
                Controls c;
                c.panMode = panMode;
                c.volumeMode = volumeMode;
                c.in = signal(random);
                c.volume = signal(random) * 2.0f;
                c.pan = pan(random);
                c.inStreams = s.in;
                c.volumeStreams = s.volume;
                c.panStreams = s.pan;
                // Comes before the loop below, which replaces the single value with noise only for
                // inputs reported as streaming. The others must stay constant, as their status
                // says.
                apply(*p, c);
                for (int32_t i = 0; i < kBlock; ++i) {
                    if (s.in) p->buffer(kAudioIn)[i] = signal(random);
                    if (s.volume) p->buffer(kVolume)[i] = signal(random) * 2.0f;
                    if (s.pan) p->buffer(kPan)[i] = pan(random);
                }
                p->process(0, kBlock);
                // Copies are needed because the pieces are rendered into these same buffers.
                const std::vector<float> left(p->buffer(kLeft), p->buffer(kLeft) + kBlock);
                const std::vector<float> right(p->buffer(kRight), p->buffer(kRight) + kBlock);
                for (int round = 0; round < 3; ++round) {
                    // The sentinel is far above any possible output (at most 2 * 2 * 1.2 = 4.8),
                    // so a sample the pieces miss shows up as a difference.
                    p->fill(kLeft, kUntouched);
                    p->fill(kRight, kUntouched);
                    for (int32_t at = 0; at < kBlock;) {
                        // The last piece is cut to end on the block edge: at 1000, a draw of 70
                        // becomes 24. A draw of 0 makes an empty call and leaves the position as
                        // it was.
                        const int32_t n = std::min(piece(random), kBlock - at);
                        p->process(at, n);
                        at += n;
                    }
                    // Comparing bytes is stricter than ==, which treats 0 and -0 as equal.
                    ASSERT_EQ(std::memcmp(left.data(), p->buffer(kLeft), sizeof(float) * kBlock), 0) << "round " << round;
                    ASSERT_EQ(std::memcmp(right.data(), p->buffer(kRight), sizeof(float) * kBlock), 0) << "round " << round;
                }
                ASSERT_TRUE(p->guardsIntact(kLeft));
                ASSERT_TRUE(p->guardsIntact(kRight));
            }
        }
    }
}

// In a patch: a pan ramp streams, the outputs follow the Balanced law sample by sample; once the
// pan holds still the panner settles and the host stops calling it.
TEST(PannerRender, PatchRampThenSettle) {
    constexpr int32_t block = 256;
    sehost::Patch patch(48000.0f, block);
    std::string error;
    const int32_t id = patch.add(pannerLibrary(), "pan", &error);
    ASSERT_GE(id, 0) << error;
    patch.setStream(id, kAudioIn, 0.5f);
    patch.setStream(id, kVolume, 0.8f);
    // The mode pins are left at their defaults, Balanced and Linear, so P = pan + 0.5 runs from 0
    // towards 1 over the first block.
    patch.rampStream(id, kPan, -0.5f, 0.5f, 0, block);
    ASSERT_TRUE(patch.start(&error)) << error;
    sehost::Instance& p = patch.instance(id);

    patch.runBlock(block);
    int32_t moving = 0;
    for (int32_t i = 0; i < block; ++i) {
        const double x = 0.5 * static_cast<double>(0.8f);
        const double P = static_cast<double>(p.buffer(kPan)[i]) + 0.5;
        EXPECT_TRUE(nearValue(p.buffer(kRight)[i], x * P)) << i;
        EXPECT_TRUE(nearValue(p.buffer(kLeft)[i], x - x * P)) << i;
        if (i > 0 && p.buffer(kPan)[i] != p.buffer(kPan)[i - 1]) ++moving;
    }
    // The formula would also hold for a pan that never moved, so more than 128 of the 255 steps
    // must show a change.
    EXPECT_GT(moving, block / 2);
    // Leaves time for the end of the ramp to be reported and for the countdown of one block to run
    // out.
    for (int b = 0; b < 4; ++b) patch.runBlock(block);
    EXPECT_TRUE(p.asleep());
    // The pan rests at 0.5, so P = 1: Right is 0.5 * 0.8 = 0.4 and Left is 0. The buffers still
    // hold this while the module sleeps.
    EXPECT_TRUE(nearValue(p.buffer(kRight)[block - 1], 0.4));
    EXPECT_TRUE(nearValue(p.buffer(kLeft)[block - 1], 0.0));
    EXPECT_TRUE(p.errors().empty());
}

}  // namespace
