#include "Signals.h"

#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace sehost::tool::signals {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathMax = 4096;
char g_paths[kSlots][kPathMax];
volatile sig_atomic_t g_used[kSlots];
volatile sig_atomic_t g_child = 0;

extern "C" void onFatalSignal(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i]) {
#if defined(_WIN32)
            _unlink(g_paths[i]);
#else
            unlink(g_paths[i]);
#endif
        }
#if !defined(_WIN32)
    // The child cleans up after itself on these; a broken pipe of ours is no reason for it to stop
    // half way through a file, so it is told to end as on SIGTERM.
    if (g_child > 0) kill(static_cast<pid_t>(g_child), signal == SIGPIPE ? SIGTERM : signal);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGINT, SIGTERM
#if !defined(_WIN32)
                  , SIGHUP, SIGPIPE
#endif
         }) {
#if defined(_WIN32)
        std::signal(s, onFatalSignal);
#else
        // Keep a signal the caller chose to ignore (nohup, a shell's background job) ignored.
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
#endif
    }
}

int holdTemporary(const std::string& path) {
    install();
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!g_used[i]) {
            std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return i;
        }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_used[slot] = 0;
}

void setChild(long pid) {
    install();
    g_child = static_cast<sig_atomic_t>(pid);
}

}  // namespace sehost::tool::signals
