#pragma once
// The pre-match rating read during the match in progress (the one row of
// `live_rank`), the rating reconciliation over the stored premier matches,
// and the user's rejection of a rating that came from a reading.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::stats {

class LiveRatingState;
class StatsDb;

// A row older than this (strictly) is stale.
inline constexpr std::int64_t kLiveRankMaxAgeSecs = 10800;
// A reading counts from this confidence on.
inline constexpr std::int64_t kReadingMinConfidence = 85;
// The confidence the live row carries as a reading.
inline constexpr std::int64_t kLiveRowConfidence = 95;

inline constexpr const char* kRejectGcText =
    "Only OCR-derived readings can be rejected \u2014 GC points are Steam's own ground truth.";
inline constexpr const char* kMatchNotFoundText = "Match not found";

struct LiveRank {
    std::int64_t rating = 0;
    std::string map;
    std::int64_t captured_at = 0;  // Unix seconds
};

// On a connection the caller has locked: the live row, or none when there is
// none or it cannot be read. A row captured more than three hours before
// `now` (Unix seconds) is deleted and reported as none.
std::optional<LiveRank> live_rank_get(SqliteConnection& conn, std::int64_t now);

// Stores the live row (there is only ever one), replacing what was there.
Status live_rank_set(SqliteConnection& conn, std::int64_t rating, std::string_view map, std::int64_t captured_at);

// The rating reconciliation over the stored premier matches, in time order:
// each match's `cs_rating`, `cs_rating_delta`, `cs_rating_source` and
// `rating_delta_exact` from the Game Coordinator's ratings and the
// pre-match readings (a live row newer than the newest match counts as the
// reading of the match after it). Writes only rows whose values change; the
// first failed write ends it with its error. On a connection the caller has
// locked; `now` (Unix seconds) decides whether the live row is stale.
Status recompute_deltas(SqliteConnection& conn, std::int64_t now);

// The same reconciliation after `match_id` was stored as the newest premier
// match (last in time order, ties of `started_at` by id): only it and the
// match before it can change, so only those two are walked, from the state
// the stored ratings before them give. When `match_id` is not the newest (an
// insert out of order) or the last rated match lies too far back, the full
// pass runs instead. The stored rows must be as a full pass left them.
Status recompute_newest_deltas(SqliteConnection& conn, std::int64_t match_id, std::int64_t now);

// The command `rank_reject_reading`: discards the reading behind the rating
// of a premier match rated from a reading (the next match's pre-match
// reading, or the live row and the live votes for the newest match) and
// reconciles again. `live` may be null when no live scout runs.
Status rank_reject_reading(StatsDb& db, LiveRatingState* live, std::int64_t match_id,
                           std::int64_t now);

}  // namespace qivo::stats
