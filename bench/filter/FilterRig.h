// A filter instance set up for timing through the host library, and the peers it is timed against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Instance.h"
#include "Library.h"

namespace filterbench {

// Host block size and also the length of the noise and the cutoff curve, so feedNoise() fills one
// block exactly and out() takes indices 0 to 1023.
constexpr int32_t kBlock = 1024;
constexpr float kCutoff = 0.1f;  // 1 V
constexpr float kRes = 0.5f;     // 5 V

enum FilterPin { IN = 0, CUTOFF = 1, RES = 2, OUT = 3, CHOICE = 4, CASCADE = 5, ACTIVE = 6, BALANCE = 7 };

// The generator is seeded explicitly, so equal n and seed give equal samples: the plug-in and its
// peers use seed 7 and therefore filter the same signal.
inline std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

// One opened, switched-on filter with its input reported streaming (so it never settles).
class Rig {
public:
    Rig(int stages, int16_t choice, bool cutoffStreaming = false) {
        std::string error;
        auto library = sehost::Library::load(sehost::pluginBesideExecutable("svar_filter_cascade"), &error);
        if (!library) fail(error);
        sehost::InstanceOptions options;
        options.blockSize = kBlock;
        options.honourSleep = false;
        m_instance.reset(new sehost::Instance(library, options));
        if (!m_instance->create(&error)) fail(error);
        m_instance->applyDefaults();
        if (!m_instance->open(&error)) fail(error);
        m_instance->fill(CUTOFF, kCutoff);
        m_instance->fill(RES, kRes);
        m_instance->setList(CHOICE, choice);
        // The list counts from zero: 1 stage is entry 0, 8 stages are entry 7.
        m_instance->setList(CASCADE, static_cast<int16_t>(stages - 1));
        m_instance->setList(BALANCE, 1);
        m_instance->setStatus(CUTOFF, cutoffStreaming ? PS_STREAMING : PS_CHANGED_ONCE);
        m_instance->setStatus(RES, PS_CHANGED_ONCE);
        m_instance->setStatus(IN, PS_STREAMING);
        m_instance->setList(ACTIVE, 1);
        if (cutoffStreaming) {
            float* cutoff = m_instance->buffer(CUTOFF);
            // Written once and reused for every block. The cutoff swings between 0.05 and 0.15,
            // one cycle in about 628 samples, so it steps from about 0.064 back to 0.1 where one
            // block meets the next.
            for (int32_t i = 0; i < kBlock; ++i) cutoff[i] = kCutoff * (1.0f + 0.5f * std::sin(0.01f * i));
        }
        // Drawn once here, so that the timed blocks pay for a copy and not for the random
        // generator.
        m_noise = noise(kBlock, 7);
    }

    void feedNoise() { std::copy(m_noise.begin(), m_noise.end(), m_instance->buffer(IN)); }
    void feedSilence() { m_instance->fill(IN, 0.0f); }
    void feed(float v) { m_instance->fill(IN, v); }
    void block() { m_instance->process(0, kBlock); }
    float out(int32_t i) { return m_instance->buffer(OUT)[i]; }

private:
    static void fail(const std::string& why) {
        std::fprintf(stderr, "filter bench: %s\n", why.c_str());
        std::exit(1);
    }
    std::unique_ptr<sehost::Instance> m_instance;
    std::vector<float> m_noise;
};

// The same arithmetic written the straightforward way: each stage runs over the whole block
// before the next starts, in place on the output.
struct SerialCascade {
    explicit SerialCascade(int stages) : m_stages(stages), m_low(stages, 0.0f), m_band(stages, 0.0f) {}

    void run(const float* in, float* out, int32_t n, float cutoff, float res) {
        const double f = std::fabs(static_cast<double>(cutoff));
        const double q = static_cast<float>(1.0 - static_cast<double>(res) * 1.0);
        // With zero input the low state settles at -1e-18 instead of fading into denormals, which
        // begin below about 1.2e-38 in float and can be slow.
        const double c = static_cast<double>(1e-18f);
        for (int s = 0; s < m_stages; ++s) {
            const float* src = s == 0 ? in : out;
            double low = m_low[s], band = m_band[s];
            for (int32_t i = 0; i < n; ++i) {
                const double x = src[i];
                // Order matters: low takes the old band, high the new low, and band the new high.
                // From zero state with f 0.1, q 0.5 and x 1 twice, band becomes 0.1, then low
                // 0.01, high 0.94 and band 0.194.
                low += f * band;
                const double high = (x - low) - (q * band + c);
                band += f * high;
                out[i] = static_cast<float>(low);
            }
            m_low[s] = static_cast<float>(low);
            m_band[s] = static_cast<float>(band);
        }
    }

    int m_stages;
    std::vector<float> m_low, m_band;
};

}  // namespace filterbench
