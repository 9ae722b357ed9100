// A panner2 instance driven through the host library, with the pin indices and a few helpers the
// panner suites share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bit_compare.h"
#include "plugin_fixture.h"

namespace pantest {

enum Pin : int32_t { kAudioIn = 0, kVolume = 1, kPan = 2, kLeft = 3, kRight = 4, kPanMode = 5, kVolumeMode = 6 };
enum PanMode : int16_t { kBalanced = 0, kAnalogue = 1, kPeak1 = 2, kPeak2 = 3, kPeak3 = 4 };
enum VolumeMode : int16_t { kLinear = 0, kAnalogueVolume = 1 };

inline const char* panModeName(int mode) {
    static const char* names[] = {"Balanced", "Analogue", "Peak1", "Peak2", "Peak3"};
    return mode >= 0 && mode < 5 ? names[mode] : "?";
}

inline std::shared_ptr<sehost::Library> pannerLibrary() {
    static std::shared_ptr<sehost::Library> library = setest::loadPlugin("panner2");
    return library;
}

// Opened, defaults applied, every input reported once (the host's start of a patch).
inline std::unique_ptr<sehost::Instance> startPanner(sehost::InstanceOptions options = {}) {
    auto instance = setest::openInstance(pannerLibrary(), options);
    instance->sendInitialStatuses();
    return instance;
}

// The controls of one render: modes, values and whether each stream input streams.
struct Controls {
    int16_t panMode = kBalanced;
    int16_t volumeMode = kLinear;
    float in = 0.8f;
    float volume = 1.0f;
    float pan = 0.0f;
    bool inStreams = false;
    bool volumeStreams = false;
    bool panStreams = false;
};

inline int32_t statusFor(bool streams) { return streams ? PS_STREAMING : PS_CHANGED_ONCE; }

inline void apply(sehost::Instance& p, const Controls& c) {
    p.setList(kPanMode, c.panMode);
    p.setList(kVolumeMode, c.volumeMode);
    p.setStream(kAudioIn, c.in, statusFor(c.inStreams));
    p.setStream(kVolume, c.volume, statusFor(c.volumeStreams));
    p.setStream(kPan, c.pan, statusFor(c.panStreams));
}

using setest::sameBits;

// Close to the double-precision value, allowing the float rounding of the stored result.
inline ::testing::AssertionResult nearValue(float actual, double expected) {
    if (std::isnan(expected) ? std::isnan(actual) : actual == static_cast<float>(expected))
        return ::testing::AssertionSuccess();
    if (std::isfinite(expected) && std::fabs(actual - expected) <= 1e-6 * std::fmax(1.0, std::fabs(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// Fills a pin's whole buffer with a sentinel so untouched samples can be recognised.
constexpr float kUntouched = 12345.0f;

}  // namespace pantest
