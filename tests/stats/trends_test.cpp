/*
 * Stores sessions and matches through the fixture, then reads them back as trend points, per-map
 * rows, an all-time summary, and the latest session id and rating. Each test starts with a new
 * database, so it can expect exact counts and sums. Several tests make insertion order, id order
 * and start time disagree, so that sorting or picking by the wrong one gives a different answer.
 */
#include "stats/trends.hpp"

#include <gtest/gtest.h>

#include "stats/match_recorder.hpp"
#include "stats_fixture.hpp"

namespace qivo::stats {
namespace {

using testing::StatsDbTest;

TEST_F(StatsDbTest, StatisticsPagesOfAnEmptyDatabase) {
    for (bool session_only : {false, true}) {
        auto trends = stats_get_trends(db(), 10, session_only);
        ASSERT_TRUE(trends) << trends.error();
        EXPECT_TRUE(trends->empty());
        auto maps = stats_get_map_stats(db(), session_only);
        ASSERT_TRUE(maps) << maps.error();
        EXPECT_TRUE(maps->empty());
    }
    auto alltime = stats_get_alltime(db());
    ASSERT_TRUE(alltime) << alltime.error();
    // Two layers are checked: the call itself succeeds, and the optional inside it is empty
    // because there is no match to sum up.
    EXPECT_FALSE(alltime->has_value());
}

TEST_F(StatsDbTest, SessionOnlyIsEmptyBeforeAnySession) {
    // This match has no session_id. With no session stored, the filter must return nothing rather
    // than fall back to all matches.
    add_match({.kills = 3});
    auto trends = stats_get_trends(db(), 10, true);
    ASSERT_TRUE(trends);
    EXPECT_TRUE(trends->empty());
    auto maps = stats_get_map_stats(db(), true);
    ASSERT_TRUE(maps);
    EXPECT_TRUE(maps->empty());
}

TEST_F(StatsDbTest, TrendPointsTheNewestMatchesOldestFirst) {
    for (int i = 1; i <= 25; ++i) add_match({.started_at = 100 + i, .kills = i, .deaths = 1, .adr = 50.0 + i});

    struct Case {
        std::int64_t limit;
        std::size_t count;
        std::int64_t first_start;
    };
    // Starts run from 101 to 125. A limit of 10 keeps 116 to 125 (125 - 10 + 1 = 116), -1 lifts
    // the limit, and 0 gives no points.
    for (const Case c : {Case{10, 10, 116}, Case{-1, 25, 101}, Case{0, 0, 0}}) {
        auto points = stats_get_trends(db(), c.limit, false);
        ASSERT_TRUE(points) << points.error();
        ASSERT_EQ(points->size(), c.count) << c.limit;
        // front() and back() are undefined on an empty vector, so the zero case ends here.
        if (c.count == 0) continue;
        EXPECT_EQ(points->front().started_at, c.first_start);
        EXPECT_EQ(points->back().started_at, 125);  // the newest is last
        for (std::size_t i = 1; i < points->size(); ++i)
            EXPECT_LT((*points)[i - 1].started_at, (*points)[i].started_at);
    }
}

TEST_F(StatsDbTest, TrendPointFigures) {
    add_match({.started_at = 1, .kills = 12, .deaths = 0, .adr = 91.25});
    add_match({.started_at = 2, .kills = 12, .deaths = 5});
    add_match({.started_at = 3, .kills = 7, .deaths = 1});
    add_match({.started_at = 4, .kills = 9, .deaths = 9});
    // MatchSpec holds adr as a double, so raw SQL writes the integer and the text.
    exec("UPDATE matches SET adr = CAST(70 AS INTEGER) WHERE started_at = 3");
    exec("UPDATE matches SET adr = 'n/a' WHERE started_at = 4");  // left out

    auto points = stats_get_trends(db(), 10, false);
    ASSERT_TRUE(points) << points.error();
    // Four matches give three points: the row with text in adr drops out whole, while the row with
    // no adr stays and reports nullopt.
    ASSERT_EQ(points->size(), 3u);
    // With no deaths the ratio is the kill count itself, so nothing is divided by zero.
    EXPECT_EQ((*points)[0].kd, 12.0);
    EXPECT_EQ((*points)[0].adr, 91.25);
    EXPECT_EQ((*points)[1].kd, 2.4);
    EXPECT_EQ((*points)[1].adr, std::nullopt);
    EXPECT_EQ((*points)[2].kd, 7.0);
    EXPECT_EQ((*points)[2].adr, 70.0);
}

TEST_F(StatsDbTest, TrendsAndMapsOfTheCurrentSessionOnly) {
    const auto old_session = add_session(1);
    const auto current = add_session(0);  // the newest by id, though it started earlier
    // If the session were picked by its start time, this de_nuke match would be returned instead
    // of the two de_inferno ones.
    add_match({.map = "de_nuke", .started_at = 10, .kills = 1, .session_id = old_session});
    add_match({.map = "de_inferno", .started_at = 20, .kills = 2, .session_id = current});
    add_match({.map = "de_inferno", .started_at = 30, .result = "loss", .kills = 3, .session_id = current});

    auto points = stats_get_trends(db(), 10, true);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    EXPECT_EQ((*points)[0].started_at, 20);
    EXPECT_EQ((*points)[1].started_at, 30);

    auto maps = stats_get_map_stats(db(), true);
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->size(), 1u);
    EXPECT_EQ((*maps)[0].map, "de_inferno");
    EXPECT_EQ((*maps)[0].matches, 2);
    EXPECT_EQ((*maps)[0].wins, 1);
    // A percentage, not a fraction: one win in two matches is 50.0.
    EXPECT_EQ((*maps)[0].win_rate, 50.0);
}

TEST_F(StatsDbTest, MapStatisticsMostPlayedFirst) {
    for (const char* r : {"win", "win", "loss"}) add_match({.map = "de_mirage", .result = r});
    // A tie counts as a match but not as a win, so de_anubis ends with 2 matches and 0 wins.
    for (const char* r : {"loss", "tie"}) add_match({.map = "de_anubis", .result = r});
    for (int i = 0; i < 4; ++i) add_match({.map = "de_dust2", .result = "win"});
    // Five matches would put the empty map name first, yet the result has no row for it.
    for (int i = 0; i < 5; ++i) add_match({.map = "", .result = "win"});
    // Map names are compared with case. Folded together, de_mirage would have 4 matches instead of
    // 3.
    add_match({.map = "De_Mirage", .result = "win"});

    auto maps = stats_get_map_stats(db(), false);
    ASSERT_TRUE(maps) << maps.error();
    ASSERT_EQ(maps->size(), 4u);
    EXPECT_EQ((*maps)[0].map, "de_dust2");
    EXPECT_EQ((*maps)[0].win_rate, 100.0);
    EXPECT_EQ((*maps)[1].map, "de_mirage");
    EXPECT_EQ((*maps)[1].matches, 3);
    EXPECT_EQ((*maps)[1].wins, 2);
    // Doubles are compared exactly here, so the order of the arithmetic matters: 2/3 times 100
    // ends in ...66, while 200/3 rounds to ...67.
    EXPECT_EQ((*maps)[1].win_rate, 66.66666666666666);
    EXPECT_EQ((*maps)[2].map, "de_anubis");
    EXPECT_EQ((*maps)[2].wins, 0);
    EXPECT_EQ((*maps)[2].win_rate, 0.0);
    EXPECT_EQ((*maps)[3].map, "De_Mirage");
}

TEST_F(StatsDbTest, AllTimeSummaryOfEveryMatch) {
    // The stored net of 40 is far from the expected 1, so using it by mistake would show.
    const auto session = add_session(5, std::nullopt, 40);
    add_match({.started_at = 300, .result = "win", .kills = 10, .deaths = 4, .session_id = session});
    add_match({.started_at = 200, .result = "loss", .kills = 6, .deaths = 8});
    add_match({.started_at = 400, .result = "win", .kills = 2, .deaths = 0});

    auto all = stats_get_alltime(db());
    ASSERT_TRUE(all) << all.error();
    ASSERT_TRUE(all->has_value());
    const SessionSummary& s = **all;
    EXPECT_EQ(s.session_id, std::nullopt);
    EXPECT_EQ(s.started_at, 200);
    EXPECT_EQ(s.matches, 3);
    EXPECT_EQ(s.net_result, 1);  // wins - losses, not a session's stored net
    // Kills and deaths are summed before dividing: 18/12 = 1.5. Averaging the ratio of each match
    // (2.5, 0.75 and 2) would give 1.75.
    EXPECT_EQ(s.kd, 18.0 / 12.0);
    // Ordered by start time (200, 300, 400), not by insertion, which would put a win first.
    EXPECT_EQ(s.recent_results, (std::vector<std::string>{"loss", "win", "win"}));
}

TEST_F(StatsDbTest, LatestSessionIsTheHighestIdAndRatingTheNewestRated) {
    {
        // The enclosing block releases this lock before the add_ helpers below take it themselves.
        auto lock = db().lock();
        EXPECT_EQ(latest_session_id(*lock), std::nullopt);
        EXPECT_EQ(latest_cs_rating(*lock), std::nullopt);
    }
    add_session(100);
    add_session(900);  // the latest start
    const auto third = add_session(200);
    add_match({.started_at = 10, .cs_rating = 12000});
    add_match({.started_at = 30, .cs_rating = 13000});
    // Inserted after the match at 30 and rated higher, so picking by row id or by maximum would
    // return 14000.
    add_match({.started_at = 20, .cs_rating = 14000});
    add_match({.started_at = 40});  // newest, unrated

    auto lock = db().lock();
    EXPECT_EQ(latest_session_id(*lock), third);
    EXPECT_EQ(latest_cs_rating(*lock), 13000);
}

}  // namespace
}  // namespace qivo::stats
