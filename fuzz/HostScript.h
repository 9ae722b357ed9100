// One fuzz input played as a host script against a plug-in: up to three instances created,
// opened at chosen rates, block sizes and clocks, fed pin values and statuses at legal times,
// called over random splits of their blocks, sent dispatcher opcodes and raw events, closed and
// created again. After every entry into the module the script checks what the host can see:
// canaries around every buffer, input buffers as the host wrote them, output samples outside the
// call's span untouched, no host call the host library refuses, and the module's own output rules
// (OutputRules.h). A finding prints what was wrong and aborts, so libFuzzer keeps the input.
//
// Where the framework states a contract as an assertion, the script stays legal: events are
// delivered at the clock of their stamp, between calls, at a sample inside the block; offset plus
// count never exceeds the block; opcodes 7 and 10 and EV_CALL to a code address are never sent.
// The plug-ins are built with assertions on, so a script that broke a contract would show.
//
// The input format (read front to back, zeros past the end) is described in fuzz/README.md and
// written by fuzz/make_corpus.py.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Library.h"
#include "OutputRules.h"

namespace sefuzz {

void runScript(const std::shared_ptr<sehost::Library>& library, ModuleKind kind, const uint8_t* data,
               size_t size);

}  // namespace sefuzz
