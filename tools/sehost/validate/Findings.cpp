/*
 * Gives severities their printed names and files messages under a category, which appears with its
 * first message.
 */
#include "validate/Findings.h"

namespace sehost::tool {

const char* severityName(Severity s) {
    switch (s) {
        case Severity::Pass: return "pass";
        case Severity::Skip: return "skip";
        case Severity::Warn: return "warn";
        case Severity::Fail: return "fail";
    }
    // Reached just by a value outside the enum, which then counts as the worst.
    return "fail";
}

void Findings::add(std::map<std::string, Entry>& map, const std::string& category, const std::string& message) {
    Entry& e = map[category];
    ++e.count;
    if (e.first.size() < kKept) e.first.push_back(message);
}

}  // namespace sehost::tool
