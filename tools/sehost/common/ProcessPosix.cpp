// Child processes on POSIX systems: posix_spawn with pipes, poll, waitpid and kill.
#include "common/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Text.h"

// Starts children with posix_spawn, gathers what they write through pipes and turns their end into
// an ExitStatus. A child begun by start is read through pump, which fills m_stdout and m_stderr
// until the pipes close. Sending the kill signal does not collect the child: wait must follow, and
// it also closes the read ends and resets the pid. runInherited shares the same spawn step but has
// no pipes and waits at once. The remaining functions answer from /proc, PATH and the working
// folder.
extern char** environ;

namespace sehost::tool {

namespace {
const char* signalName(int s) {
    switch (s) {
        case SIGSEGV: return "SIGSEGV, invalid memory access";
        case SIGBUS: return "SIGBUS, invalid memory access";
        case SIGABRT: return "SIGABRT, aborted (a failed assertion?)";
        case SIGFPE: return "SIGFPE, arithmetic exception";
        case SIGILL: return "SIGILL, illegal instruction";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        default: return "signal";
    }
}

// Inherited entries whose name is in extra are dropped before extra is appended, since a child's
// lookup would usually find the first of two equal names. With PATH=/bin in ours and PATH=/opt in
// extra, the child gets just PATH=/opt.
std::vector<std::string> mergedEnvironment(const Environment& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || x.first == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The result points into strings, which must outlive it and stay unchanged. The closing null marks
// the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

// Returns 0 or the error number posix_spawn itself returns, which is why strerror gets rc and not
// errno. argv must not be empty, and argv[0] is used as a path with no search of PATH.
int spawn(const std::vector<std::string>& argv, const Environment& extra, posix_spawn_file_actions_t* actions, pid_t* pid,
          std::string* error) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(extra);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const int rc = posix_spawn(pid, argv[0].c_str(), actions, nullptr, argp.data(), envp.data());
    if (rc != 0) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return rc;
}

void closeIfOpen(int fd) {
    if (fd >= 0) close(fd);
}
}  // namespace

std::string ExitStatus::describe() const {
    // Tested first, because a child ended by kill() also counts as signaled and would otherwise be
    // described as a crash.
    if (timedOut) return "killed after its time limit (a hang?)";
    if (signaled) return format("crashed (signal %d, %s)", signal, signalName(signal));
    return format("exited with code %d", code);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra, std::string* error, const ChildStreams& streams) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of this child and others; a stray copy of a
    // write end would hold back the end of file.
    if (pipe2(out, O_CLOEXEC) != 0 || (streams.capture && pipe2(err, O_CLOEXEC) != 0)) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        for (int fd : {out[0], out[1]}) closeIfOpen(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.capture) {
        // The copies made by dup2 lose the close-on-exec flag, so descriptors 1 and 2 survive into
        // the program.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else if (streams.lineDescriptor >= 0) {
        // A pipe end that already has the child's number would keep its close-on-exec flag.
        if (out[1] == streams.lineDescriptor) {
            // Takes the lowest free number above the wanted one: with 3 wanted and out[1] already
            // 3, the pipe end moves to 4 or higher and dup2 then makes a real copy at 3.
            const int moved = fcntl(out[1], F_DUPFD_CLOEXEC, streams.lineDescriptor + 1);
            close(out[1]);
            out[1] = moved;
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], streams.lineDescriptor);
    }
    pid_t pid = -1;
    const int rc = spawn(argv, extra, &actions, &pid, error);
    posix_spawn_file_actions_destroy(&actions);
    // Our write ends must go, or read would never report the end after the child exits.
    closeIfOpen(out[1]);
    closeIfOpen(err[1]);
    if (rc != 0) {
        closeIfOpen(out[0]);
        closeIfOpen(err[0]);
        return false;
    }
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    m_outOpen = true;
    m_errOpen = err[0] >= 0;
    m_running = true;
    return true;
}

// Returns true once standard output has given data or ended, or when no pipe is open. Standard
// error alone is stored and the waiting goes on, so a child busy writing errors cannot extend the
// deadline.
bool ChildProcess::pump(double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        pollfd fds[2];
        int n = 0;
        if (m_outOpen) fds[n++] = pollfd{m_out, POLLIN, 0};
        if (m_errOpen) fds[n++] = pollfd{m_err, POLLIN, 0};
        if (n == 0) return true;
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return false;
        // In slices of a second at most: a long limit stays within poll's milliseconds.
        const int rc = poll(fds, static_cast<nfds_t>(n), left > 1.0 ? 1000 : static_cast<int>(left * 1000) + 1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (rc == 0) continue;
        bool gotOut = false;
        for (int i = 0; i < n; ++i) {
            // A hang-up may still leave data in the pipe, so it is read like ordinary input until
            // read returns 0.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            const bool isOut = fds[i].fd == m_out;
            if (got <= 0) {
                (isOut ? m_outOpen : m_errOpen) = false;
                // The end counts as news too: readLine must wake to hand out a last line without a
                // line end.
                if (isOut) gotOut = true;
                continue;
            }
            if (isOut) {
                m_stdout.append(chunk, static_cast<size_t>(got));
                gotOut = true;
            } else {
                m_stderr.append(chunk, static_cast<size_t>(got));
                keepErrorTail();
            }
        }
        if (gotOut) return true;
    }
}

long ChildProcess::pid() const { return m_pid; }

void ChildProcess::kill() {
    // A pid of 0 or below would address whole groups of processes, and after wait the number may
    // belong to another process.
    if (m_running && m_pid > 0 && !m_killed) {
        ::kill(m_pid, SIGKILL);
        m_killed = true;
    }
}

ExitStatus ChildProcess::wait() {
    ExitStatus status;
    // No child, or one already waited for: the status keeps its defaults.
    if (m_pid <= 0) return status;
    int raw = 0;
    while (waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
    }
    closeIfOpen(m_out);
    closeIfOpen(m_err);
    m_out = m_err = -1;
    m_pid = -1;
    m_running = false;
    status.exited = WIFEXITED(raw);
    status.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 0;
    status.signaled = WIFSIGNALED(raw);
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    // Set whenever kill() sent its signal, whatever way the child then ended.
    status.timedOut = m_killed;
    return status;
}

ChildProcess::~ChildProcess() {
    if (m_running) {
        kill();
        wait();
    }
}

int runInherited(const std::vector<std::string>& argv, const Environment& extra, std::string* error) {
    pid_t pid = -1;
    if (spawn(argv, extra, nullptr, &pid, error) != 0) return -1;
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // The shell's convention for a child ended by a signal: signal 11 gives 139.
    return 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}

void endCrashesQuietly(void (*)(unsigned long, const void*)) {
    // A crash is a signal the parent sees; it should leave no core file behind.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

std::string selfExecutable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("sehost");
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    for (const std::string& dir : split(path, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        // Folders can pass the X_OK test as well, hence the second check.
        if (access(candidate.c_str(), X_OK) == 0 && fileExists(candidate)) return candidate;
    }
    return std::string();
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return path;
    // Joined without tidying: "../a" in /home/x gives "/home/x/../a".
    return std::string(buffer) + "/" + path;
}

}  // namespace sehost::tool
