// Which instruction set a module's block routines use, chosen once per open.
//
// Every routine exists for SSE2 (any processor these plug-ins run on); some also exist in a wider
// form, compiled with __attribute__((target(...))) in functions of their own and giving the same
// bits. A module asks at open which one to use and keeps the answer: no routine tests the
// processor. The wide forms end with vzeroupper (the compiler puts it at every exit of a function
// that used 256-bit registers), so the host's SSE code never meets dirty upper register halves.
#pragma once

#include <cstdlib>

enum class SESimdPath { Sse2, Avx2 };

// Set to anything but "0" (or empty), forces the SSE2 routines, so that the baseline can be
// tested and timed on a machine that has the wider ones. Read at open only.
constexpr const char kSimdBaselineVariable[] = "SE_SIMD_BASELINE";

// The widest path this processor and operating system support (the compiler's check includes the
// operating system's saving of the 256-bit registers), unless the variable above forces SSE2.
inline SESimdPath seChooseSimdPath() {
    const char* baseline = std::getenv(kSimdBaselineVariable);
    if (baseline != nullptr && baseline[0] != '\0' && !(baseline[0] == '0' && baseline[1] == '\0'))
        return SESimdPath::Sse2;
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SESimdPath::Avx2;
#endif
    return SESimdPath::Sse2;
}
