// Child processes on Windows: CreateProcess with pipes, PeekNamedPipe, TerminateProcess.
#include "common/Process.h"

#include <cstring>

#include <windows.h>

#include "Text.h"

namespace sehost::tool {

namespace {
// Quoting by the rules the C runtime uses to split a command line back into argv.
std::string quoteArgument(const std::string& arg) {
    // Backslashes alone need no quoting, as they are special just before a quote. An empty
    // argument does need it, or it would vanish from the command line.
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
            // Doubles the backslashes and adds one for the quote itself: one backslash before a
            // quote turns into three.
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

// Changes the environment of our own process, which the child then receives because CreateProcessA
// is given no environment block. It must therefore run before the child is created, and the values
// remain set for later children.
void setEnvironment(const Environment& extra) {
    for (const auto& [name, value] : extra) SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void (*g_onException)(unsigned long, const void*) = nullptr;

// A crash in plug-in code ends the process with its exception code (no dialog, no debugger).
LONG WINAPI endOnException(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    // Called while the process still exists, so the callback can report the crash before it ends.
    if (g_onException) g_onException(code, info->ExceptionRecord->ExceptionAddress);
    // The exception code becomes the exit code, which is how describe() in the parent recognises a
    // crash.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

std::string ExitStatus::describe() const {
    // Comes before the code is looked at, since kill() makes the child exit with 1, which would
    // read as an ordinary failure.
    if (timedOut) return "killed after its time limit (a hang?)";
    (void)signal;
    // wait stores the code as an int, so 0xC0000005 arrives as -1073741819; the cast restores it
    // for the comparison.
    const unsigned u = static_cast<unsigned>(code);
    if (u >= 0xC0000000u) return exceptionText(u);
    if (code == 3) return "aborted (exit code 3, a failed assertion?)";
    return format("exited with code %d", code);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& extra, std::string* error, const ChildStreams& streams) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (streams.capture) {
        if (!CreatePipe(&outRead, &outWrite, &sa, 0) || !CreatePipe(&errRead, &errWrite, &sa, 0)) {
            *error = "cannot create a pipe";
            return false;
        }
        // Both ends were created inheritable; the read ends are ours alone, so the child must not
        // get them.
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        // With STARTF_USESTDHANDLES all three handles are taken from si, so our own input is
        // passed on explicitly.
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = outWrite;
        si.hStdError = errWrite;
    }
    PROCESS_INFORMATION pi;
    std::string line = commandLine(argv);
    // CreateProcessA may write to the command line, so it gets a modifiable copy with its
    // terminating null.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    setEnvironment(extra);
    const BOOL ok = CreateProcessA(argv[0].c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // While we hold a write end, the pipe does not break when the child exits and pump would never
    // see the end.
    if (outWrite) CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (!ok) {
        *error = "cannot start " + argv[0] + format(" (Windows error %lu)", GetLastError());
        if (outRead) CloseHandle(outRead);
        if (errRead) CloseHandle(errRead);
        return false;
    }
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_outRead = outRead;
    m_errRead = errRead;
    // Without capture there are no pipes, and readLine reports End at once.
    m_outOpen = m_errOpen = streams.capture;
    m_running = true;
    return true;
}

// Anonymous pipes offer no wait with a time limit, so both are polled every 5 ms. Data on either
// stream ends the call, unlike on POSIX; readLine then simply looks for a line again with the time
// it has left.
bool ChildProcess::pump(double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        bool got = false;
        for (int k = 0; k < 2; ++k) {
            bool& open = k == 0 ? m_outOpen : m_errOpen;
            HANDLE h = static_cast<HANDLE>(k == 0 ? m_outRead : m_errRead);
            if (!open) continue;
            DWORD available = 0;
            // Fails once the child's end is closed and the pipe is drained, which marks the stream
            // as ended.
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
                open = false;
                continue;
            }
            if (available == 0) continue;
            char chunk[4096];
            DWORD n = 0;
            // Asks for no more than is already there, so ReadFile does not block. With 10000 bytes
            // waiting, one pass takes 4096 and later passes take the rest.
            if (!ReadFile(h, chunk, available < sizeof chunk ? available : sizeof chunk, &n, nullptr) || n == 0) {
                open = false;
                continue;
            }
            (k == 0 ? m_stdout : m_stderr).append(chunk, n);
            if (k == 1) keepErrorTail();
            got = true;
        }
        if (got || !m_outOpen) return true;
        // Checked after a pass over the pipes, so output already waiting is delivered even when
        // the limit is zero.
        if (monotonicSeconds() >= deadline) return false;
        Sleep(5);
    }
}

long ChildProcess::pid() const { return m_process ? static_cast<long>(GetProcessId(static_cast<HANDLE>(m_process))) : -1; }

void ChildProcess::kill() {
    if (m_running && m_process) {
        TerminateProcess(static_cast<HANDLE>(m_process), 1);
        m_killed = true;
    }
}

ExitStatus ChildProcess::wait() {
    ExitStatus status;
    if (!m_process) return status;
    // TerminateProcess only starts the ending, so a killed child is waited for here as well.
    WaitForSingleObject(static_cast<HANDLE>(m_process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(m_process), &code);
    CloseHandle(static_cast<HANDLE>(m_process));
    // Clearing the handle makes a second wait return the default status and pid() return -1.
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
    // Does nothing once wait has run; otherwise the child is ended first, so the endless wait that
    // follows can finish.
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
    // A crash code comes back as a negative number, as in ExitStatus.
    return static_cast<int>(code);
}

void endCrashesQuietly(void (*onException)(unsigned long code, const void* address)) {
    // Stored before the filter is installed, so that a crash right afterwards already finds it.
    g_onException = onException;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnException);
}

std::string selfExecutable() {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, n);
}

std::string findOnPath(const std::string& name) {
    char buffer[MAX_PATH * 4];
    const DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", sizeof buffer, buffer, nullptr);
    // When the buffer is too small the result is the size needed, not a length, so it counts as
    // not found.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string absolutePath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

}  // namespace sehost::tool
