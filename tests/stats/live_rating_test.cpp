// The own rating's votes and their choice.
#include "stats/live_rating.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qivo::stats {
namespace {

// Confidence follows the votes of the chosen entry: 60 for one, 85 for two, 95 from three on, and
// 0 with no entry. Each case feeds the reads, looks at the state through a snapshot and then takes
// the result.
TEST(LiveRatingChoice, ClustersCountsAndConfidence) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> reads;
        std::vector<LiveRatingVote> votes;
        std::optional<std::int64_t> rating;
        std::int64_t confidence;
    };
    // Distance is measured from the value that opened the entry. 12'100 lies 60 from the read
    // 12'040 but 90 from the entry 12'010, so it starts its own. The limit is inclusive: 60 joins,
    // 61 does not.
    const Case cases[] = {
        {"a read within 60 joins the first entry; 90 away starts its own",
         {12'010, 12'040, 12'100},
         {{12'010, 2}, {12'100, 1}},
         12'010,
         85},
        {"of equal counts the later entry", {12'000, 13'000}, {{12'000, 1}, {13'000, 1}}, 13'000, 60},
        {"three agreeing reads", {15'000, 15'060, 14'940}, {{15'000, 3}}, 15'000, 95},
        {"a fourth changes nothing", {15'000, 15'000, 15'000, 15'000}, {{15'000, 4}}, 15'000, 95},
        {"61 away is another entry", {15'000, 15'061}, {{15'000, 1}, {15'061, 1}}, 15'061, 60},
        {"no votes", {}, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        LiveRatingState state;
        for (auto r : c.reads) state.vote(r, "de_mirage");
        EXPECT_EQ(state.votes(), c.votes) << c.what;
        const auto snap = live_rating_snapshot(state);
        EXPECT_EQ(snap.rating, c.rating) << c.what;
        EXPECT_EQ(snap.confidence, c.confidence) << c.what;
        EXPECT_EQ(snap.map, c.reads.empty() ? "" : "de_mirage") << c.what;
        EXPECT_EQ(state.votes(), c.votes) << "the snapshot leaves the votes: " << c.what;

        // Taking returns the same choice as the snapshot but empties the state, map included, so a
        // reading cannot be used twice.
        const auto taken = take_live_rating(state);
        if (c.rating) {
            EXPECT_EQ(taken, (LiveRatingReading{*c.rating, c.confidence})) << c.what;
        } else {
            EXPECT_EQ(taken, std::nullopt) << c.what;
        }
        EXPECT_TRUE(state.votes().empty()) << c.what;
        EXPECT_EQ(live_rating_snapshot(state), LiveRatingSnapshot{}) << c.what;
    }
}

TEST(LiveRatingChoice, AnotherMapOrATakeStartsAfresh) {
    LiveRatingState state;
    for (auto r : {15'000, 15'000, 15'000}) state.vote(r, "de_mirage");
    // A read from another map drops the three votes already held, so ratings from different maps
    // do not support each other.
    state.vote(9'000, "de_nuke");
    EXPECT_EQ(state.votes(), (std::vector<LiveRatingVote>{{9'000, 1}}));
    EXPECT_EQ(live_rating_snapshot(state).map, "de_nuke");

    (void)take_live_rating(state);
    // The same rating on the same map counts as 1 again, not 2, because the take cleared the
    // earlier vote.
    state.vote(9'000, "de_nuke");
    EXPECT_EQ(state.votes(), (std::vector<LiveRatingVote>{{9'000, 1}}));
}

TEST(LiveRatingChoice, DistinctEntriesAreBounded) {
    LiveRatingState state;
    // Steps of 1'000 are far beyond the joining distance of 60, so each read asks for its own
    // entry. The last ten find the list full and are dropped.
    for (std::size_t i = 0; i < kLiveRatingMaxEntries + 10; ++i)
        state.vote(static_cast<std::int64_t>(i) * 1'000, "de_mirage");
    EXPECT_EQ(state.votes().size(), kLiveRatingMaxEntries);
    // Existing entries still gain votes.
    state.vote(0, "de_mirage");
    // The first entry is still at the front with its second vote, so a full list turns new values
    // away instead of pushing out old ones.
    EXPECT_EQ(state.votes().front(), (LiveRatingVote{0, 2}));
}

}  // namespace
}  // namespace qivo::stats
