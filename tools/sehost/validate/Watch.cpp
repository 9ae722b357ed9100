/*
 * Records what module code does to the heap, locks and floating-point environment between entering
 * and leaving the module. The outermost enter takes a baseline of the environment and, for blocks
 * and events, of the hook counters; the matching leave logs the differences and restores the
 * environment. HostCallback runs the other way round: leave marks the module calling out to the
 * host and enter marks the return, so neither changes the depth. Calls must therefore be paired,
 * and the state is one shared set per Watch.
 */
#include "validate/Watch.h"

#include "Text.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define SEHOST_SSE 1
#endif

namespace sehost::tool {

// A register that the build can't read keeps its default of zero, so it compares equal in every
// snapshot and restore leaves it alone.
FpEnvironment FpEnvironment::current() {
    FpEnvironment env;
#if SEHOST_SSE
    env.mxcsr = _mm_getcsr();
#endif
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    env.x87 = cw;
#endif
    return env;
}

void FpEnvironment::restore(const FpEnvironment& env) {
#if SEHOST_SSE
    _mm_setcsr(env.mxcsr);
#endif
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw = env.x87;
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
}

namespace {
// MXCSR: the rounding control (two bits), flush-to-zero, denormals-are-zero.
constexpr uint32_t kRoundingShift = 13, kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
}  // namespace

std::string FpEnvironment::describe() const {
    static const char* rounding[] = {"nearest", "down", "up", "toward zero"};
    // Bits 13 and 14 index the table: 0x1F80 gives 0, "nearest", and 0x7F80 gives 3, "toward
    // zero".
    std::string text = format("MXCSR 0x%04X (rounding %s", mxcsr, rounding[(mxcsr >> kRoundingShift) & 3]);
    if (mxcsr & kFlushToZero) text += ", flush-to-zero";
    if (mxcsr & kDenormalsAreZero) text += ", denormals-are-zero";
    text += format("), x87 control 0x%04X", x87);
    return text;
}

Watch& Watch::instance() {
    static Watch* watch = new Watch();
    return *watch;
}

std::string Watch::where(Kind kind) const {
    const char* what = kind == Block ? "in a block call" : kind == Event ? "in an event" : "in a dispatch request";
    std::string text = std::string(what);
    if (!m_context.empty()) text += " (" + m_context + ")";
    return text;
}

void Watch::enter(Kind kind) {
    if (kind == HostCallback) {
        // Back from a host call into the module.
        if (m_depth > 0 && (m_outer == Block || m_outer == Event)) hooks::g_active = 1;
        return;
    }
    // A nested entry only deepens the count, so its activity is charged to the outermost kind and
    // it adds nothing to blockCalls or events.
    if (m_depth++ > 0) return;
    m_outer = kind;
    m_entryEnv = FpEnvironment::current();
    m_fpReported = false;
    if (kind == Block) ++blockCalls;
    if (kind == Event) ++events;
    if (kind == Block || kind == Event) {
        // The hook counters are running totals, so leave subtracts these starting values.
        for (int k = 0; k < hooks::kKinds; ++k) m_start[k] = hooks::g_counts[k];
        hooks::g_active = 1;
    }
}

void Watch::leave(Kind kind) {
    if (kind == HostCallback) {
        // The module calls the host: stop counting, and see whether it has changed the environment.
        hooks::g_active = 0;
        if (m_depth > 0 && !m_fpReported) {
            const FpEnvironment now = FpEnvironment::current();
            if (now != m_entryEnv) {
                fpChanges.add(1, where(m_outer) + ": " + m_entryEnv.describe() + " became " + now.describe() +
                                     " (seen at a host call)");
                m_fpReported = true;
            }
        }
        return;
    }
    // An unmatched leave is ignored, and a nested one keeps the outer measurement going.
    if (m_depth == 0 || --m_depth > 0) return;
    // Counting stops before the report strings below are built, as they may allocate too.
    hooks::g_active = 0;
    if (m_outer == Block || m_outer == Event) {
        const long allocated = hooks::g_counts[hooks::Allocation] - m_start[hooks::Allocation];
        const long released = hooks::g_counts[hooks::Release] - m_start[hooks::Release];
        const long locked = hooks::g_counts[hooks::Lock] - m_start[hooks::Lock];
        if (allocated > 0) allocations.add(allocated, where(m_outer));
        if (released > 0) releases.add(released, where(m_outer));
        if (locked > 0) locks.add(locked, where(m_outer));
    }
    const FpEnvironment now = FpEnvironment::current();
    if (now != m_entryEnv) {
        // A change already logged at a host call isn't logged twice, but the environment is still
        // restored.
        if (!m_fpReported)
            fpChanges.add(1, where(m_outer) + ": left " + now.describe() + ", found " + m_entryEnv.describe());
        // Put the host's environment back so that the validator's own arithmetic stays sound.
        FpEnvironment::restore(m_entryEnv);
    }
}

}  // namespace sehost::tool
