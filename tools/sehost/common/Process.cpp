#include "common/Process.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "Text.h"

namespace sehost::tool {

namespace {
constexpr size_t kKeptError = 16384;

void keepTail(std::string* text) {
    if (text->size() > kKeptError) text->erase(0, text->size() - kKeptError);
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

#if !defined(_WIN32)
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
#endif
}  // namespace

std::string ExitStatus::describe() const {
    if (timedOut) return "killed after its time limit (a hang?)";
#if defined(_WIN32)
    (void)signal;
    const unsigned u = static_cast<unsigned>(code);
    if (u >= 0xC0000000u) {
        const char* name = u == 0xC0000005u   ? "access violation"
                           : u == 0xC00000FDu ? "stack overflow"
                           : u == 0xC0000094u ? "integer division by zero"
                           : u == 0xC000001Du ? "illegal instruction"
                           : u == 0xC0000409u ? "stack buffer overrun"
                                              : "exception";
        return format("crashed (exception 0x%08X, %s)", u, name);
    }
    if (code == 3) return "aborted (exit code 3, a failed assertion?)";
    return format("exited with code %d", code);
#else
    if (signaled) return format("crashed (signal %d, %s)", signal, signalName(signal));
    return format("exited with code %d", code);
#endif
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

#if defined(_WIN32)

namespace {
// Quoting by the rules the C runtime uses to split a command line back into argv.
std::string quoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += arg[i];
        }
    }
    return out + "\"";
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) line += ' ';
        line += quoteArgument(argv[i]);
    }
    return line;
}

void setEnvironment(const Environment& extra) {
    for (const auto& [name, value] : extra) SetEnvironmentVariableA(name.c_str(), value.c_str());
}
}  // namespace

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra, std::string* error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &sa, 0) || !CreatePipe(&errRead, &errWrite, &sa, 0)) {
        *error = "cannot create a pipe";
        return false;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi;
    std::string line = commandLine(argv);
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    setEnvironment(extra);
    const BOOL ok = CreateProcessA(argv[0].c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!ok) {
        *error = "cannot start " + argv[0] + format(" (Windows error %lu)", GetLastError());
        CloseHandle(outRead);
        CloseHandle(errRead);
        return false;
    }
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_outRead = outRead;
    m_errRead = errRead;
    m_outOpen = m_errOpen = true;
    m_running = true;
    return true;
}

bool ChildProcess::pump(double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        bool got = false;
        for (int k = 0; k < 2; ++k) {
            bool& open = k == 0 ? m_outOpen : m_errOpen;
            HANDLE h = static_cast<HANDLE>(k == 0 ? m_outRead : m_errRead);
            if (!open) continue;
            DWORD available = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
                open = false;
                continue;
            }
            if (available == 0) continue;
            char chunk[4096];
            DWORD n = 0;
            if (!ReadFile(h, chunk, available < sizeof chunk ? available : sizeof chunk, &n, nullptr) || n == 0) {
                open = false;
                continue;
            }
            (k == 0 ? m_stdout : m_stderr).append(chunk, n);
            if (k == 1) keepTail(&m_stderr);
            got = true;
        }
        if (got || !m_outOpen) return true;
        if (now() >= deadline) return false;
        Sleep(5);
    }
}

void ChildProcess::kill() {
    if (m_running && m_process) {
        TerminateProcess(static_cast<HANDLE>(m_process), 1);
        m_killed = true;
    }
}

ExitStatus ChildProcess::wait() {
    ExitStatus status;
    if (!m_process) return status;
    WaitForSingleObject(static_cast<HANDLE>(m_process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(m_process), &code);
    CloseHandle(static_cast<HANDLE>(m_process));
    m_process = nullptr;
    if (m_outRead) CloseHandle(static_cast<HANDLE>(m_outRead));
    if (m_errRead) CloseHandle(static_cast<HANDLE>(m_errRead));
    m_outRead = m_errRead = nullptr;
    m_running = false;
    status.exited = true;
    status.code = static_cast<int>(code);
    status.timedOut = m_killed;
    return status;
}

ChildProcess::~ChildProcess() {
    kill();
    wait();
}

int runInherited(const std::vector<std::string>& argv, const Environment& extra, std::string* error) {
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::string line = commandLine(argv);
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    setEnvironment(extra);
    if (!CreateProcessA(argv[0].c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        *error = "cannot start " + argv[0] + format(" (Windows error %lu)", GetLastError());
        return -1;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

std::string selfExecutable() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, n);
}

std::string findOnPath(const std::string& name) {
    char buffer[MAX_PATH * 4];
    const DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string absolutePath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

#else

namespace {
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

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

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
}  // namespace

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra, std::string* error) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = spawn(argv, extra, &actions, &pid, error);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    m_outOpen = m_errOpen = true;
    m_running = true;
    return true;
}

bool ChildProcess::pump(double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        pollfd fds[2];
        int n = 0;
        if (m_outOpen) fds[n++] = pollfd{m_out, POLLIN, 0};
        if (m_errOpen) fds[n++] = pollfd{m_err, POLLIN, 0};
        if (n == 0) return true;
        const double left = deadline - now();
        if (left <= 0) return false;
        const int rc = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (rc == 0) continue;
        bool gotOut = false;
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            const bool isOut = fds[i].fd == m_out;
            if (got <= 0) {
                (isOut ? m_outOpen : m_errOpen) = false;
                if (isOut) gotOut = true;
                continue;
            }
            if (isOut) {
                m_stdout.append(chunk, static_cast<size_t>(got));
                gotOut = true;
            } else {
                m_stderr.append(chunk, static_cast<size_t>(got));
                keepTail(&m_stderr);
            }
        }
        if (gotOut) return true;
    }
}

void ChildProcess::kill() {
    if (m_running && m_pid > 0 && !m_killed) {
        ::kill(m_pid, SIGKILL);
        m_killed = true;
    }
}

ExitStatus ChildProcess::wait() {
    ExitStatus status;
    if (m_pid <= 0) return status;
    int raw = 0;
    while (waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
    m_out = m_err = -1;
    m_pid = -1;
    m_running = false;
    status.exited = WIFEXITED(raw);
    status.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 0;
    status.signaled = WIFSIGNALED(raw);
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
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
    return 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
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
        if (access(candidate.c_str(), X_OK) == 0 && fileExists(candidate)) return candidate;
    }
    return std::string();
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return path;
    return std::string(buffer) + "/" + path;
}

#endif

ChildProcess::Read ChildProcess::readLine(std::string* line, double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        const size_t lf = m_stdout.find('\n');
        if (lf != std::string::npos) {
            *line = m_stdout.substr(0, lf);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            m_stdout.erase(0, lf + 1);
            return Line;
        }
        if (!m_outOpen) {
            if (!m_stdout.empty()) {
                *line = m_stdout;
                m_stdout.clear();
                return Line;
            }
            // Let the rest of standard error arrive.
            if (m_errOpen) pump(0.2);
            return End;
        }
        const double left = deadline - now();
        if (left <= 0 || !pump(left)) return Timeout;
    }
}

}  // namespace sehost::tool
