// Child processes started from an argument vector (never through a shell), with their output
// read line by line under a time limit, and killed by their own id when they overrun it.
#pragma once

#include "Library.h"

#include <string>
#include <utility>
#include <vector>

namespace sehost::tool {

struct ExitStatus {
    bool exited = false;
    int code = 0;
    bool signaled = false;
    int signal = 0;
    bool timedOut = false;
    bool success() const { return exited && code == 0; }
    std::string describe() const;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. extra variables are added to (or replace those in) ours.
    bool start(const std::vector<std::string>& argv, const Environment& extra, std::string* error);
    enum Read { Line, End, Timeout };
    // The next line of standard output (without its line end); standard error is kept meanwhile.
    Read readLine(std::string* line, double seconds);
    // What the child wrote to standard error (the last 16 KiB).
    const std::string& errorOutput() const { return m_stderr; }
    void kill();
    ExitStatus wait();

private:
    bool pump(double seconds);  // reads what is there; false on timeout
    std::string m_stdout, m_stderr;
    bool m_outOpen = false, m_errOpen = false;
    bool m_running = false;
    bool m_killed = false;
#if defined(_WIN32)
    void* m_process = nullptr;
    void* m_outRead = nullptr;
    void* m_errRead = nullptr;
#else
    int m_pid = -1;
    int m_out = -1, m_err = -1;
#endif
};

// Runs a program with our standard streams; its exit code, or -1 (and *error) when it cannot start.
int runInherited(const std::vector<std::string>& argv, const Environment& extra, std::string* error);
// The running executable's own path.
std::string selfExecutable();
// A program on PATH ("" when absent).
std::string findOnPath(const std::string& name);
// An absolute version of a path (relative to the working folder).
std::string absolutePath(const std::string& path);
bool fileExists(const std::string& path);
// A file name given without a folder, as a path in the working folder (the host library's rule).
using sehost::explicitPath;

}  // namespace sehost::tool
