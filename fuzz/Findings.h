// How the fuzz driver reports: a finding prints what was wrong and aborts, so that libFuzzer keeps
// the input; with SE_FUZZ_TRACE set, every step of a script is printed as it runs.
#pragma once

namespace sefuzz {

[[noreturn]] void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool tracing();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sefuzz
