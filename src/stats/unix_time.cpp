#include "stats/unix_time.hpp"

#include <chrono>

namespace qivo::stats {

std::int64_t unix_now_secs(const Clock& clock) {
    const auto since_epoch = clock.wall_now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs > 0 ? static_cast<std::int64_t>(secs) : 0;
}

}  // namespace qivo::stats
