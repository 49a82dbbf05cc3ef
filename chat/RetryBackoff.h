#pragma once

#include <algorithm>
#include <chrono>

namespace chat {

// How long to wait before polling again after meeting a writer's lock. A writer holds the log for
// one append, so the first retry comes after a millisecond; a lock held longer (a slow network
// folder, a stalled copy) is retried ever less often, never less often than the poll's own tick.
class RetryBackoff {
public:
    std::chrono::milliseconds next()
    {
        const std::chrono::milliseconds wait = std::min(First * (1 << m_step), Longest);
        m_step = std::min(m_step + 1, MaxStep);
        return wait;
    }
    void reset() { m_step = 0; }

    static constexpr std::chrono::milliseconds First{1};
    static constexpr std::chrono::milliseconds Longest{128};

private:
    static constexpr int MaxStep = 7; // 1, 2, 4, ... 128 ms
    int m_step = 0;
};

} // namespace chat
