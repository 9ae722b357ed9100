// What a check found: failures and warnings by category, each counted, with its first messages.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sehost::tool {

enum class Severity { Pass, Skip, Warn, Fail };
const char* severityName(Severity s);

class Findings {
public:
    void fail(const std::string& category, const std::string& message) { add(m_failures, category, message); }
    void warn(const std::string& category, const std::string& message) { add(m_warnings, category, message); }
    void note(const std::string& message) { m_notes.push_back(message); }

    bool failed() const { return !m_failures.empty(); }
    bool warned() const { return !m_warnings.empty(); }

    struct Entry {
        long count = 0;
        std::vector<std::string> first;
    };
    const std::map<std::string, Entry>& failureEntries() const { return m_failures; }
    const std::map<std::string, Entry>& warningEntries() const { return m_warnings; }
    const std::vector<std::string>& notes() const { return m_notes; }

    // Stops recording new messages after this many per category (counts go on).
    static constexpr size_t kKept = 3;

private:
    static void add(std::map<std::string, Entry>& map, const std::string& category, const std::string& message);
    std::map<std::string, Entry> m_failures;
    std::map<std::string, Entry> m_warnings;
    std::vector<std::string> m_notes;
};

}  // namespace sehost::tool
