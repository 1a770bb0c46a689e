#include "watchdog.hpp"

#include <atomic>
#include <cstdint>

#include "os.hpp"
#include "timer.hpp"

namespace framegate {

struct Watchdog::State {
    std::atomic<std::uint8_t> stop{0};
    std::atomic<std::uint8_t> alive{1};
    std::unique_ptr<os::Thread> thread;

    // The thread tests the stop flag before each sleep, so a sleeping thread
    // still calls its function once more before it ends.
    ~State() {
        stop.exchange(1);
        if (thread) thread->join();
    }
};

Watchdog Watchdog::createHeartbeat(float interval, std::function<void()> beat) {
    auto state = std::make_shared<State>();
    State* flags = state.get();
    state->thread = os::startThread([flags, interval, beat = std::move(beat)] {
        while (!flags->stop.load()) {
            Timer::sleep(interval);
            beat();
        }
    });
    if (!state->thread) return Watchdog();
    return Watchdog(std::move(state));
}

Watchdog Watchdog::createMonitor(float interval, float timeout, std::function<unsigned()> read) {
    auto state = std::make_shared<State>();
    State* flags = state.get();
    state->thread = os::startThread([flags, interval, timeout, read = std::move(read)] {
        unsigned previous = read();
        Timer since_change;
        while (!flags->stop.load()) {
            Timer::sleep(interval);
            const unsigned value = read();
            if (value != previous) {
                previous = value;
                flags->alive.exchange(1);
                since_change.reset();
            }
            if (since_change.elapsed() > timeout) flags->alive.exchange(0);
        }
    });
    if (!state->thread) return Watchdog();
    return Watchdog(std::move(state));
}

bool Watchdog::alive() const { return state_ && state_->alive.load() != 0; }

}  // namespace framegate
