// The countdown a settled module runs before it asks the host to sleep.
//
// A module whose output has become constant restarts it at one block size, moves it by the sample
// count of every block call while the output stays constant, and once it has run out sends
// HC_SLEEP on that call and on every later one, until a status change restarts it. The count
// stops at Floor instead of overflowing, however long a host goes on calling; Floor is at most 0,
// so a countdown that has run out stays run out. Each module keeps its own floor.
#pragma once

#include <cstdint>

#include "SEModule_base.h"

template <int32_t Floor>
class SESleepCountdown {
    static_assert(Floor <= 0, "a countdown that has run out must stay run out");

public:
    explicit SESleepCountdown(int32_t samples = 0) : m_samples(samples) {}

    // module -> framework, open, events, block, real-time: samples to write before the first
    // HC_SLEEP.
    void restart(int32_t samples) { m_samples = samples; }

    // module -> framework, block, real-time: moves the count by a call's sample count (a count of
    // 0 or less moves nothing), then asks the host to sleep through module once it is 0 or below.
    void countDown(SEModule_base& module, int32_t count) {
        if (count > 0) {
            const int64_t left = static_cast<int64_t>(m_samples) - count;
            m_samples = left < Floor ? Floor : static_cast<int32_t>(left);
        }
        if (m_samples <= 0) module.hostCall(HC_SLEEP);
    }

    int32_t samples() const { return m_samples; }

private:
    int32_t m_samples;
};
