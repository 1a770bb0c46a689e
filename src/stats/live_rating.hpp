#pragma once
// The own rating read from the scoreboard during the match in progress, kept
// as votes until the match is finished (which takes the reading) or another
// map starts.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo::stats {

// Reads this close to an entry's rating count for that entry.
inline constexpr std::int64_t kLiveRatingCluster = 60;
// The live rank is stored from this confidence on.
inline constexpr std::int64_t kLiveRatingStoreConfidence = 85;
// At most this many distinct entries are kept; a read that would start one
// more is dropped (reads of one match agree on a handful at most).
inline constexpr std::size_t kLiveRatingMaxEntries = 64;

struct LiveRatingReading {
    std::int64_t rating = 0;
    std::int64_t confidence = 0;  // 95, 85 or 60
    bool operator==(const LiveRatingReading&) const = default;
};

struct LiveRatingVote {
    std::int64_t rating = 0;
    std::uint64_t count = 0;
    bool operator==(const LiveRatingVote&) const = default;
};

struct LiveRatingSnapshot {
    std::optional<std::int64_t> rating;
    std::int64_t confidence = 0;  // 0, 60, 85 or 95
    std::string map;
    bool operator==(const LiveRatingSnapshot&) const = default;
};

// Shared state: one entry per cluster of reads, in the order the clusters
// were first seen, and the map they belong to (empty without votes).
class LiveRatingState {
public:
    // One read for `map`: a read for another map starts the votes afresh;
    // otherwise the first entry within 60 of it gains a vote (keeping its
    // rating), or the read starts an entry of its own.
    void vote(std::int64_t rating, std::string_view map);

    // The entry with the most votes (of equal counts, the later entry);
    // confidence 95 for three votes or more, 85 for two, 60 for one; none
    // and 0 without a vote. Leaves the votes as they are.
    LiveRatingSnapshot snapshot() const;

    // The same choice, then empties the votes and their map.
    std::optional<LiveRatingReading> take();

    std::vector<LiveRatingVote> votes() const;

private:
    static LiveRatingSnapshot choose(const std::vector<LiveRatingVote>& votes, const std::string& map);

    mutable std::mutex mu_;
    std::vector<LiveRatingVote> votes_;
    std::string map_;
};

LiveRatingSnapshot live_rating_snapshot(const LiveRatingState& state);
std::optional<LiveRatingReading> take_live_rating(LiveRatingState& state);

// Whether two reads are within the cluster width of each other.
bool within_live_rating_cluster(std::int64_t a, std::int64_t b);

}  // namespace qivo::stats
