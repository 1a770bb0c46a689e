#pragma once
// The rating votes read from the scoreboard during the match in progress.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qivo::scout {

struct LiveRatingReading {
    std::int64_t rating = 0;
    std::int64_t confidence = 0;  // 95, 85 or 60
    bool operator==(const LiveRatingReading&) const = default;
};

// Shared state: the votes in the order they were read, and their map.
class LiveRatingState {
public:
    void add_vote(std::int64_t rating, std::string map);

    // The rating with the most votes (of equal counts, the one voted for
    // last); confidence 95 for three votes or more, 85 for two, 60 for one;
    // none without a vote. Always empties the votes and their map.
    std::optional<LiveRatingReading> take();

private:
    std::mutex mu_;
    std::vector<std::int64_t> votes_;
    std::string map_;
};

std::optional<LiveRatingReading> take_live_rating(LiveRatingState& state);

}  // namespace qivo::scout
