#pragma once
// One background thread that either beats a heartbeat (calls a function at a
// fixed interval) or watches one (calls a function at a fixed interval and
// declares the other side dead when its value stops changing). Copies share
// the thread; the last copy to go stops it and waits for it.
#include <functional>
#include <memory>

namespace framegate {

class Watchdog {
public:
    // Holds nothing: not alive.
    Watchdog() = default;

    // Calls `beat` every `interval` seconds. An empty Watchdog when the
    // system refuses the thread.
    static Watchdog createHeartbeat(float interval, std::function<void()> beat);
    // Calls `read` every `interval` seconds; alive from the start and after
    // every change of the value, dead once `timeout` seconds pass without
    // one. An empty Watchdog when the system refuses the thread.
    static Watchdog createMonitor(float interval, float timeout, std::function<unsigned()> read);

    // The alive flag (always true for a heartbeat); false when empty.
    bool alive() const;
    // Whether a thread is held.
    explicit operator bool() const { return state_ != nullptr; }
    // Lets go of this copy's share (the last share stops the thread).
    void reset() { state_.reset(); }

private:
    struct State;
    explicit Watchdog(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace framegate
