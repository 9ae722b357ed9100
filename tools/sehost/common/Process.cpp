// What child processes do the same on every platform: reading lines under a time limit, the
// words for a crash, and a few file and clock helpers. ProcessPosix.cpp and ProcessWindows.cpp
// start, read, end and wait for them.
#include "common/Process.h"

#include <chrono>

#include <sys/stat.h>

#include "Text.h"

namespace sehost::tool {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string exceptionText(unsigned code) {
    const char* name = code == 0xC0000005u   ? "access violation"
                       : code == 0xC00000FDu ? "stack overflow"
                       : code == 0xC0000094u ? "integer division by zero"
                       : code == 0xC000001Du ? "illegal instruction"
                       : code == 0xC0000409u ? "stack buffer overrun"
                                             : "exception";
    return format("crashed (exception 0x%08X, %s)", code, name);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void ChildProcess::keepErrorTail() {
    constexpr size_t kKept = 16384;
    if (m_stderr.size() > kKept) m_stderr.erase(0, m_stderr.size() - kKept);
}

ChildProcess::Read ChildProcess::readLine(std::string* line, double seconds) {
    const double deadline = monotonicSeconds() + seconds;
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
        const double left = deadline - monotonicSeconds();
        if (left <= 0 || !pump(left)) return Timeout;
    }
}

}  // namespace sehost::tool
