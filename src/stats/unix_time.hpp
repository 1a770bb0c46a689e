#pragma once
// Times in stats.db and in the match recorder are whole Unix seconds.
#include <cstdint>

#include "core/clock.hpp"

namespace qivo::stats {

// Whole Unix seconds of the clock's wall time, truncated; 0 before 1970.
std::int64_t unix_now_secs(const Clock& clock = Clock::system());

}  // namespace qivo::stats
