// The validator's results for every plug-in, and their three forms: text, JSON, JUnit XML.
#pragma once

#include <string>
#include <vector>

#include "Findings.h"

namespace sehost::tool {

struct CheckReport {
    std::string id;
    std::string title;
    Severity severity = Severity::Pass;
    double seconds = 0.0;
    std::string summary;
    std::vector<std::string> details;
};

struct PluginReport {
    std::string file;
    std::string kind;
    std::string runner;  // "native" or "wine"
    std::string name, id;
    std::string error;   // could not be validated at all
    std::vector<CheckReport> checks;
    double seconds = 0.0;
    bool passed() const;
};

struct ValidationReport {
    std::string level;
    unsigned long long seed = 1;
    std::vector<PluginReport> plugins;
    bool passed() const;
};

// quiet: only failing checks, and nothing at all for a plug-in that passed.
std::string textReport(const PluginReport& plugin, bool verbose, bool quiet = false);
std::string textSummary(const ValidationReport& report);
std::string jsonReport(const ValidationReport& report);
std::string junitReport(const ValidationReport& report);

}  // namespace sehost::tool
