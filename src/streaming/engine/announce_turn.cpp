/*
 * Grants a periodic announcement its turn by comparing the time with a shared stamp under one
 * lock, so two callers cannot both take the same turn.
 */
#include "streaming/engine/announce_turn.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace qivo::streaming::engine {

bool take_announce_turn(Guarded<std::optional<TimePoint>>& last, TimePoint now, std::uint32_t interval_minutes) {
    std::lock_guard lock(last.mu);
    if (!last.value) {
        last.value = now;
        return false;
    }
    const auto interval = std::chrono::minutes(std::max<std::uint32_t>(interval_minutes, 1));
    // With an interval of 0, taken as 1 minute, 59.9 s is refused and 60 s granted; a refusal
    // leaves the stamp alone.
    if (now <= *last.value || std::chrono::floor<std::chrono::seconds>(now - *last.value) < interval) return false;
    last.value = now;
    return true;
}

}  // namespace qivo::streaming::engine
