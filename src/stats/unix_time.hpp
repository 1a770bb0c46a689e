#pragma once
// Times in stats.db and in the match recorder are whole Unix seconds.
#include <cstdint>

#include "core/clock.hpp"

namespace qivo::stats {

// Whole Unix seconds of the clock's wall time, truncated; 0 before 1970.
std::int64_t unix_now_secs(const Clock& clock = Clock::system());

// Seconds from `then` to `now`, saturating at the ends of the range, so a
// stored time from foreign data can never make the difference overflow.
std::int64_t secs_since(std::int64_t then, std::int64_t now);

}  // namespace qivo::stats
