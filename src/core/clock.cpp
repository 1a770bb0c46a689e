#include "core/clock.hpp"

#include <limits>

namespace qivo {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

bool SystemClock::sleep_until(Instant deadline, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // wait_until with a stop token returns the predicate: false on time-out.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

ManualClock::ManualClock(WallTime wall_start) : base_(std::chrono::steady_clock::time_point{}), wall_base_(wall_start) {}

Clock::Instant ManualClock::now() const {
    std::lock_guard lock(mu_);
    return base_ + offset_;
}

Clock::WallTime ManualClock::wall_now() const {
    std::lock_guard lock(mu_);
    return wall_base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

bool ManualClock::sleep_until(Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mu_);
    auto slot = deadlines_.insert(deadline);
    sleepers_cv_.notify_all();
    bool reached = cv_.wait(lock, stop, [&] { return base_ + offset_ >= deadline; });
    deadlines_.erase(slot);
    return reached && !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
    {
        std::lock_guard lock(mu_);
        offset_ += d;
    }
    cv_.notify_all();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return sleepers_cv_.wait_for(lock, timeout, [&] {
        auto now = base_ + offset_;
        return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(now), deadlines_.end())) >= n;
    });
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(base_ + offset_), deadlines_.end()));
}

std::int64_t unix_now_secs(const Clock& clock) {
    const auto since_epoch = clock.wall_now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs > 0 ? static_cast<std::int64_t>(secs) : 0;
}

std::int64_t secs_since(std::int64_t then, std::int64_t now) {
    std::int64_t out;
    if (__builtin_sub_overflow(now, then, &out))
        return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace qivo
