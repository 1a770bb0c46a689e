/*
 * Reads a clock as whole Unix seconds and subtracts two such times without signed overflow.
 */
#include "stats/unix_time.hpp"

#include <chrono>
#include <limits>

namespace qivo::stats {

std::int64_t unix_now_secs(const Clock& clock) {
    const auto since_epoch = clock.wall_now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs > 0 ? static_cast<std::int64_t>(secs) : 0;
}

std::int64_t secs_since(std::int64_t then, std::int64_t now) {
    std::int64_t out;
    // Overflow needs opposite signs, so the sign of then tells which end was passed: 0 minus the
    // smallest value gives the maximum.
    if (__builtin_sub_overflow(now, then, &out))
        return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace qivo::stats
