#pragma once
// Delayed work on the injectable clock: one thread waits for the earliest
// deadline and runs due callbacks in deadline order.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/clock.hpp"

namespace qivo {

class TimerQueue {
public:
    using TimerId = std::uint64_t;

    explicit TimerQueue(Clock& clock = Clock::system());
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Runs `fn` once `delay` has passed on the clock.
    TimerId after(Clock::Duration delay, std::function<void()> fn);
    // Cancels a timer that has not fired; returns whether it was pending.
    bool cancel(TimerId id);
    std::size_t pending() const;
    void shutdown();

private:
    void loop(std::stop_token stop);

    Clock& clock_;
    mutable std::mutex mu_;
    // Ordered by (deadline, id) so that equal deadlines fire in order.
    std::map<std::pair<Clock::Instant, TimerId>, std::function<void()>> timers_;
    std::map<TimerId, Clock::Instant> index_;
    TimerId next_id_ = 1;
    std::stop_source wake_;  // replaced whenever the earliest deadline changes
    std::jthread thread_;
};

}  // namespace qivo
