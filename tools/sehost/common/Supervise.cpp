#include "Supervise.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
extern char** environ;
#endif

#include "Process.h"
#include "Signals.h"
#include "Text.h"

namespace sehost::tool::supervise {

namespace {
int g_report = -1;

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
    // A crashing plug-in should not leave core files behind.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
    // If the parent is killed outright, end too (cleaning up, as on SIGTERM).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) std::raise(SIGTERM);
#endif
#endif
}

bool isChild() { return g_report >= 0; }

void temporaryMade(const std::string& path) { send("temp", path); }
void temporaryDone(const std::string& path) { send("done", path); }
void doing(const std::string& what) { send("doing", what); }

#if defined(_WIN32)

int runInChild(const std::string&, const std::vector<std::string>&, double) { return -1; }

#else

namespace {
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Signals that end the child from outside (passed on); any other death is the plug-in's.
bool crashSignal(int s) { return s != SIGINT && s != SIGTERM && s != SIGHUP && s != SIGPIPE; }
}  // namespace

int runInChild(const std::string& command, const std::vector<std::string>& args, double seconds) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "sehost %s: cannot create a pipe: %s\n", command.c_str(), std::strerror(errno));
        return 1;
    }
    const int childFd = report[1] == 9 ? 10 : 9;
    std::vector<std::string> argv{selfExecutable(), "__child", std::to_string(childFd)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], childFd);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    if (rc != 0) {
        close(report[0]);
        std::fprintf(stderr, "sehost %s: cannot start %s: %s\n", command.c_str(), argv[0].c_str(), std::strerror(rc));
        return 1;
    }
    signals::setChild(pid);

    // Read the child's reports as they come, so that a pipe never fills, and wait for its end.
    std::string reports;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    auto drain = [&] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(report[0], chunk, sizeof chunk);
            if (n > 0) reports.append(chunk, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
    };
    const double deadline = seconds > 0 ? now() + seconds : 0.0;
    int raw = 0;
    bool timedOut = false;
    for (;;) {
        drain();
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (deadline > 0 && now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    signals::setChild(0);
    drain();
    close(report[0]);

    // Remove what the child made and did not finish; note what it was doing last.
    std::vector<std::string> made;
    std::string lastDoing;
    for (const std::string& line : split(reports, '\n')) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string kind = line.substr(0, space), text = line.substr(space + 1);
        if (kind == "temp") made.push_back(text);
        else if (kind == "done") {
            for (size_t i = 0; i < made.size(); ++i)
                if (made[i] == text) {
                    made.erase(made.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        } else if (kind == "doing") {
            lastDoing = text;
        }
    }
    for (const std::string& path : made) unlink(path.c_str());

    const std::string where = lastDoing.empty() ? std::string() : " while " + lastDoing;
    const std::string lost = made.empty() ? std::string() : "; nothing was written";
    if (timedOut) {
        std::fprintf(stderr, "sehost %s: no result within %g s%s: the plug-in hangs? (killed)%s\n", command.c_str(), seconds, where.c_str(),
                     lost.c_str());
        return 1;
    }
    // The system's dynamic linker ends a process with 127 when a library's tables contradict
    // themselves (it says why above); the tool itself never exits so.
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 127 && startsWith(lastDoing, "loading ")) {
        std::fprintf(stderr, "sehost %s: %s: the system loader stopped on it (see above): the file is damaged\n", command.c_str(),
                     lastDoing.substr(8).c_str());
        return 1;
    }
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) {
        const int s = WTERMSIG(raw);
        if (!crashSignal(s)) {
            std::signal(s, SIG_DFL);
            std::raise(s);
            return 128 + s;
        }
        ExitStatus status;
        status.signaled = true;
        status.signal = s;
        std::fprintf(stderr, "sehost %s: the plug-in %s%s%s\n", command.c_str(), status.describe().c_str(), where.c_str(), lost.c_str());
        return 1;
    }
    return 1;
}

#endif

}  // namespace sehost::tool::supervise
