/*
 * Formats printf-style messages to stderr; a finding then aborts the process, while a trace line
 * returns to the caller.
 */
#include "Findings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sefuzz {

void finding(const char* format, ...) {
    std::fprintf(stderr, "\n==== fuzz finding: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n(run the input again with SE_FUZZ_TRACE=1 to see the script)\n");
    std::abort();
}

bool tracing() {
    // The environment is read at the first call only; a later change has no effect.
    static const bool on = std::getenv("SE_FUZZ_TRACE") != nullptr;
    return on;
}

void trace(const char* format, ...) {
    if (!tracing()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace sefuzz
