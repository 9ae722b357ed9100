#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sehost::tool {

namespace {

// Temporary files still open, so that an interrupt removes them (unlink is async-signal-safe).
constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;
char g_pending[kSlots][kPathMax];
volatile sig_atomic_t g_used[kSlots];

extern "C" void removePendingAndExit(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) {
#if defined(_WIN32)
            _unlink(g_pending[i]);
#else
            unlink(g_pending[i]);
#endif
        }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int registerPending(const std::string& path) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        std::signal(SIGINT, removePendingAndExit);
        std::signal(SIGTERM, removePendingAndExit);
    }
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!g_used[i]) {
            std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return i;
        }
    return -1;
}

void unregisterPending(int slot) {
    if (slot >= 0) g_used[slot] = 0;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string reason() { return std::strerror(errno); }

}  // namespace

bool OutputFile::checkTarget(const std::string& target, bool force, std::string* error) {
    if (target.empty()) {
        *error = "no output file given";
        return false;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + target + ": it is a directory";
            return false;
        }
        if (!force) {
            *error = target + " exists (use --force to overwrite it)";
            return false;
        }
    }
    const std::string dir = directoryOf(target);
    if (stat(dir.c_str(), &st) != 0) {
        *error = "cannot write " + target + ": folder " + dir + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "cannot write " + target + ": " + dir + " is not a folder";
        return false;
    }
    return true;
}

bool OutputFile::open(const std::string& target, bool force, std::string* error) {
    discard();
    if (!checkTarget(target, force, error)) return false;
    m_target = target;
    m_force = force;
    const std::string dir = directoryOf(target);
    std::string base = target.substr(target.find_last_of("/\\") == std::string::npos ? 0 : target.find_last_of("/\\") + 1);
#if defined(_WIN32)
    static unsigned counter = 0;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_temp = dir + "\\." + base + ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(counter++);
        fd = _open(m_temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = "cannot write " + target + ": " + reason();
        m_temp.clear();
        return false;
    }
    m_file = _fdopen(fd, "wb");
#else
    std::string pattern = dir + "/." + base + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *error = "cannot write " + target + ": " + reason();
        return false;
    }
    m_temp = buffer.data();
    // mkstemp creates the file private; give it the permissions a new file normally gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    m_file = fdopen(fd, "wb");
#endif
    if (m_file == nullptr) {
        *error = "cannot write " + target + ": " + reason();
        discard();
        return false;
    }
    m_slot = registerPending(m_temp);
    return true;
}

int OutputFile::descriptor() const {
#if defined(_WIN32)
    return m_file ? _fileno(m_file) : -1;
#else
    return m_file ? fileno(m_file) : -1;
#endif
}

bool OutputFile::commit(std::string* error) {
    if (m_temp.empty()) {
        *error = "cannot write " + m_target + ": nothing was opened";
        return false;
    }
    if (m_file) {
        const bool flushed = std::fflush(m_file) == 0;
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    }
#if defined(_WIN32)
    if (!MoveFileExA(m_temp.c_str(), m_target.c_str(), m_force ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD code = GetLastError();
        *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                     ? m_target + " exists (use --force to overwrite it)"
                     : "cannot write " + m_target + " (Windows error " + std::to_string(code) + ")";
        discard();
        return false;
    }
#else
    if (m_force) {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    } else if (link(m_temp.c_str(), m_target.c_str()) == 0) {
        // link never replaces a file that appeared meanwhile.
        unlink(m_temp.c_str());
    } else if (errno == EEXIST) {
        *error = m_target + " exists (use --force to overwrite it)";
        discard();
        return false;
    } else {
        // A file system without hard links: rename after a last check.
        struct stat st;
        if (stat(m_target.c_str(), &st) == 0) {
            *error = m_target + " exists (use --force to overwrite it)";
            discard();
            return false;
        }
        if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    }
#endif
    unregisterPending(m_slot);
    m_slot = -1;
    m_temp.clear();
    return true;
}

void OutputFile::discard() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        std::remove(m_temp.c_str());
        m_temp.clear();
    }
    unregisterPending(m_slot);
    m_slot = -1;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::writeText(const std::string& target, const std::string& text, bool force, std::string* error) {
    OutputFile out;
    if (!out.open(target, force, error)) return false;
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) {
        *error = "cannot write " + target + ": " + reason();
        return false;
    }
    return out.commit(error);
}

}  // namespace sehost::tool
