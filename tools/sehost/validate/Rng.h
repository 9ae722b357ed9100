// A small deterministic random generator (SplitMix64), identical on every platform and compiler,
// so that a seed reproduces the same battery everywhere.
#pragma once

#include <cstdint>

namespace sehost::tool {

class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n (n > 0).
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // [0, 1)
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    float between(float low, float high) { return static_cast<float>(low + (static_cast<double>(high) - low) * unit()); }
    bool chance(double p) { return unit() < p; }
    Rng fork(uint64_t salt) { return Rng(next() ^ (salt * 0xD6E8FEB86659FD93ull)); }

    // A value that depends only on its arguments (input streams identical in every run).
    static uint64_t hash(uint64_t a, uint64_t b, uint64_t c) {
        Rng r(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full ^ c);
        return r.next();
    }

private:
    uint64_t m_state;
};

}  // namespace sehost::tool
