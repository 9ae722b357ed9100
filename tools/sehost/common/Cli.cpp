/*
 * Adapts the tool's number rules and error wording to CLI11: a validator runs parseNumber on an
 * option's text, and a parse error is reduced to one short message.
 */
#include "Cli.h"

#include "Text.h"

namespace sehost::tool {

CLI::Validator numberCheck(const NumberRule& rule) {
    return CLI::Validator(
        [rule](std::string& text) -> std::string {
            double value = 0.0;
            std::string why;
            if (!parseNumber(text, rule, &value, &why)) return why;
            // CLI11 converts this rewritten text next, so "1e3" reaches an integer option as
            // "1000".
            if (rule.whole) text = format("%.0f", value);
            return std::string();
        },
        "", "number");
}

std::string usageError(const CLI::ParseError& error) {
    const std::string text = error.what();
    for (const char* prefix : {"The following arguments were not expected: ", "The following argument was not expected: "})
        if (startsWith(text, prefix)) {
            const std::string rest = text.substr(std::string(prefix).size());
            return (startsWith(rest, "-") ? "unknown option " : "unexpected argument ") + rest;
        }
    return text;
}

}  // namespace sehost::tool
