/*
 * Decides whether a plug-in and a whole run passed, and renders finished results as text, JSON and
 * JUnit XML. The renderers keep no state and write no output themselves: each builds a string from
 * the report it is given. They share passed() for the verdict, so the forms agree on what a
 * failure is. A plug-in's load error stands beside its checks: text and JUnit count it as one more
 * failed test, while JSON gives it a key of its own.
 */
#include "Report.h"

#include <algorithm>

#include "../common/Json.h"
#include "../common/Text.h"

namespace sehost::tool {

// A plug-in with no check results has not passed, even without an error, so a run that produced
// nothing cannot look like success. Warnings and skips do not fail it here.
bool PluginReport::passed() const {
    if (!error.empty() || checks.empty()) return false;
    for (const CheckReport& c : checks)
        if (c.severity == Severity::Fail) return false;
    return true;
}

// An empty list of plug-ins does not pass either.
bool ValidationReport::passed() const {
    for (const PluginReport& p : plugins)
        if (!p.passed()) return false;
    return !plugins.empty();
}

std::string textReport(const PluginReport& p, bool verbose, bool quiet) {
    std::string header = p.file;
    if (!p.name.empty()) header += ": " + p.name + " (" + p.id + ")";
    if (!p.kind.empty()) header += ", " + p.kind;
    if (p.runner == "wine") header += ", run under Wine";
    header += "\n";
    std::string out;
    // Indexed by the numeric value of Severity, as is tags below: 0 pass, 1 skip, 2 warn, 3 fail.
    // Reordering the enum would silently mislabel both, and the totals line, which picks the
    // entries by number.
    int counts[4] = {0, 0, 0, 0};
    // A plug-in that cannot be checked at all fails, and says why, as a check of its own.
    if (!p.error.empty()) {
        out += "  FAIL  load      " + p.error + "\n";
        ++counts[static_cast<int>(Severity::Fail)];
    }
    for (const CheckReport& c : p.checks) {
        // Counted before the quiet filter, so the totals cover the checks that are not printed.
        ++counts[static_cast<int>(c.severity)];
        if (quiet && c.severity != Severity::Fail) continue;
        static const char* tags[] = {"pass", "skip", "WARN", "FAIL"};
        std::string id = c.id;
        // Pads the id to a ten-character column; a longer id is cut to ten.
        id.resize(10, ' ');
        out += std::string("  ") + tags[static_cast<int>(c.severity)] + "  " + id + c.summary + "\n";
        if (c.severity == Severity::Fail || c.severity == Severity::Warn || verbose) {
            // Without verbose at most 12 details are shown: a check with 20 prints 12 and then
            // "... 8 more in the JSON report".
            const size_t shown = verbose ? c.details.size() : std::min<size_t>(c.details.size(), 12);
            for (size_t i = 0; i < shown; ++i) out += "              " + c.details[i] + "\n";
            if (shown < c.details.size()) out += format("              ... %zu more in the JSON report\n", c.details.size() - shown);
        }
    }
    // Tests the verdict rather than whether anything was printed, so a plug-in without any results
    // still gets its header and totals in quiet mode.
    if (quiet && p.passed()) return std::string();
    out += format("  %d passed, %d failed, %d warnings, %d skipped (%.1f s)\n", counts[0], counts[3], counts[2], counts[1], p.seconds);
    return header + out;
}

std::string textSummary(const ValidationReport& r) {
    size_t failed = 0;
    for (const PluginReport& p : r.plugins)
        if (!p.passed()) ++failed;
    // The plural follows the number of plug-ins checked, not the number failed: "1 of 3 plug-ins
    // failed", but "1 of 1 plug-in failed".
    if (failed == 0) return format("validate: %zu plug-in%s passed (level %s, seed %llu)\n", r.plugins.size(), r.plugins.size() == 1 ? "" : "s",
                                   r.level.c_str(), r.seed);
    return format("validate: %zu of %zu plug-in%s failed (level %s; reproduce with --seed %llu)\n", failed, r.plugins.size(),
                  r.plugins.size() == 1 ? "" : "s", r.level.c_str(), r.seed);
}

std::string jsonReport(const ValidationReport& r) {
    Json j;
    j["tool"] = "sehost validate";
    j["level"] = r.level;
    j["seed"] = r.seed;
    j["passed"] = r.passed();
    // Set before the loop so that the key holds an array even when there is nothing to add;
    // "checks" and "details" below do the same.
    j["plugins"] = Json::array();
    for (const PluginReport& p : r.plugins) {
        Json plugin;
        plugin["file"] = jsonText(p.file);
        plugin["kind"] = p.kind;
        plugin["runner"] = p.runner;
        plugin["name"] = jsonText(p.name);
        plugin["id"] = jsonText(p.id);
        plugin["passed"] = p.passed();
        plugin["seconds"] = p.seconds;
        // Present only when there is an error, so readers must treat the key as optional.
        if (!p.error.empty()) plugin["error"] = jsonText(p.error);
        plugin["checks"] = Json::array();
        for (const CheckReport& c : p.checks) {
            Json check;
            check["id"] = c.id;
            check["title"] = c.title;
            check["status"] = severityName(c.severity);
            check["seconds"] = c.seconds;
            check["summary"] = jsonText(c.summary);
            check["details"] = Json::array();
            for (const std::string& d : c.details) check["details"].push_back(jsonText(d));
            plugin["checks"].push_back(check);
        }
        j["plugins"].push_back(plugin);
    }
    return jsonDump(j);
}

namespace {
// Escapes text for both attribute values and element content. Line feeds and tabs become character
// references because a parser would turn raw ones in an attribute into spaces. Other control
// characters, carriage return included, become U+FFFD, since XML 1.0 does not allow them even as
// references.
std::string xml(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default:
                if (c < 0x20 || c >= 0x80) out += format("&#x%X;", c < 0x20 ? 0xFFFD : c);
                else out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

std::string junitReport(const ValidationReport& r) {
    // The totals stand in the root element's opening tag, so they are summed in a pass of their
    // own before any suite is written. An error with 5 checks, 2 of them failing, gives 6 tests
    // and 3 failures.
    size_t tests = 0, failures = 0, skipped = 0;
    for (const PluginReport& p : r.plugins) {
        tests += p.checks.size() + (p.error.empty() ? 0 : 1);
        failures += p.error.empty() ? 0 : 1;
        for (const CheckReport& c : p.checks) {
            failures += c.severity == Severity::Fail;
            skipped += c.severity == Severity::Skip;
        }
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format("<testsuites name=\"sehost validate\" tests=\"%zu\" failures=\"%zu\" skipped=\"%zu\">\n", tests, failures, skipped);
    for (const PluginReport& p : r.plugins) {
        // The same sums for one suite; they must follow the rules of the first pass, or the suites
        // would not add up to the root's totals.
        size_t f = p.error.empty() ? 0 : 1, s = 0;
        for (const CheckReport& c : p.checks) {
            f += c.severity == Severity::Fail;
            s += c.severity == Severity::Skip;
        }
        const std::string suite = baseName(p.file);
        out += "  <testsuite name=\"" + xml(suite) + "\" tests=\"" + std::to_string(p.checks.size() + (p.error.empty() ? 0 : 1)) +
               "\" failures=\"" + std::to_string(f) + "\" skipped=\"" + std::to_string(s) + "\" time=\"" + format("%.3f", p.seconds) + "\">\n";
        out += "    <properties><property name=\"seed\" value=\"" + std::to_string(r.seed) + "\"/><property name=\"level\" value=\"" +
               xml(r.level) + "\"/><property name=\"file\" value=\"" + xml(p.file) + "\"/></properties>\n";
        // The load error becomes a test case named "load", matching the extra test counted above.
        if (!p.error.empty())
            out += "    <testcase classname=\"" + xml(suite) + "\" name=\"load\"><failure message=\"" + xml(p.error) + "\"/></testcase>\n";
        // Fail and Skip get their own elements. Pass and Warn both go to system-out, so a warning
        // counts as a passed test in JUnit and is visible only in its text.
        for (const CheckReport& c : p.checks) {
            out += "    <testcase classname=\"" + xml(suite) + "\" name=\"" + xml(c.id) + "\" time=\"" + format("%.3f", c.seconds) + "\">";
            std::string details;
            for (const std::string& d : c.details) details += d + "\n";
            if (c.severity == Severity::Fail) out += "<failure message=\"" + xml(c.summary) + "\">" + xml(details) + "</failure>";
            else if (c.severity == Severity::Skip) out += "<skipped message=\"" + xml(c.summary) + "\"/>";
            else out += "<system-out>" + xml(c.summary + "\n" + details) + "</system-out>";
            out += "</testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    out += "</testsuites>\n";
    return out;
}

}  // namespace sehost::tool
