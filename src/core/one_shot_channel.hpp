#pragma once
// A one-shot channel: one value crosses from a sender to one waiting
// receiver. The receiver blocks with a time-out, or registers a wake-up
// (`on_ready`) and waits without a thread of its own; dropping the sender
// without a value closes the channel, which wakes the waiter; a send to a
// receiver that is gone is harmless.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/clock.hpp"

namespace qivo {

template <class T>
class OneShot {
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<T> value;
        bool closed = false;  // the sender is gone
        std::stop_source ended;  // requested once `closed` is set, for waits on a Clock
        std::function<void()> waker;  // run once when `closed` is set

        // With the lock held: closes the channel and hands back the wake-up
        // to run once the lock is released.
        std::function<void()> close_locked() {
            closed = true;
            return std::exchange(waker, nullptr);
        }
        void woken(std::function<void()> wake) {
            cv.notify_all();
            ended.request_stop();
            if (wake) wake();
        }
    };

public:
    // What a wait gives.
    enum class Outcome { value, closed, timed_out };

    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                close();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        // Delivers the value and ends this sender; false when it had ended.
        bool send(T value) {
            if (!state_) return false;
            std::function<void()> wake;
            {
                std::lock_guard lock(state_->mu);
                state_->value = std::move(value);
                wake = state_->close_locked();
            }
            std::exchange(state_, nullptr)->woken(std::move(wake));
            return true;
        }

    private:
        void close() {
            if (!state_) return;
            std::function<void()> wake;
            {
                std::lock_guard lock(state_->mu);
                wake = state_->close_locked();
            }
            std::exchange(state_, nullptr)->woken(std::move(wake));
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        // Waits until the value arrives, the sender is gone or `timeout` has
        // passed. A value is taken once.
        template <class Rep, class Period>
        Outcome wait(std::chrono::duration<Rep, Period> timeout, std::optional<T>& out) {
            if (!state_) return Outcome::closed;
            std::unique_lock lock(state_->mu);
            if (!state_->cv.wait_for(lock, timeout, [&] { return state_->closed; })) return Outcome::timed_out;
            if (!state_->value) return Outcome::closed;
            out = std::move(state_->value);
            state_->value.reset();
            return Outcome::value;
        }
        // The same, waiting on `clock` until `deadline` (a ManualClock's time
        // moves only when a test advances it).
        Outcome wait_until(Clock& clock, Clock::Instant deadline, std::optional<T>& out) {
            if (!state_) return Outcome::closed;
            for (;;) {
                {
                    std::lock_guard lock(state_->mu);
                    if (state_->closed) {
                        if (!state_->value) return Outcome::closed;
                        out = std::move(state_->value);
                        state_->value.reset();
                        return Outcome::value;
                    }
                }
                if (clock.now() >= deadline) return Outcome::timed_out;
                clock.sleep_until(deadline, state_->ended.get_token());
            }
        }
        // The same without waiting.
        Outcome try_take(std::optional<T>& out) { return wait(std::chrono::milliseconds(0), out); }

        // Runs `wake` once, on the sending (or closing) thread outside the
        // channel's lock, or at once on this one when the value or the close
        // is already there; the value is then read with try_take. Replaces a
        // wake-up registered earlier and not yet run. `wake` should only hand
        // the reading over to the receiver's own executor.
        void on_ready(std::function<void()> wake) {
            if (state_) {
                std::lock_guard lock(state_->mu);
                if (!state_->closed) {
                    state_->waker = std::move(wake);
                    return;
                }
            }
            wake();
        }

    private:
        std::shared_ptr<State> state_;
    };

    // A connected sender and receiver.
    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace qivo
