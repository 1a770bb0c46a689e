#include "scout/live_rating.hpp"

#include <map>

namespace qivo::scout {

void LiveRatingState::add_vote(std::int64_t rating, std::string map) {
    std::lock_guard lock(mu_);
    votes_.push_back(rating);
    map_ = std::move(map);
}

std::optional<LiveRatingReading> LiveRatingState::take() {
    std::vector<std::int64_t> votes;
    {
        std::lock_guard lock(mu_);
        votes.swap(votes_);
        map_.clear();
    }
    if (votes.empty()) return std::nullopt;
    struct Tally {
        std::size_t count = 0;
        std::size_t last = 0;
    };
    std::map<std::int64_t, Tally> tally;
    for (std::size_t i = 0; i < votes.size(); ++i) {
        auto& t = tally[votes[i]];
        ++t.count;
        t.last = i;
    }
    auto best = tally.begin();
    for (auto it = tally.begin(); it != tally.end(); ++it) {
        if (it->second.count > best->second.count ||
            (it->second.count == best->second.count && it->second.last > best->second.last))
            best = it;
    }
    const std::size_t n = best->second.count;
    return LiveRatingReading{best->first, n >= 3 ? 95 : n == 2 ? 85 : 60};
}

std::optional<LiveRatingReading> take_live_rating(LiveRatingState& state) { return state.take(); }

}  // namespace qivo::scout
