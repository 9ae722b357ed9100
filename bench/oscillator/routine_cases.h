// What the oscillator routine benchmarks time: audio_osc_a's block routines called through the
// host library on 1024-sample blocks at 44100 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Instance.h"
#include "Library.h"

namespace oscbench {

constexpr int32_t kBlock = 1024;
constexpr float kRate = 44100.0f;

enum Pin : int32_t {
    kPitch = 0, kPwd = 1, kSync = 2, kOut = 3, kWaveformA = 4, kWaveformB = 5, kWaveMode = 8,
    kLimitFreq = 10, kPitchMode = 11, kSyncAccuracy = 13, kHold = 14, kActive = 15,
};

enum Stop { kRunning, kHeld, kInactive };

struct Case {
    const char* key;  // figure key
    const char* name;
    int16_t mode;          // Wave Mode value
    int16_t waveformB;
    bool pitchRamp;        // Pitch streams a ramp around 5 V (per-sample variant); else 5 V constant
    int16_t pitchMode;
    bool pwdStreams;
    int sync;              // 0: Sync constant; 1: Low; 2: High (Sync streams, two edges a block)
    Stop stop;
};

// The three the speed targets are about come first. Saw on A, all 256 harmonics (Limit Freq OFF).
const Case kCases[] = {
    {"osc/single/call", "Single per call, Saw 256 harmonics, 440 Hz", 0, 1, false, 0, false, 0, kRunning},
    {"osc/single/oct", "Single per sample Oct, pitch ramp", 0, 1, true, 0, false, 0, kRunning},
    {"osc/dualplus/call", "Dual+ per call, Saw + Square", 1, 5, false, 0, false, 0, kRunning},
    {"osc/single/linear", "Single per sample linear (Khz), pitch ramp", 0, 1, true, 1, false, 0, kRunning},
    {"osc/single/call_pwd", "Single per call, streaming Phase/Width/Depth", 0, 1, false, 0, true, 0, kRunning},
    {"osc/dualminus/call", "Dual- per call", 2, 5, false, 0, false, 0, kRunning},
    {"osc/widthplus/call", "Dual Width+ per call", 3, 5, false, 0, false, 0, kRunning},
    {"osc/phasedist/call", "PhaseDist A per call", 5, 5, false, 0, false, 0, kRunning},
    {"osc/phasedist/oct", "PhaseDist A per sample Oct, pitch ramp", 5, 5, true, 0, false, 0, kRunning},
    {"osc/phasedist_ext", "PhaseDist Ext", 7, 5, false, 0, true, 0, kRunning},
    {"osc/sync_high/single_call", "Sync High Oct around Single per call", 0, 1, false, 0, false, 2, kRunning},
    {"osc/sync_low/dualplus_oct", "Sync Low around Dual+ per sample Oct", 1, 5, true, 0, false, 1, kRunning},
    {"osc/hold", "HOLD", 0, 1, false, 0, false, 0, kHeld},
    {"osc/inactive", "Active OFF", 0, 1, false, 0, false, 0, kInactive},
};

inline const std::shared_ptr<sehost::Library>& oscillatorLibrary(std::string* error) {
    static std::shared_ptr<sehost::Library> library =
        sehost::Library::load(sehost::pluginBesideExecutable("audio_osc_a"), error);
    return library;
}

// An opened oscillator set up for one case. The sleep requests of the stopped states are
// answered but not honoured, so every call runs the routine.
inline std::unique_ptr<sehost::Instance> openOscillator(const Case& c, std::string* error) {
    const auto& library = oscillatorLibrary(error);
    if (!library) return nullptr;
    sehost::InstanceOptions options;
    options.sampleRate = kRate;
    options.blockSize = kBlock;
    options.honourSleep = false;
    std::unique_ptr<sehost::Instance> o(new sehost::Instance(library, options));
    if (!o->create(error)) return nullptr;
    o->applyDefaults();
    if (!o->open(error)) return nullptr;
    o->sendInitialStatuses();
    o->setList(kLimitFreq, 0);
    o->setList(kWaveformA, 1);
    o->setList(kWaveformB, c.waveformB);
    o->setList(kWaveMode, c.mode);
    o->setList(kPitchMode, c.pitchMode);
    const float pitch = c.pitchMode == 0 ? 0.5f : 0.044f;  // 440 Hz
    if (c.pitchRamp) {
        float* p = o->buffer(kPitch);
        for (int32_t i = 0; i < kBlock; ++i) p[i] = pitch * (0.9f + 0.2f * static_cast<float>(i) / kBlock);
        o->setStatus(kPitch, PS_STREAMING);
    } else {
        o->setStream(kPitch, pitch, PS_CHANGED_ONCE);
    }
    if (c.pwdStreams) {
        float* w = o->buffer(kPwd);
        for (int32_t i = 0; i < kBlock; ++i) w[i] = static_cast<float>(i) / kBlock;
        o->setStatus(kPwd, PS_STREAMING);
    } else {
        o->setStream(kPwd, 0.1f, PS_CHANGED_ONCE);
    }
    if (c.sync) {
        o->setList(kSyncAccuracy, c.sync == 2 ? 1 : 0);
        float* s = o->buffer(kSync);
        for (int32_t i = 0; i < kBlock; ++i) s[i] = static_cast<float>(std::sin(i * (2.0 * 3.141592653589793 * 2.0 / kBlock)));
        o->setStatus(kSync, PS_STREAMING);
    }
    o->setList(kActive, 1);
    if (c.stop == kHeld) o->setList(kHold, 1);
    if (c.stop == kInactive) o->setList(kActive, 0);
    for (int k = 0; k < 4; ++k) o->process(0, kBlock);
    return o;
}

}  // namespace oscbench
