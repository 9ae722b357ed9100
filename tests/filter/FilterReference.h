// The filter's arithmetic written the plain way, for comparing renders bit for bit: per call, the
// damping from the first Res sample, then each stage over the whole stretch before the next,
// in place on the output, double precision inside and floats where stored.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace filtertest {

enum Tap { LPF = 0, HPF = 1, BPF = 2, NOTCH = 3, PEAK_A = 4, PEAK_B = 5 };

// A stored value: a float, with anything below the normal float range stored as zero.
inline float stored(double v) {
    if (std::fabs(v) < static_cast<double>(FLT_MIN)) return 0.0f;
    volatile float f = static_cast<float>(v);
    return f;
}

struct ReferenceFilter {
    float low[8] = {};
    float band[8] = {};
    bool flush = true;  // false: plain float rounding, as a filter without the flush would store

    float store(double v) const {
        if (flush) return stored(v);
        volatile float f = static_cast<float>(v);
        return f;
    }

    // One block call: n samples of in (and cutoff, res) at the call's offset into out.
    void call(const float* in, const float* cutoff, const float* res, float* out, int32_t n, int stages,
              Tap tap, float k, bool cutoffStreaming) {
        if (n <= 0) return;
        const double q = static_cast<float>(1.0 - static_cast<double>(res[0]) * static_cast<double>(k));
        const double c = static_cast<double>(1e-18f);
        for (int s = 0; s < stages; ++s) {
            const float* src = s == 0 ? in : out;
            double L = low[s], B = band[s];
            for (int32_t i = 0; i < n; ++i) {
                const double f = std::fabs(static_cast<double>(cutoffStreaming ? cutoff[i] : cutoff[0]));
                const double x = src[i];
                L = L + f * B;
                const double H = (x - L) - (q * B + c);
                B = B + f * H;
                double y = L;
                switch (tap) {
                    case LPF: y = L; break;
                    case HPF: y = H; break;
                    case BPF: y = B; break;
                    case NOTCH: y = H + L; break;
                    case PEAK_A: y = x + B; break;
                    case PEAK_B: y = L - H; break;
                }
                out[i] = store(y);
            }
            low[s] = store(L);
            band[s] = store(B);
        }
    }
};

// Deterministic noise in [-amplitude, amplitude), the same on every target.
inline std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 1.0f) {
    std::vector<float> v(n);
    uint32_t state = seed * 2654435761u + 12345u;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
    return v;
}

}  // namespace filtertest
