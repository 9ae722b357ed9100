// Float-to-integer rounding by explicit operations, defined for every input.
//
// The processor's rounding mode belongs to the host and is never switched. Each helper clamps
// first (NaN goes to 0), so no conversion is ever out of the integer range.
#pragma once

#include <cmath>
#include <cstdint>

namespace osc {

// Clamp into [lo, hi]; NaN gives 0 when 0 is inside the range, lo otherwise.
inline double clampFinite(double x, double lo, double hi) {
    if (!(x == x)) return (lo <= 0.0 && 0.0 <= hi) ? 0.0 : lo;
    return x < lo ? lo : (x > hi ? hi : x);
}

// Toward zero.
inline int32_t truncateToInt(double x) {
    return static_cast<int32_t>(clampFinite(x, -2147483648.0, 2147483520.0));
}

// Toward minus infinity.
inline int32_t floorToInt(double x) {
    const double c = clampFinite(x, -2147483648.0, 2147483520.0);
    const int32_t t = static_cast<int32_t>(c);
    return (static_cast<double>(t) > c) ? t - 1 : t;
}

// To nearest, ties to even.
inline int32_t nearestToInt(double x) {
    const double c = clampFinite(x, -2147483648.0, 2147483520.0);
    const int32_t f = floorToInt(c);
    const double d = c - static_cast<double>(f);
    if (d > 0.5) return f + 1;
    if (d < 0.5) return f;
    return (f & 1) ? f + 1 : f;
}

}  // namespace osc
