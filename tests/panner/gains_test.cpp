// The gain laws, on the block path (constant controls) and the per-sample path (streaming ones).
#include <random>

#include "panner_fixture.h"

namespace {

using namespace pantest;

constexpr int32_t kBlock = 16;

struct PanCase {
    int16_t mode;
    float pan;
    double left, right;  // gains
};

// Every law at the centre, at +/-0.5, at +/-0.25 and at 0.7 (pan is not limited).
const PanCase kPanCases[] = {
    {kBalanced, 0.0f, 0.5, 0.5},     {kBalanced, 0.5f, 0.0, 1.0},     {kBalanced, -0.5f, 1.0, 0.0},
    {kBalanced, 0.25f, 0.25, 0.75},  {kBalanced, -0.25f, 0.75, 0.25}, {kBalanced, 0.7f, -0.2, 1.2},
    {kAnalogue, 0.0f, 0.75, 0.75},   {kAnalogue, 0.5f, 0.0, 1.0},     {kAnalogue, -0.5f, 1.0, 0.0},
    {kAnalogue, 0.25f, 0.4375, 0.9375}, {kAnalogue, -0.25f, 0.9375, 0.4375}, {kAnalogue, 0.7f, -0.44, 0.96},
    {kPeak1, 0.0f, 1.0, 1.0},        {kPeak1, 0.5f, 0.0, 1.0},        {kPeak1, -0.5f, 1.0, 0.0},
    {kPeak1, 0.25f, 0.5, 1.0},       {kPeak1, -0.25f, 1.0, 0.5},      {kPeak1, 0.7f, -0.4, 1.0},
    {kPeak2, 0.0f, 1.0, 1.0},        {kPeak2, 0.5f, 0.0, 1.0},        {kPeak2, -0.5f, 1.0, 0.0},
    {kPeak2, 0.25f, 0.25, 1.0},      {kPeak2, -0.25f, 1.0, 0.25},     {kPeak2, 0.7f, 0.16, 1.0},
    {kPeak3, 0.0f, 1.0, 1.0},        {kPeak3, 0.5f, 0.0, 1.0},        {kPeak3, -0.5f, 1.0, 0.0},
    {kPeak3, 0.25f, 0.75, 1.0},      {kPeak3, -0.25f, 1.0, 0.75},     {kPeak3, 0.7f, -0.96, 1.0},
    // -0 has its sign bit set; the Peak laws give 1 on both sides either way.
    {kPeak1, -0.0f, 1.0, 1.0},       {kPeak2, -0.0f, 1.0, 1.0},       {kPeak3, -0.0f, 1.0, 1.0},
};

struct VolumeCase {
    int16_t mode;
    float volume;
    double gain;
};

// Linear multiplies (a negative volume inverts); Analogue squares; any nonzero mode is Analogue.
const VolumeCase kVolumeCases[] = {
    {kLinear, 1.0f, 1.0},          {kLinear, 0.5f, 0.5},          {kLinear, -0.5f, -0.5},
    {kAnalogueVolume, 0.5f, 0.25}, {kAnalogueVolume, -0.5f, 0.25}, {kAnalogueVolume, 2.0f, 4.0},
    {7, -0.5f, 0.25},
};

// Which inputs stream: the first selects the block path, the others the per-sample path.
struct Streaming {
    const char* name;
    bool in, volume, pan;
};
const Streaming kPaths[] = {
    {"constant controls", false, false, false},
    {"audio streams, controls constant", true, false, false},
    {"pan streams", false, false, true},
    {"volume streams", false, true, false},
    {"everything streams", true, true, true},
};

TEST(PannerGains, EveryLawVolumeAndPath) {
    auto p = startPanner(sehost::InstanceOptions{44100.0f, kBlock});
    const float in = 0.8f;
    for (const Streaming& path : kPaths) {
        for (const PanCase& pc : kPanCases) {
            for (const VolumeCase& vc : kVolumeCases) {
                SCOPED_TRACE(::testing::Message() << path.name << ", " << panModeName(pc.mode) << " pan " << pc.pan
                                                  << ", volume mode " << vc.mode << " volume " << vc.volume);
                Controls c;
                c.panMode = pc.mode;
                c.volumeMode = vc.mode;
                c.in = in;
                c.volume = vc.volume;
                c.pan = pc.pan;
                c.inStreams = path.in;
                c.volumeStreams = path.volume;
                c.panStreams = path.pan;
                apply(*p, c);
                p->fill(kLeft, kUntouched);
                p->fill(kRight, kUntouched);
                p->process(0, kBlock);
                const double x = in * vc.gain;
                for (int32_t i = 0; i < kBlock; ++i) {
                    ASSERT_TRUE(nearValue(p->buffer(kLeft)[i], x * pc.left)) << "Left[" << i << "]";
                    ASSERT_TRUE(nearValue(p->buffer(kRight)[i], x * pc.right)) << "Right[" << i << "]";
                }
            }
        }
    }
    EXPECT_TRUE(p->errors().empty());
}

// Balanced per sample forms x*P once: Right = x*P, Left = x - x*P (not x*(1 - P)). Near P = 1 the
// two forms round differently, so the fixture tells them apart.
TEST(PannerGains, BalancedPerSampleLeftIsWhatRemains) {
    constexpr int32_t n = 256;
    auto p = startPanner(sehost::InstanceOptions{44100.0f, n});
    p->setList(kPanMode, kBalanced);
    p->setList(kVolumeMode, kLinear);
    const float pan = 0.5f - std::ldexp(1.0f, -26);  // the float just below +0.5
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int32_t i = 0; i < n; ++i) {
        p->buffer(kAudioIn)[i] = uniform(random);
        p->buffer(kVolume)[i] = uniform(random);
        p->buffer(kPan)[i] = pan;
    }
    p->setStatus(kAudioIn, PS_STREAMING);
    p->setStatus(kVolume, PS_STREAMING);
    p->setStatus(kPan, PS_STREAMING);
    p->process(0, n);

    int32_t formsDiffer = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(p->buffer(kAudioIn)[i]) * p->buffer(kVolume)[i];
        const double P = static_cast<double>(pan) + 0.5;
        const float right = static_cast<float>(x * P);
        const float left = static_cast<float>(x - x * P);
        EXPECT_TRUE(sameBits(p->buffer(kRight)[i], right)) << i;
        EXPECT_TRUE(sameBits(p->buffer(kLeft)[i], left)) << i;
        if (!sameBits(left, static_cast<float>(x * (1.0 - P)))) ++formsDiffer;
    }
    EXPECT_GT(formsDiffer, 0) << "fixture does not separate x - x*P from x*(1 - P)";
}

// Values no real signal has go through the IEEE arithmetic as they stand, on both paths.
TEST(PannerGains, NonFiniteAndHugeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    enum Paths { kBoth, kBlockPath, kPerSamplePath };
    struct Case {
        int16_t panMode, volumeMode;
        float in, volume, pan;
        double left, right;
        Paths paths = kBoth;
    };
    const Case cases[] = {
        {kBalanced, kLinear, inf, 1.0f, 0.0f, inf, inf, kBlockPath},
        {kBalanced, kLinear, inf, 1.0f, 0.0f, dnan, inf, kPerSamplePath},  // Left = inf - inf
        {kAnalogue, kLinear, inf, 1.0f, 0.0f, inf, inf},
        {kBalanced, kLinear, -inf, 1.0f, 0.5f, dnan, -inf},  // -inf * 0 on the left
        {kBalanced, kLinear, nan, 1.0f, 0.0f, dnan, dnan},
        {kBalanced, kLinear, 3e38f, 3e38f, 0.0f, inf, inf},  // beyond float: rounds to infinity
        {kAnalogue, kAnalogueVolume, 0.5f, -3e38f, 0.0f, inf, inf},
        {kBalanced, kLinear, 0.5f, 1.0f, inf, -inf, inf},
        {kPeak1, kLinear, 0.5f, 1.0f, 1e30f, -1e30, 0.5},
        {kPeak2, kLinear, 0.5f, 1.0f, -inf, 0.5, inf},
        {kPeak3, kLinear, 0.5f, 1.0f, inf, -inf, 0.5},
        {kPeak1, kLinear, 0.5f, 1.0f, nan, dnan, 0.5},  // a NaN with its sign bit clear
        {kPeak1, kLinear, 0.5f, 1.0f, -nan, 0.5, dnan},  // and with it set
        {kAnalogue, kLinear, 0.5f, nan, 0.0f, dnan, dnan},
        {kBalanced, kLinear, 1e-30f, 1e-30f, 0.0f, 0.0, 0.0},  // underflows to zero when stored
    };
    auto p = startPanner(sehost::InstanceOptions{44100.0f, kBlock});
    for (bool streams : {false, true}) {
        for (const Case& k : cases) {
            if (k.paths == (streams ? kBlockPath : kPerSamplePath)) continue;
            SCOPED_TRACE(::testing::Message() << (streams ? "streaming" : "constant") << ", " << panModeName(k.panMode)
                                              << " in " << k.in << " volume " << k.volume << " pan " << k.pan);
            Controls c;
            c.panMode = k.panMode;
            c.volumeMode = k.volumeMode;
            c.in = k.in;
            c.volume = k.volume;
            c.pan = k.pan;
            c.inStreams = c.volumeStreams = c.panStreams = streams;
            apply(*p, c);
            p->process(0, kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(nearValue(p->buffer(kLeft)[i], k.left)) << "Left[" << i << "]";
                ASSERT_TRUE(nearValue(p->buffer(kRight)[i], k.right)) << "Right[" << i << "]";
            }
        }
    }
}

}  // namespace
