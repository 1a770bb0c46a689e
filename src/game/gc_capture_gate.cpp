/*
 * Holds two process-wide objects, a mutex and an optional deadline, each created on first use.
 */
#include "game/gc_capture_gate.hpp"

#include <algorithm>

namespace qivo::game {

std::mutex& gc_capture_lock() {
    static std::mutex lock;
    return lock;
}

bool wait_gc_capture_idle(Clock& clock, std::chrono::milliseconds timeout) {
    constexpr auto kPoll = std::chrono::milliseconds{50};
    const Clock::Instant deadline = clock.now() + timeout;
    for (;;) {
        // Success says only that the lock was free at this instant; another thread may take it
        // right after. The calling thread must not hold it already.
        if (gc_capture_lock().try_lock()) {
            gc_capture_lock().unlock();
            return true;
        }
        const Clock::Instant now = clock.now();
        if (now >= deadline) return false;
        // A timeout of 120 ms tries at about 0, 50, 100 and 120 ms; a zero timeout still tries
        // once.
        clock.sleep_until(std::min(now + kPoll, deadline), {});
    }
}

void LaunchWindow::open_until(Clock::Instant end) {
    std::lock_guard lock(mu_);
    end_ = end;
}

bool LaunchWindow::is_open(Clock::Instant now) {
    std::lock_guard lock(mu_);
    if (!end_) return false;
    if (now < *end_) return true;
    end_.reset();
    return false;
}

LaunchWindow& cs2_launch_window() {
    static LaunchWindow window;
    return window;
}

bool cs2_launch_window_open(const Clock& clock) { return cs2_launch_window().is_open(clock.now()); }

}  // namespace qivo::game
