#pragma once
// The count of entries a bounded queue gave up, with at most one diagnostic
// line a minute: the queue notes each drop under its own lock and logs the
// count returned (when one is) after it released the lock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/clock.hpp"

namespace qivo {

class DropLog {
public:
    explicit DropLog(const Clock& clock) : clock_(clock) {}

    // Counts one drop; the count so far when a line is due now.
    std::optional<std::uint64_t> note() {
        ++dropped_;
        const auto now = clock_.now();
        if (last_log_ && now - *last_log_ < std::chrono::minutes{1}) return std::nullopt;
        last_log_ = now;
        return dropped_;
    }
    std::uint64_t dropped() const { return dropped_; }

private:
    const Clock& clock_;
    std::uint64_t dropped_ = 0;
    std::optional<Clock::Instant> last_log_;
};

}  // namespace qivo
