// An output of the tool. A regular file is written beside its target under a temporary name and
// renamed into place only when complete, so that a failed or interrupted command leaves no partial
// file; an existing one is replaced only when forced. A character device (/dev/null) or a named
// pipe is written in place, forced or not: it is never replaced by a file. "-" is standard output.
// Anything else at the path (a folder, a block device, a socket) is refused.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sehost::tool {

// What goes into an output: text may go to a terminal; binary data not; a file whose header is
// rewritten at the end (a WAV) needs a target that can go back to its start (not a pipe).
enum class Content { Text, Binary, Rewritten };

struct OutputTarget {
    bool standardOutput = false;  // "-"
    bool inPlace = false;         // a device or a pipe: written where it is
    bool seekable = true;         // a format whose header is rewritten at the end needs this
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target for the content and opens it (a temporary beside a regular file). The
    // error names the target and the reason.
    bool open(const std::string& target, bool force, Content content, std::string* error);
    FILE* file() const { return m_file; }
    int descriptor() const;
    const std::string& target() const { return m_target; }
    const std::string& temporaryPath() const { return m_temp; }
    // Flushes and closes; a temporary is moved into place.
    bool commit(std::string* error);
    // Removes the temporary file (also done by the destructor when not committed).
    void discard();

    // Checks a target without creating anything, for failing before long work.
    static bool checkTarget(const std::string& target, bool force, Content content, std::string* error, OutputTarget* kind = nullptr);
    // Writes a whole text file.
    static bool writeText(const std::string& target, const std::string& text, bool force, std::string* error);

private:
    std::string m_target;
    std::string m_temp;
    FILE* m_file = nullptr;
    bool m_force = false;
    bool m_inPlace = false;
    bool m_standardOutput = false;
    int m_slot = -1;
};

// Outputs must be distinct files and none of them one of the inputs, whatever --force says: a
// render's output must not replace its patch, a plug-in or a sound it reads. Paths that do not
// exist yet are compared by their full names; existing files by identity (links included).
// Character devices (/dev/null) may be named any number of times.
bool checkOutputsApart(const std::vector<std::pair<std::string, std::string>>& outputs,
                       const std::vector<std::pair<std::string, std::string>>& inputs, std::string* error);

}  // namespace sehost::tool
