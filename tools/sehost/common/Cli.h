// The command line through CLI11: options typed and range-checked by the tool's own number rules,
// and CLI11's errors as one line in the tool's words.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "Numbers.h"

namespace sehost::tool {

// Checks an option's text with the rule; a whole number is handed on as plain digits, so the
// option can be bound to an integer.
CLI::Validator numberCheck(const NumberRule& rule);

// A CLI11 parse error as the tool says it ("unknown option --x", "--block: ...").
std::string usageError(const CLI::ParseError& error);

}  // namespace sehost::tool
