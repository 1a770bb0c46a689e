#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sync/gc_messages.hpp"

namespace qivo::sync {

// The user's Premier rating and its last change as the Game Coordinator
// reported them.
struct PremierRanking {
    std::uint32_t rank_id = 0;
    std::int32_t rank_change = 0;

    bool operator==(const PremierRanking&) const = default;
};

// The change is rounded half away from zero; NaN reads as 0 and values
// outside the 32-bit range saturate at its ends.
inline PremierRanking premier_ranking_from(const CapturedRank& rank) {
    PremierRanking out;
    out.rank_id = rank.rank_id;
    const double change = static_cast<double>(rank.rank_change);
    if (std::isnan(change)) {
        out.rank_change = 0;
    } else if (change >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        out.rank_change = std::numeric_limits<std::int32_t>::max();
    } else if (change <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        out.rank_change = std::numeric_limits<std::int32_t>::min();
    } else {
        out.rank_change = static_cast<std::int32_t>(std::round(change));
    }
    return out;
}

}  // namespace qivo::sync
