/*
 * Feeds scoreboard reads into the shared vote state, then stores the winning rating as the live
 * rank and recomputes the deltas when the stored row doesn't already cover it.
 */
#include "scout/live_rating.hpp"

#include <string>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "scout/game_state_readers.hpp"
#include "stats/live_rank.hpp"
#include "stats/stats_db.hpp"

namespace qivo::scout {

void vote_live_rating(app::App& app, std::span<const std::int64_t> reads) {
    if (!match_in_progress(app)) return;
    const std::string current = latest_map_name(app).value_or("");
    auto state = app.states().get<stats::LiveRatingState>();
    if (!state) return;
    for (auto r : reads) state->vote(r, current);

    // An unknown map was voted as empty text and stops here.
    const auto snap = state->snapshot();
    if (!snap.rating || snap.confidence < stats::kLiveRatingStoreConfidence || snap.map.empty()) return;

    auto db = app.states().get<stats::StatsDb>();
    if (!db) return;
    // Held from the row check to the recompute, so no other holder of this lock gets in between.
    auto lock = db->lock();
    const std::int64_t now = unix_now_secs(app.clock());
    if (auto row = stats::live_rank_get(lock.conn(), now);
        row && row->map == snap.map && stats::within_live_rating_cluster(row->rating, *snap.rating))
        return;
    (void)stats::live_rank_set(lock.conn(), *snap.rating, snap.map, now);
    (void)stats::recompute_deltas(lock.conn(), now);
}

}  // namespace qivo::scout
