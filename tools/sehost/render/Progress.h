// A progress bar on standard error, shown only on a terminal and only when the work takes more
// than a moment.
#pragma once

#include <string>

namespace sehost::tool {

class Progress {
public:
    explicit Progress(bool allowed);
    ~Progress() { finish(); }
    void update(double done, double total);
    void finish();

private:
    bool m_allowed;
    bool m_shown = false;
    double m_start;
    double m_lastDraw = 0.0;
};

}  // namespace sehost::tool
