// The conformance battery: every check that any plug-in of this interface is put through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Findings.h"
#include "Library.h"

namespace sehost::tool {

struct Level {
    std::string name;
    std::vector<int> blockSizes;
    std::vector<float> sampleRates;
    int randomSetups = 3;   // random starting configurations beside the defaults
    int splitRuns = 24;
    int randomRuns = 6;
    int randomBlocks = 24;
    int lifecycleCycles = 50;
    bool warningsFail = false;
    // Split blocks may differ by rounding, which feedback (a resonant filter) can amplify: the
    // tolerance is relative to the run's peak output.
    float splitAbsolute = 1e-6f;
    float splitRelative = 1e-3f;
    float sleepTolerance = 1e-6f;
};
// "quick", "standard" or "strict"; false for another name.
bool levelByName(const std::string& name, Level* level);

struct CheckContext {
    std::string path;
    std::shared_ptr<Library> library;
    Level level;
    uint64_t seed = 1;
};

struct CheckResult {
    std::string id;
    Severity severity = Severity::Pass;
    std::string summary;
    std::vector<std::string> details;
};

struct CheckInfo {
    const char* id;
    const char* title;
    const char* what;  // one line: what the check puts the plug-in through
    CheckResult (*run)(CheckContext&);
};
const std::vector<CheckInfo>& battery();
const CheckInfo* findCheck(const std::string& id);

// The verdict of a check from its findings.
CheckResult verdict(const std::string& id, const Findings& findings, const std::string& summary, const Level& level);

}  // namespace sehost::tool
