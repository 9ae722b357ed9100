#include "common/Supervise.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

#include "common/Process.h"
#include "common/Signals.h"
#include "Text.h"

namespace sehost::tool::supervise {

namespace {
int g_report = -1;

// The child's end of the report pipe.
constexpr int kReportDescriptor = 9;

void send(const char* kind, const std::string& text) {
#if !defined(_WIN32)
    if (g_report < 0) return;
    // One write per line: the parent reads whole lines even when the child dies mid-way.
    std::string line = std::string(kind) + " " + text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(g_report, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
#else
    (void)kind;
    (void)text;
#endif
}
}  // namespace

void becomeChild(int reportDescriptor) {
    g_report = reportDescriptor;
#if !defined(_WIN32)
    // Programs the child starts (Wine for a Windows DLL) must not hold the pipe open.
    fcntl(g_report, F_SETFD, FD_CLOEXEC);
    endCrashesQuietly();
#if defined(__linux__)
    // If the parent is killed outright, end too (cleaning up, as on SIGTERM).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) std::raise(SIGTERM);
#endif
#endif
}

void temporaryMade(const std::string& path) { send("temp", path); }
void temporaryDone(const std::string& path) { send("done", path); }
void doing(const std::string& what) { send("doing", what); }

#if defined(_WIN32)

int runInChild(const std::string&, const std::vector<std::string>&, double) { return -1; }

#else

namespace {
// Signals that end the child from outside (passed on); any other death is the plug-in's.
bool crashSignal(int s) { return s != SIGINT && s != SIGTERM && s != SIGHUP && s != SIGPIPE; }

// What the child reported: the temporary files it has not finished, and what it did last.
struct Reports {
    std::vector<std::string> made;
    std::string lastDoing;
    void add(const std::string& line) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) return;
        const std::string kind = line.substr(0, space), text = line.substr(space + 1);
        if (kind == "temp") {
            made.push_back(text);
        } else if (kind == "done") {
            for (size_t i = 0; i < made.size(); ++i)
                if (made[i] == text) {
                    made.erase(made.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        } else if (kind == "doing") {
            lastDoing = text;
        }
    }
};
}  // namespace

int runInChild(const std::string& command, const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv{selfExecutable(), "__child", std::to_string(kReportDescriptor)};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildStreams streams;
    streams.capture = false;  // the child speaks to the user itself
    streams.lineDescriptor = kReportDescriptor;
    ChildProcess child;
    std::string error;
    if (!child.start(argv, {}, &error, streams)) {
        std::fprintf(stderr, "sehost %s: %s\n", command.c_str(), error.c_str());
        return 1;
    }
    signals::setChild(child.pid());

    // Read the child's reports as they come until it ends, or kill it at the time limit.
    Reports reports;
    const double deadline = seconds > 0 ? monotonicSeconds() + seconds : 0.0;
    for (;;) {
        std::string line;
        const double left = deadline > 0 ? deadline - monotonicSeconds() : 1e9;
        const ChildProcess::Read got = child.readLine(&line, left > 0 ? left : 0.0);
        if (got == ChildProcess::Line) reports.add(line);
        else if (got == ChildProcess::End) break;
        else {
            child.kill();
            break;
        }
    }
    const ExitStatus status = child.wait();
    signals::setChild(0);

    // Remove what the child made and did not finish; say what it was doing last.
    for (const std::string& path : reports.made) unlink(path.c_str());
    const std::string where = reports.lastDoing.empty() ? std::string() : " while " + reports.lastDoing;
    const std::string lost = reports.made.empty() ? std::string() : "; nothing was written";
    if (status.timedOut) {
        std::fprintf(stderr, "sehost %s: no result within %g s%s: the plug-in hangs? (killed)%s\n", command.c_str(), seconds, where.c_str(),
                     lost.c_str());
        return 1;
    }
    // The system's dynamic linker ends a process with 127 when a library's tables contradict
    // themselves (it says why above); the tool itself never exits so.
    if (status.exited && status.code == 127 && startsWith(reports.lastDoing, "loading ")) {
        std::fprintf(stderr, "sehost %s: %s: the system loader stopped on it (see above): the file is damaged\n", command.c_str(),
                     reports.lastDoing.substr(8).c_str());
        return 1;
    }
    if (status.exited) return status.code;
    if (status.signaled) {
        const int s = status.signal;
        if (!crashSignal(s)) {
            std::signal(s, SIG_DFL);
            std::raise(s);
            return 128 + s;
        }
        std::fprintf(stderr, "sehost %s: the plug-in %s%s%s\n", command.c_str(), status.describe().c_str(), where.c_str(), lost.c_str());
        return 1;
    }
    return 1;
}

#endif

}  // namespace sehost::tool::supervise
