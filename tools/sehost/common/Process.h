// Child processes started from an argument vector (never through a shell), with their output
// read line by line under a time limit, and killed by their own id when they overrun it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Library.h"

namespace sehost::tool {

struct ExitStatus {
    bool exited = false;
    int code = 0;
    bool signaled = false;
    int signal = 0;
    bool timedOut = false;
    std::string describe() const;
};

// A Windows exception code as a crash ("crashed (exception 0xC0000005, access violation)"), on
// every platform: a Windows child under Wine reports its own.
std::string exceptionText(unsigned code);

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where a child's output goes.
struct ChildStreams {
    // true: standard output and standard error come to us (readLine reads standard output,
    // errorOutput keeps the end of standard error); false: the child writes to ours.
    bool capture = true;
    // POSIX, with capture false: a pipe of its own at this descriptor in the child, which
    // readLine reads (for a child whose standard streams are the user's).
    int lineDescriptor = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. extra variables are added to (or replace those in) ours.
    bool start(const std::vector<std::string>& argv, const Environment& extra, std::string* error, const ChildStreams& streams = {});
    enum Read { Line, End, Timeout };
    // The next line the child wrote (without its line end); standard error is kept meanwhile.
    Read readLine(std::string* line, double seconds);
    // What the child wrote to standard error (the last 16 KiB), when captured.
    const std::string& errorOutput() const { return m_stderr; }
    long pid() const;
    void kill();
    ExitStatus wait();

private:
    bool pump(double seconds);  // reads what is there; false on timeout
    void keepErrorTail();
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

// In a process that runs plug-in code for a parent: a crash ends it quietly, with no core file
// (POSIX), no dialog and no debugger (Windows, where onException is told the exception first).
void endCrashesQuietly(void (*onException)(unsigned long code, const void* address) = nullptr);

// Seconds on a clock that only goes forward, for time limits.
double monotonicSeconds();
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
