// An output file written beside its target under a temporary name and renamed into place only
// when complete, so a failed or interrupted command leaves no partial file. An existing target is
// replaced only when forced.
#pragma once

#include <cstdio>
#include <string>

namespace sehost::tool {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and creates the temporary file. The error names the target and the reason.
    bool open(const std::string& target, bool force, std::string* error);
    FILE* file() const { return m_file; }
    int descriptor() const;
    const std::string& target() const { return m_target; }
    const std::string& temporaryPath() const { return m_temp; }
    // Flushes, closes and moves the file into place.
    bool commit(std::string* error);
    // Removes the temporary file (also done by the destructor when not committed).
    void discard();

    // Checks a target without creating anything (for early, cheap failure before long work).
    static bool checkTarget(const std::string& target, bool force, std::string* error);
    // Writes a whole text file through a temporary.
    static bool writeText(const std::string& target, const std::string& text, bool force, std::string* error);

private:
    std::string m_target;
    std::string m_temp;
    FILE* m_file = nullptr;
    bool m_force = false;
    int m_slot = -1;
};

}  // namespace sehost::tool
