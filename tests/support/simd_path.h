// Opening a plug-in on its SSE2 routines or on the widest ones the machine has: the plug-ins read
// SE_SIMD_BASELINE at open (se_sdk2/SESimd.h), so a scope that sets it decides for the instances
// opened inside it. Shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

namespace simdpath {

constexpr const char kVariable[] = "SE_SIMD_BASELINE";

inline void setBaseline(bool on) {
#if defined(_WIN32)
    // The plug-ins and this program share msvcrt's copy of the environment.
    std::string assignment = std::string(kVariable) + (on ? "=1" : "=");
    _putenv(assignment.c_str());
#else
    if (on) setenv(kVariable, "1", 1);
    else unsetenv(kVariable);
#endif
}

// Whether the processor has a path wider than SSE2 that the plug-ins use (AVX2 with the
// operating system saving its registers).
inline bool hasWidePath() {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Whether the upper halves of the 256-bit registers are in use (not known to be zero) now, as the
// processor tracks it for XSAVE: XGETBV with ECX = 1, bit 2 of the in-use bitmap. A routine that
// returns with that bit set leaves dirty upper halves behind, which on many processors makes the
// caller's SSE code pay for merging them. False when the processor cannot tell (*known false).
inline bool avxUpperInUse(bool* known) {
    *known = false;
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;  // OSXSAVE
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & (1u << 2))) return false;  // XGETBV ECX=1
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    *known = true;
    return (lo & 4u) != 0;
#else
    return false;
#endif
}

// While alive, instances opened get the SSE2 routines (baseline) or the best ones (not); the
// variable's state from before is restored at the end.
class Scope {
public:
    explicit Scope(bool baseline) {
        const char* before = std::getenv(kVariable);
        m_had = before != nullptr;
        if (m_had) m_before = before;
        setBaseline(baseline);
    }
    ~Scope() {
        if (!m_had) {
            setBaseline(false);
            return;
        }
#if defined(_WIN32)
        std::string assignment = std::string(kVariable) + "=" + m_before;
        _putenv(assignment.c_str());
#else
        setenv(kVariable, m_before.c_str(), 1);
#endif
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool m_had = false;
    std::string m_before;
};

}  // namespace simdpath
