/*
 * Tests how a decoded match record becomes scoreboard lines and per-round history. The records are
 * filled in directly as structs, with no wire bytes involved: final_entry supplies the player list
 * and cumulative adds running kill and death counts. round_stats_in_order settles the order of the
 * entries, per_round_stats turns the running counts into differences, and build_gc_scoreboard
 * gives the finished lines. The position of an account in the reservation is the index for its
 * figures throughout.
 */
#include "sync/gc_scoreboard.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace qivo::sync {
namespace {

// Consecutive ids let a test compute the expected id from the line's position, as first + j.
std::vector<std::uint32_t> ids_from(std::uint32_t first, std::size_t n) {
    std::vector<std::uint32_t> ids(n);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

GcRoundStats final_entry(std::vector<std::uint32_t> ids) {
    GcRoundStats e;
    e.reservation = ServerReservation{std::move(ids)};
    return e;
}

TEST(GcScoreboard, SidesSelfAndFiguresComeFromTheReservationAndTheLastEntry) {
    CDataGcCStrike15V2MatchInfo record;
    GcRoundStats last = final_entry(ids_from(1000, 10));
    last.kills = {1, 2, 3, 4, 5, 6, 7, 21, 9, 10};
    last.deaths = {0, 0, 0, 0, 0, 0, 0, 14};
    last.assists = {0, 0, 0, 0, 0, 0, 0, 3};
    last.enemy_headshots = {0, 0, 0, 0, 0, 0, 0, 9};
    last.mvps = {0, 0, 0, 0, 0, 0, 0, 4};
    last.scores = {0, 0, 0, 0, 0, 0, 0, -2};
    record.roundstatsall = {last};

    const auto lines = build_gc_scoreboard(record, 1007);
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t j = 0; j < lines.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(lines[j].account_id, 1000 + j);
        // The 64-bit id is a fixed base plus the account id, so account 1007 becomes
        // 76561197960266735.
        EXPECT_EQ(lines[j].steam_id64, std::to_string(76561197960265728ull + 1000 + j));
        EXPECT_EQ(lines[j].team, j >= 5 ? 1 : 0);
        EXPECT_EQ(lines[j].is_self, j == 7);
        EXPECT_EQ(lines[j].name, std::nullopt);
        EXPECT_EQ(lines[j].avatar, std::nullopt);
        EXPECT_TRUE(lines[j].rounds.empty());  // a single entry keeps no history
    }
    const stats::ScoreboardPlayer& self = lines[7];
    EXPECT_EQ(self.kills, 21);
    EXPECT_EQ(self.deaths, 14);
    EXPECT_EQ(self.assists, 3);
    EXPECT_EQ(self.hs_kills, 9);
    EXPECT_EQ(self.mvps, 4);
    EXPECT_EQ(self.score, -2);
    EXPECT_EQ(lines[9].deaths, 0);  // past the end of a shorter list

    // The stored form reads back to the same lines.
    EXPECT_EQ(stats::parse_scoreboard(stats::scoreboard_to_json(lines)), lines);
}

TEST(GcScoreboard, TeamSplitsAndTheUsersLine) {
    struct Case {
        std::size_t players;
        std::uint32_t user;
        std::vector<std::uint8_t> teams;
        std::vector<bool> self;
    };
    // Team 0 gets the first half rounded down, so nine players split 4 to 5 and index 4 is already
    // team 1. A single player stays in team 0 although half of one rounds to 0. Account 0 is
    // matched like any other id.
    const Case cases[] = {
        {9, 5, {0, 0, 0, 0, 1, 1, 1, 1, 1}, {false, false, false, false, false, true, false, false, false}},
        {1, 0, {0}, {true}},
        {2, 7, {0, 1}, {false, false}},  // the user not listed: nobody is the user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.players);
        CDataGcCStrike15V2MatchInfo record;
        record.roundstatsall = {final_entry(ids_from(0, c.players))};
        const auto lines = build_gc_scoreboard(record, c.user);
        ASSERT_EQ(lines.size(), c.players);
        for (std::size_t j = 0; j < c.players; ++j) {
            EXPECT_EQ(lines[j].team, c.teams[j]) << j;
            EXPECT_EQ(lines[j].is_self, c.self[j]) << j;
        }
    }

    // An id listed twice: only its first place is the user.
    CDataGcCStrike15V2MatchInfo twice;
    twice.roundstatsall = {final_entry({4, 9, 4})};
    const auto lines = build_gc_scoreboard(twice, 4);
    EXPECT_TRUE(lines[0].is_self);
    EXPECT_FALSE(lines[2].is_self);

    // Without a reservation in the last entry there are no lines.
    CDataGcCStrike15V2MatchInfo none;
    none.roundstatsall = {GcRoundStats{}};
    EXPECT_TRUE(build_gc_scoreboard(none, 1).empty());
}

// The player list is fixed at accounts 1 and 2, but kills and deaths may be shorter than that,
// which stands for values that were not sent.
GcRoundStats cumulative(std::optional<std::int32_t> round, std::vector<std::int32_t> kills,
                        std::vector<std::int32_t> deaths) {
    GcRoundStats e = final_entry({1, 2});
    e.round = round;
    e.kills = std::move(kills);
    e.deaths = std::move(deaths);
    return e;
}

TEST(GcScoreboard, PerRoundHistoryFromCumulativeCounts) {
    CDataGcCStrike15V2MatchInfo record;
    record.roundstatsall = {
        cumulative(1, {2, 3}, {0, 0}),
        cumulative(2, {9, 2}, {1, 0}),  // +7 counts 5; a drop counts 0
        cumulative(3, {9}, {1, 1}),     // a missing value counts 0
    };
    const auto lines = build_gc_scoreboard(record, 1);
    ASSERT_EQ(lines.size(), 2u);
    // Kills of the first player run 2, 9, 9, so the differences are 2, 7 (capped to 5) and 0.
    // Deaths run 0, 1, 1, and the flag is set only where the count rises, in round two.
    EXPECT_EQ(lines[0].rounds, (std::vector<stats::RoundStat>{{2, false}, {5, true}, {0, false}}));
    EXPECT_EQ(lines[1].rounds, (std::vector<stats::RoundStat>{{3, false}, {0, false}, {0, true}}));
}

TEST(GcScoreboard, RoundEntriesAreOrderedByNumberOnlyWhenEveryOneHasOne) {
    CDataGcCStrike15V2MatchInfo numbered;
    numbered.roundstatsall = {cumulative(3, {3}, {}), cumulative(1, {1}, {}), cumulative(2, {2}, {})};
    const auto ordered = round_stats_in_order(numbered);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0]->round, 1);
    EXPECT_EQ(ordered[2]->round, 3);
    // Once sorted, the kills run 1, 2, 3, so the rounds have one kill each; the first is measured
    // against 0.
    EXPECT_EQ(per_round_stats(ordered, 1)[0], (std::vector<stats::RoundStat>{{1, false}, {1, false}, {1, false}}));

    CDataGcCStrike15V2MatchInfo unnumbered;
    unnumbered.roundstatsall = {cumulative(3, {3}, {}), cumulative(std::nullopt, {1}, {}), cumulative(2, {2}, {})};
    const auto as_sent = round_stats_in_order(unnumbered);
    EXPECT_EQ(as_sent[0]->round, 3);
    // One missing number leaves the entries as sent, with kills 3, 1, 2. The drop to 1 counts 0
    // but still becomes the new base, so the last round is 2 - 1 = 1 and not 0.
    EXPECT_EQ(per_round_stats(as_sent, 1)[0], (std::vector<stats::RoundStat>{{3, false}, {0, false}, {1, false}}));

    // Equal numbers keep their order.
    CDataGcCStrike15V2MatchInfo equal;
    equal.roundstatsall = {cumulative(2, {5}, {}), cumulative(1, {1}, {}), cumulative(2, {6}, {})};
    const auto stable = round_stats_in_order(equal);
    // Round 1 moves to the front and the two entries numbered 2 follow as sent, 5 before 6, which
    // needs a stable sort.
    EXPECT_EQ(stable[1]->kills[0], 5);
    EXPECT_EQ(stable[2]->kills[0], 6);
}

TEST(GcScoreboard, ForeignCountsStayBounded) {
    // Extreme cumulative counts do not overflow the differences.
    CDataGcCStrike15V2MatchInfo record;
    record.roundstatsall = {cumulative(1, {INT32_MIN}, {INT32_MAX}), cumulative(2, {INT32_MAX}, {INT32_MIN})};
    // The second kill difference is 4294967295, too large for 32 bits, so it has to be taken in a
    // wider type before it is capped to 5. The first is negative and counts 0.
    EXPECT_EQ(per_round_stats(round_stats_in_order(record), 1)[0], (std::vector<stats::RoundStat>{{0, true}, {5, false}}));

    // A record of many tiny entries and many players keeps no history rather
    // than one that grows with their product.
    const GcRoundStats entry = cumulative(std::nullopt, {1}, {1});
    // 1025 entries times 1024 players is 1049600, over the limit, while 1025 times 1023 is 1048575
    // and passes. Over the limit there is still one list per player, only empty, so callers can go
    // on indexing by player.
    const std::vector<const GcRoundStats*> many(1025, &entry);
    const auto history = per_round_stats(many, 1024);
    ASSERT_EQ(history.size(), 1024u);
    EXPECT_TRUE(history[0].empty());
    EXPECT_EQ(per_round_stats(many, 1023)[0].size(), 1025u);
}

}  // namespace
}  // namespace qivo::sync
