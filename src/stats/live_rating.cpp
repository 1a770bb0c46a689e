/*
 * Settles repeated, possibly differing reads of a rating on one value by counting votes. Each read
 * joins or opens a cluster for the current map, and both ways of reading the result go through one
 * choice that turns the winning cluster's count into a confidence. A single mutex guards the votes
 * and their map, since they must change together.
 */
#include "stats/live_rating.hpp"

#include <cstdlib>

namespace qivo::stats {

namespace {
std::int64_t confidence_of(std::uint64_t count) { return count >= 3 ? 95 : count == 2 ? 85 : count == 1 ? 60 : 0; }

}  // namespace

// Subtracts the smaller from the larger as unsigned, so even the lowest and highest int64 values
// give their true distance.
bool within_live_rating_cluster(std::int64_t a, std::int64_t b) {
    // Without overflowing on absurd reads.
    const auto diff = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                            : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return diff <= static_cast<std::uint64_t>(kLiveRatingCluster);
}

void LiveRatingState::vote(std::int64_t rating, std::string_view map) {
    std::lock_guard lock(mu_);
    if (map_ != map) {
        votes_.assign(1, LiveRatingVote{rating, 1});
        map_ = map;
        return;
    }
    for (auto& v : votes_) {
        // An entry's rating never moves: after 15000, a read of 15050 joins it, but 15100 is 100
        // away and opens its own entry.
        if (within_live_rating_cluster(v.rating, rating)) {
            ++v.count;
            return;
        }
    }
    if (votes_.size() < kLiveRatingMaxEntries) votes_.push_back(LiveRatingVote{rating, 1});
}

// Takes no lock itself, so callers hold the mutex for as long as it reads the members they pass.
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
        // Choosing and clearing share one lock, so no vote can land in between and be wiped
        // uncounted.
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

}  // namespace qivo::stats
