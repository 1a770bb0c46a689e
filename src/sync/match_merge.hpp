#pragma once
// The merge of synced matches into their live twins: a game recorded live
// from the game-state feed and later inserted again from the Game
// Coordinator's match list is kept once, as the live row (which keeps its id,
// session and statistics) with the synced row's share code, replay link,
// scoreboard, region and rating.
#include <cstdint>
#include <optional>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "sync/premier_ranking.hpp"

namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

// Start times of twins lie at most this far apart (inclusive).
inline constexpr std::int64_t kMergeWindowSecs = 3600;

// In one transaction under the database lock: pairs every synced row with
// its live twin and folds it in, writes `current` (when its rating is above
// 0) onto the newest synced premier match, reconciles the ratings and
// refreshes the headshot share of the synced rows; after the commit,
// back-fills encounters from the stored scoreboards. Any failure before the
// commit undoes the whole run and returns the database's text.
Status merge_synced_matches(stats::StatsDb& db, std::optional<PremierRanking> current,
                            const Clock& clock = Clock::system());

}  // namespace qivo::sync
