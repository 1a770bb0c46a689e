#pragma once
// The pre-match rating read during the match in progress (the one row of
// `live_rank`), and the rating reconciliation over the stored matches.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

// A row older than this (strictly) is stale.
inline constexpr std::int64_t kLiveRankMaxAgeSecs = 10800;

struct LiveRank {
    std::int64_t rating = 0;
    std::string map;
    std::int64_t captured_at = 0;  // Unix seconds
};

// On a connection the caller has locked: the live row, or none when there is
// none or it cannot be read. A row captured more than three hours before
// `now` (Unix seconds) is deleted and reported as none.
std::optional<LiveRank> live_rank_get(SqliteConnection& conn, std::int64_t now);

// The rating reconciliation over the stored premier matches: sets their
// `cs_rating`, `cs_rating_delta`, `rating_delta_exact` and
// `cs_rating_source`. On a connection the caller has locked.
Status recompute_deltas(app::App& app, SqliteConnection& conn);

}  // namespace qivo::sync
