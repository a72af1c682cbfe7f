// SPDX-License-Identifier: Apache-2.0
#pragma once
// When a replayed record is due: the capture's own time intervals, scaled by
// the speed, measured from the moment the replay (re)started.

#include <chrono>
#include <cstdint>

namespace kestrine {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pacer(double speed = 1.0) : m_speed(speed) {}

    // The first record after this call is due at `now`.
    void Restart(Clock::time_point now) {
        m_origin = now;
        m_started = false;
    }
    // Times before the first record's (a capture whose clock stepped back) are due at once.
    Clock::time_point DueAt(uint64_t captureUs) {
        if (!m_started) {
            m_started = true;
            m_firstUs = captureUs;
        }
        if (captureUs <= m_firstUs) return m_origin;
        const double scaled = double(captureUs - m_firstUs) / m_speed;
        // Beyond about a century the wait is unbounded for all purposes; this also
        // keeps the conversion below clear of overflow.
        const double capped = scaled < 3.0e15 ? scaled : 3.0e15;
        return m_origin + std::chrono::microseconds(int64_t(capped));
    }

private:
    double m_speed;
    Clock::time_point m_origin{};
    uint64_t m_firstUs = 0;
    bool m_started = false;
};

}  // namespace kestrine
