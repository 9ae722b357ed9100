// Bit-for-bit comparisons of samples, for the tests that pin exact results (a NaN equals the same
// NaN, +0 differs from -0).
#pragma once

#include <cstring>
#include <vector>

namespace setest {

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Index of the first sample where two renders differ bit for bit (0 when their lengths differ), or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return static_cast<long>(i);
    return -1;
}

}  // namespace setest
