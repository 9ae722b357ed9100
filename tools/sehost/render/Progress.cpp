/*
 * Draws a one-line text bar on standard error, redrawn in place with carriage returns from the
 * share done. Updates stay silent until the work looks long enough for a bar, and finish wipes the
 * line, after which further calls to it do nothing.
 */
#include "render/Progress.h"

#include <cstdio>

#include <unistd.h>

#include "common/Process.h"

namespace sehost::tool {

Progress::Progress(bool allowed) : m_allowed(allowed && isatty(2)), m_start(monotonicSeconds()) {}

void Progress::update(double done, double total) {
    if (!m_allowed || total <= 0) return;
    const double t = monotonicSeconds();
    const double elapsed = t - m_start;
    if (!m_shown) {
        // Only for work that will take more than about a second in all.
        if (elapsed < 0.3 || done <= 0 || elapsed * total / done < 1.0) return;
        // With 10 of 100 done after 0.4 s the estimate is 0.4 * 100 / 10 = 4 s, so the bar
        // appears.
        m_shown = true;
    }
    if (t - m_lastDraw < 0.1 && done < total) return;
    m_lastDraw = t;
    const int width = 40;
    const double fraction = done / total > 1.0 ? 1.0 : done / total;
    const int filled = static_cast<int>(fraction * width);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    const double left = done > 0 ? elapsed * (total - done) / done : 0.0;
    std::fprintf(stderr, "\r[%s] %3d%%  %.0f s left ", bar, static_cast<int>(fraction * 100.0), left);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!m_shown) return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    m_shown = false;
}

}  // namespace sehost::tool
