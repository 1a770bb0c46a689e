/*
 * Keeps timers in a map sorted by deadline and runs them on one thread of its own. after() and
 * cancel() edit that map and its id index under the mutex; loop() takes the first due entry out,
 * then runs it with the mutex free. `wake_` ends a wait early: a new earliest timer or a stop
 * requests it, and loop() puts a fresh source in place on its next turn.
 */
#include "core/timer_queue.hpp"

#include <condition_variable>

#include "core/panic.hpp"

namespace qivo {

TimerQueue::TimerQueue(Clock& clock) : clock_(clock) {
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

TimerQueue::~TimerQueue() { shutdown(); }

void TimerQueue::shutdown() {
    if (!thread_.joinable()) return;
    // Has to come before `mu_` is taken: the request can run loop()'s on_stop callback on this
    // thread, and that locks `mu_` itself.
    thread_.request_stop();
    {
        std::lock_guard lock(mu_);
        wake_.request_stop();
    }
    thread_.join();
}

TimerQueue::TimerId TimerQueue::after(Clock::Duration delay, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    TimerId id = next_id_++;
    auto deadline = clock_.now() + delay;
    bool earliest = timers_.empty() || deadline < timers_.begin()->first.first;
    timers_.emplace(std::make_pair(deadline, id), std::move(fn));
    index_.emplace(id, deadline);
    if (earliest) wake_.request_stop();
    return id;
}

bool TimerQueue::cancel(TimerId id) {
    std::lock_guard lock(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return false;
    // Cancelling the earliest timer does not wake loop(), which sleeps on to the old deadline and
    // then looks at the map again.
    timers_.erase(std::make_pair(it->second, id));
    index_.erase(it);
    return true;
}

std::size_t TimerQueue::pending() const {
    std::lock_guard lock(mu_);
    return timers_.size();
}

void TimerQueue::loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::function<void()> due;
        Clock::Instant deadline{};
        bool have_deadline = false;
        std::stop_token wake;
        {
            std::lock_guard lock(mu_);
            if (wake_.stop_requested()) wake_ = std::stop_source{};
            // Taken under the same lock as the look at the map, so a timer that becomes the
            // earliest before the wait begins leaves this token already stopped.
            wake = wake_.get_token();
            if (!timers_.empty()) {
                auto it = timers_.begin();
                if (it->first.first <= clock_.now()) {
                    due = std::move(it->second);
                    // The entry leaves both maps before it runs, so from here on cancel() returns
                    // false for it.
                    index_.erase(it->first.second);
                    timers_.erase(it);
                } else {
                    deadline = it->first.first;
                    have_deadline = true;
                }
            }
        }
        if (due) {
            run_guarded("timer", due);
            continue;
        }
        // Either the earliest deadline or a wake-up (new earlier timer, stop).
        std::stop_callback on_stop(stop, [this] {
            std::lock_guard lock(mu_);
            wake_.request_stop();
        });
        if (have_deadline) {
            clock_.sleep_until(deadline, wake);
        } else {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lk(m);
            cv.wait(lk, wake, [] { return false; });
        }
    }
}

}  // namespace qivo
