/*
 * Holds the fixed parts of the battery: the effort levels, the table of checks and the rule that
 * turns findings into a result. A caller fills a Level by name, takes checks from battery() or
 * findCheck(), and calls each entry's run with a CheckContext carrying that level. The check
 * collects Findings and hands them to verdict(), which builds the CheckResult. The level matters
 * twice: it sets how much a check does, and whether warnings alone make it fail.
 */
#include "Battery.h"

#include "../common/Text.h"

namespace sehost::tool {

const char* severityName(Severity s) {
    switch (s) {
        case Severity::Pass: return "pass";
        case Severity::Skip: return "skip";
        case Severity::Warn: return "warn";
        case Severity::Fail: return "fail";
    }
    // Reached only by a value outside the enum, which is reported as the worst case.
    return "fail";
}

// Returns the full count of a category, which can exceed the messages kept for it. A category that
// never failed gives 0.
long Findings::failures(const std::string& category) const {
    auto it = m_failures.find(category);
    return it == m_failures.end() ? 0 : it->second.count;
}

// Settings are built in a local Level and copied out at the end, so an unknown name leaves the
// caller's level untouched. Fields that a branch does not set keep the defaults from the struct,
// which is how "standard" gets its run counts and tolerances.
bool levelByName(const std::string& name, Level* level) {
    Level l;
    l.name = name;
    if (name == "quick") {
        l.blockSizes = {1, 17, 64, 1024, 2027, 4096};
        l.sampleRates = {8000.0f, 44100.0f, 192000.0f, 44099.7f};
        l.randomSetups = 1;
        l.splitRuns = 8;
        l.randomRuns = 2;
        l.randomBlocks = 12;
        l.lifecycleCycles = 10;
    } else if (name == "standard") {
        l.blockSizes = {1, 17, 64, 1024, 2027, 4096};
        l.sampleRates = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f,
                         88200.0f, 96000.0f, 176400.0f, 192000.0f, 44099.7f};
    } else if (name == "strict") {
        l.blockSizes = {1, 2, 17, 64, 333, 1024, 2027, 4096, 8192};
        l.sampleRates = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f,
                         88200.0f, 96000.0f, 176400.0f, 192000.0f, 44099.7f, 47999.99f};
        l.randomSetups = 8;
        l.splitRuns = 40;
        l.randomRuns = 20;
        l.randomBlocks = 48;
        l.lifecycleCycles = 200;
        // Makes verdict() turn a check that only warned into a failure. The split tolerances below
        // are ten times tighter than the defaults, and the sleep tolerance a thousand times.
        l.warningsFail = true;
        l.splitAbsolute = 1e-7f;
        l.splitRelative = 1e-4f;
        l.sleepTolerance = 1e-9f;
    } else {
        return false;
    }
    *level = l;
    return true;
}

// Flattens findings into text lines, failures first, then warnings, then notes, and derives the
// severity from them.
CheckResult verdict(const std::string& id, const Findings& findings, const std::string& summary, const Level& level) {
    CheckResult r;
    r.id = id;
    r.summary = summary;
    for (const auto& [category, entry] : findings.failureEntries()) {
        for (const std::string& m : entry.first) r.details.push_back(category + ": " + m);
        // Only some messages of a category may be kept. With 5 kept out of 12, five lines are
        // followed by "... 12 in all".
        if (entry.count > static_cast<long>(entry.first.size()))
            r.details.push_back(category + format(": ... %ld in all", entry.count));
    }
    for (const auto& [category, entry] : findings.warningEntries()) {
        for (const std::string& m : entry.first) r.details.push_back("warning, " + category + ": " + m);
        if (entry.count > static_cast<long>(entry.first.size()))
            r.details.push_back("warning, " + category + format(": ... %ld in all", entry.count));
    }
    for (const std::string& n : findings.notes()) r.details.push_back("note: " + n);
    // A failure outranks a warning, and notes never affect the severity.
    if (findings.failed() || (findings.warned() && level.warningsFail)) r.severity = Severity::Fail;
    else if (findings.warned()) r.severity = Severity::Warn;
    else r.severity = Severity::Pass;
    // Asks for real failures, not for the severity, so warnings raised to Fail by the level keep
    // the plain summary. Two info failures and one gui failure give "failed: info (2), gui (1); "
    // before it.
    if (findings.failed()) {
        std::vector<std::string> parts;
        for (const auto& [category, entry] : findings.failureEntries()) parts.push_back(category + format(" (%ld)", entry.count));
        r.summary = "failed: " + join(parts, ", ") + "; " + summary;
    }
    return r;
}

// The table below needs these declarations for its function pointers. Their signature has to match
// CheckInfo::run.
CheckResult checkExports(CheckContext&);
CheckResult checkPins(CheckContext&);
CheckResult checkLifecycle(CheckContext&);
CheckResult checkBlocks(CheckContext&);
CheckResult checkRates(CheckContext&);
CheckResult checkSplits(CheckContext&);
CheckResult checkControls(CheckContext&);
CheckResult checkExtremes(CheckContext&);
CheckResult checkSleep(CheckContext&);
CheckResult checkRealtime(CheckContext&);
CheckResult checkFpEnvironment(CheckContext&);

const std::vector<CheckInfo>& battery() {
    // Built once on the first call and kept until the program ends, so the pointers that
    // findCheck() returns stay valid. The id of an entry should equal the one its check passes to
    // verdict(), or results and table no longer match.
    static const std::vector<CheckInfo> checks = {
        {"exports", "exports and records",
         "the two exports, the module and GUI records, the about texts, and what the file exports and imports", checkExports},
        {"pins", "pin descriptions", "every pin description: names, directions, types, defaults, lists and ranges, flags", checkPins},
        {"lifecycle", "open, close, instances, opcodes",
         "create, open and close many times, several instances at once, every dispatcher opcode", checkLifecycle},
        {"blocks", "block sizes and buffer bounds",
         "block sizes 1 to 4096: every output sample written, nothing written outside the call or into an input", checkBlocks},
        {"rates", "sample rates", "sample rates 8000 to 192000 Hz and a fractional one give finite output", checkRates},
        {"splits", "random block splits give the same output",
         "blocks split at random points and zero-length calls give the output of whole blocks", checkSplits},
        {"controls", "status changes and every list entry",
         "every entry of every list pin and random status changes, streaming and static", checkControls},
        {"extremes", "input extremes and output values",
         "NaN, infinities, subnormals and huge values on every input; output stays finite for inputs in range", checkExtremes},
        {"sleep", "sleep protocol", "a module that asks to sleep keeps its output still and wakes on a status change", checkSleep},
        {"realtime", "no heap or lock call in routines and events",
         "no allocation, free or lock inside block routines and status events", checkRealtime},
        {"fpenv", "floating-point environment left unchanged",
         "the rounding mode and the flush-to-zero and exception flags are as the host left them after every call", checkFpEnvironment},
    };
    return checks;
}

// Compares the text of the id exactly, case included, and returns null when no check has it.
const CheckInfo* findCheck(const std::string& id) {
    for (const CheckInfo& c : battery())
        if (id == c.id) return &c;
    return nullptr;
}

}  // namespace sehost::tool
