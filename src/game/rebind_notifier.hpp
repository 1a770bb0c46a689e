#pragma once
// A one-permit wake-up: a notification given while nobody waits stays
// pending (at most one) and ends the next wait at once.
#include <functional>
#include <mutex>

namespace qivo::game {

class RebindNotifier {
public:
    void notify() {
        std::function<void()> waiter;
        {
            std::lock_guard lock(mu_);
            if (waiter_) {
                waiter.swap(waiter_);
            } else {
                permit_ = true;
            }
        }
        if (waiter) waiter();
    }

    // Calls `on_notify` once, when a notification is (or already was) given.
    // Only one waiter at a time.
    void wait_async(std::function<void()> on_notify) {
        {
            std::lock_guard lock(mu_);
            if (!permit_) {
                waiter_ = std::move(on_notify);
                return;
            }
            permit_ = false;
        }
        on_notify();
    }

    void cancel_wait() {
        std::lock_guard lock(mu_);
        waiter_ = nullptr;
    }

    bool pending() const {
        std::lock_guard lock(mu_);
        return permit_;
    }

private:
    mutable std::mutex mu_;
    bool permit_ = false;
    std::function<void()> waiter_;
};

}  // namespace qivo::game
