#pragma once
// What the rank capture shares with the rest of the program: the lock a
// capture holds while it runs, and the game-launch window during which no
// capture starts (the game takes the Steam client library over as it starts).
#include <chrono>
#include <mutex>
#include <optional>

#include "core/clock.hpp"

namespace qivo::game {

// Held by a rank capture for as long as it runs.
std::mutex& gc_capture_lock();

// Tries to take the capture lock every 50 ms until it gets it (and lets it
// go at once) or `timeout` has passed. True when the lock was free.
bool wait_gc_capture_idle(Clock& clock, std::chrono::milliseconds timeout);

// An optional end time on the monotonic clock, under a lock of its own.
class LaunchWindow {
public:
    // Opens (or moves) the window to end at `end`.
    void open_until(Clock::Instant end);
    // True while `now` is before the end; once the end has passed the window
    // is cleared and this gives false. False when no window is set.
    bool is_open(Clock::Instant now);

private:
    std::mutex mu_;
    std::optional<Clock::Instant> end_;
};

// The process-wide game-launch window.
LaunchWindow& cs2_launch_window();
// Whether the game-launch window is open at `clock`'s now.
bool cs2_launch_window_open(const Clock& clock = Clock::system());

}  // namespace qivo::game
