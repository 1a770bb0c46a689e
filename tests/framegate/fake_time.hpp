#pragma once
// A time source for the library's tests: its counter moves only when a
// sleep is taken, by the sleep's length. Installed for the whole process
// while the object lives.
//
// Instant: sleeps of the installing thread return at once; other threads
// (the frame buffer's watchdogs) sleep for real.
// Stepped: every sleep waits for step(), which lets one sleep finish and
// returns once that thread is asleep again (its work between two sleeps
// done); release() lets every sleep go for good.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "os.hpp"

namespace framegate::testing {

class FakeTime final : public os::TimeSource {
public:
    enum class Mode { Instant, Stepped };
    static constexpr std::int64_t kFrequency = 10'000'000;

    explicit FakeTime(Mode mode) : mode_(mode), owner_(std::this_thread::get_id()) { os::installTimeSource(this); }
    ~FakeTime() override {
        release();
        os::installTimeSource(nullptr);
    }

    std::int64_t counter() const override {
        std::lock_guard lock(mu_);
        return now_;
    }
    std::int64_t frequency() const override { return kFrequency; }

    void sleepMs(std::uint32_t ms) const override {
        std::unique_lock lock(mu_);
        if (mode_ == Mode::Instant) {
            if (std::this_thread::get_id() != owner_) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return;
            }
            slept_.push_back(ms);
            now_ += std::int64_t{ms} * (kFrequency / 1000);
            return;
        }
        ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return grants_ > 0 || released_; });
        if (released_) return;
        --grants_;
        now_ += std::int64_t{ms} * (kFrequency / 1000);
    }

    // Stepped: lets one sleeping thread go and waits until it sleeps again
    // (false when that did not happen within 10 s).
    bool step() {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ > consumed_; })) return false;
        const std::uint64_t seen = entered_;
        ++grants_;
        ++consumed_;
        cv_.notify_all();
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ > seen || released_; });
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }
    // Instant: the sleeps of the installing thread, in milliseconds.
    std::vector<std::uint32_t> slept() const {
        std::lock_guard lock(mu_);
        return slept_;
    }
    void clearSlept() {
        std::lock_guard lock(mu_);
        slept_.clear();
    }
    // Moves the counter by `ms` milliseconds, as time passing outside a sleep.
    void pass(std::int64_t ms) {
        std::lock_guard lock(mu_);
        now_ += ms * (kFrequency / 1000);
    }
    double seconds() const { return static_cast<double>(counter()) / kFrequency; }

private:
    const Mode mode_;
    const std::thread::id owner_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    mutable std::int64_t now_ = 0;
    mutable std::vector<std::uint32_t> slept_;
    mutable std::uint64_t entered_ = 0;
    mutable std::uint64_t grants_ = 0;
    std::uint64_t consumed_ = 0;
    bool released_ = false;
};

}  // namespace framegate::testing
