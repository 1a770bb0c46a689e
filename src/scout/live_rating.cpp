#include "scout/live_rating.hpp"

#include <cstdlib>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "scout/game_state_readers.hpp"
#include "stats/stats_db.hpp"
#include "sync/live_rank.hpp"

namespace qivo::scout {

namespace {
std::int64_t confidence_of(std::uint64_t count) { return count >= 3 ? 95 : count == 2 ? 85 : count == 1 ? 60 : 0; }

bool close(std::int64_t a, std::int64_t b) {
    // Within the cluster width without overflowing on absurd reads.
    const auto diff = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                            : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return diff <= static_cast<std::uint64_t>(kLiveRatingCluster);
}
}  // namespace

void LiveRatingState::vote(std::int64_t rating, std::string_view map) {
    std::lock_guard lock(mu_);
    if (map_ != map) {
        votes_.assign(1, LiveRatingVote{rating, 1});
        map_ = map;
        return;
    }
    for (auto& v : votes_) {
        if (close(v.rating, rating)) {
            ++v.count;
            return;
        }
    }
    if (votes_.size() < kLiveRatingMaxEntries) votes_.push_back(LiveRatingVote{rating, 1});
}

LiveRatingSnapshot LiveRatingState::choose(const std::vector<LiveRatingVote>& votes, const std::string& map) {
    LiveRatingSnapshot out;
    out.map = map;
    const LiveRatingVote* best = nullptr;
    for (const auto& v : votes)
        if (!best || v.count >= best->count) best = &v;
    if (best) {
        out.rating = best->rating;
        out.confidence = confidence_of(best->count);
    }
    return out;
}

LiveRatingSnapshot LiveRatingState::snapshot() const {
    std::lock_guard lock(mu_);
    return choose(votes_, map_);
}

std::optional<LiveRatingReading> LiveRatingState::take() {
    LiveRatingSnapshot s;
    {
        std::lock_guard lock(mu_);
        s = choose(votes_, map_);
        votes_.clear();
        map_.clear();
    }
    if (!s.rating) return std::nullopt;
    return LiveRatingReading{*s.rating, s.confidence};
}

std::vector<LiveRatingVote> LiveRatingState::votes() const {
    std::lock_guard lock(mu_);
    return votes_;
}

LiveRatingSnapshot live_rating_snapshot(const LiveRatingState& state) { return state.snapshot(); }

std::optional<LiveRatingReading> take_live_rating(LiveRatingState& state) { return state.take(); }

void vote_live_rating(app::App& app, std::span<const std::int64_t> reads) {
    if (!match_in_progress(app)) return;
    const std::string current = latest_map_name(app).value_or("");
    auto state = app.states().get<LiveRatingState>();
    if (!state) return;
    for (auto r : reads) state->vote(r, current);

    const auto snap = state->snapshot();
    if (!snap.rating || snap.confidence < kLiveRatingStoreConfidence || snap.map.empty()) return;

    auto db = app.states().get<stats::StatsDb>();
    if (!db) return;
    auto lock = db->lock();
    const std::int64_t now = unix_now_secs(app.clock());
    if (auto row = sync::live_rank_get(lock.conn(), now); row && row->map == snap.map && close(row->rating, *snap.rating))
        return;
    (void)sync::live_rank_set(lock.conn(), *snap.rating, snap.map, now);
    (void)sync::recompute_deltas(lock.conn(), now);
}

}  // namespace qivo::scout
