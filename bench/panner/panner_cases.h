// What the panner benchmarks time: panner2 routines called through the host library on
// 1024-sample blocks, and plain scalar loops of the same arithmetic to compare them with.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "Instance.h"
#include "Library.h"

namespace panbench {

constexpr int32_t kBlock = 1024;

enum Pin : int32_t { kAudioIn = 0, kVolume = 1, kPan = 2, kLeft = 3, kRight = 4, kPanMode = 5, kVolumeMode = 6 };

// The scalar loop a case does the same arithmetic as, if any.
enum Baseline { kNoBaseline, kScalarBlock, kScalarBalanced };

struct Case {
    const char* key;  // figure key
    const char* name;
    int16_t panMode;
    int16_t volumeMode;
    bool controlsStream;  // false: the block path (audio streams, pan and volume constant)
    Baseline baseline;
};

// The two paths the speed targets are about come first; the others are for information.
const Case kCases[] = {
    {"panner/block/balanced_linear", "block path, Balanced/Linear", 0, 0, false, kScalarBlock},
    {"panner/sample/balanced_linear", "per-sample path, Balanced/Linear", 0, 0, true, kScalarBalanced},
    {"panner/block/peak3_analogue", "block path, Peak3/Analogue", 4, 1, false, kScalarBlock},
    {"panner/sample/analogue_linear", "per-sample path, Analogue/Linear", 1, 0, true, kNoBaseline},
    {"panner/sample/peak2_analogue", "per-sample path, Peak2/Analogue", 3, 1, true, kNoBaseline},
};

inline void fillRandom(float* data, int32_t n, float lo, float hi, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(lo, hi);
    for (int32_t i = 0; i < n; ++i) data[i] = uniform(random);
}

// An opened panner2 set up for one case, its inputs holding a random signal and controls.
inline std::unique_ptr<sehost::Instance> openPanner(const Case& c, std::string* error) {
    auto library = sehost::Library::load(sehost::pluginBesideExecutable("panner2"), error);
    if (!library) return nullptr;
    sehost::InstanceOptions options;
    options.blockSize = kBlock;
    std::unique_ptr<sehost::Instance> p(new sehost::Instance(library, options));
    if (!p->create(error)) return nullptr;
    p->applyDefaults();
    if (!p->open(error)) return nullptr;
    p->sendInitialStatuses();
    p->setList(kPanMode, c.panMode);
    p->setList(kVolumeMode, c.volumeMode);
    fillRandom(p->buffer(kAudioIn), kBlock, -1.0f, 1.0f, 1);
    p->setStatus(kAudioIn, PS_STREAMING);
    if (c.controlsStream) {
        fillRandom(p->buffer(kVolume), kBlock, 0.0f, 1.0f, 2);
        fillRandom(p->buffer(kPan), kBlock, -0.5f, 0.5f, 3);
        p->setStatus(kVolume, PS_STREAMING);
        p->setStatus(kPan, PS_STREAMING);
    } else {
        p->setStream(kVolume, 0.7f);
        p->setStream(kPan, 0.2f);
    }
    return p;
}

// The scalar loops run on the buffers of a panner instance, so that they meet the same memory
// layout as the routines they are compared with.
struct Buffers {
    const float *in, *volume, *pan;
    float *left, *right;
    explicit Buffers(sehost::Instance& p)
        : in(p.buffer(kAudioIn)), volume(p.buffer(kVolume)), pan(p.buffer(kPan)), left(p.buffer(kLeft)),
          right(p.buffer(kRight)) {}
};

// Plain loops of the routines' arithmetic (double inside, float stored), kept scalar: the
// yardstick the routines are measured against.
__attribute__((noinline, optimize("no-tree-vectorize"))) inline void scalarBlock(const float* in, float* left,
                                                                                  float* right, int32_t n,
                                                                                  double leftGain,
                                                                                  double rightGain) {
    for (int32_t i = 0; i < n; ++i) {
        const double a = in[i];
        left[i] = static_cast<float>(a * leftGain);
        right[i] = static_cast<float>(a * rightGain);
    }
}

__attribute__((noinline, optimize("no-tree-vectorize"))) inline void scalarBalanced(const float* in,
                                                                                     const float* volume,
                                                                                     const float* pan, float* left,
                                                                                     float* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(in[i]) * static_cast<double>(volume[i]);
        const double xP = x * (static_cast<double>(pan[i]) + 0.5);
        right[i] = static_cast<float>(xP);
        left[i] = static_cast<float>(x - xP);
    }
}

}  // namespace panbench
