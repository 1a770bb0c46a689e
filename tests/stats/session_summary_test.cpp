/*
 * Checks the figures computed from stored matches and sessions: the summary of one session or of
 * the whole history, the session on show, the losing streak and the chat bot's snapshot. Tests on
 * the fixture insert rows with add_session and add_match, damage some with plain SQL where the
 * insert helper would not, then call the code under test and compare its result. Summaries and
 * snapshots are built on a connection whose lock the caller holds, while the session and tilt
 * calls take the StatsDb itself. Order matters throughout: start time decides which match is
 * newer, and the row id decides between equal starts. An absent value is checked apart from a
 * zero, since the two mean different things to the reader of the figures.
 */
#include "stats/session_summary.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/match_recorder.hpp"
#include "stats_fixture.hpp"

namespace qivo::stats {
namespace {

using testing::MatchSpec;
using testing::StatsDbTest;

// Holds the database lock for the whole build and releases it on return, before the caller adds
// more rows. An empty session means every match in the file.
Result<SessionSummary> summary_of(StatsDb& db, std::optional<std::int64_t> session) {
    auto lock = db.lock();
    return build_session_summary(lock.conn(), session);
}

TEST_F(StatsDbTest, SummaryOfNoMatches) {
    auto s = summary_of(db(), std::nullopt);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->session_id, std::nullopt);
    EXPECT_EQ(s->started_at, 0);
    EXPECT_EQ(s->matches, 0);
    EXPECT_EQ(s->wins + s->losses + s->ties + s->kills + s->deaths + s->assists, 0);
    // With nothing to divide, the kill/death ratio is a plain 0.0, while damage per round and
    // headshot share are absent.
    EXPECT_EQ(s->kd, 0.0);
    EXPECT_EQ(s->adr, std::nullopt);
    EXPECT_EQ(s->hs_pct, std::nullopt);
    EXPECT_EQ(s->net_result, 0);
    EXPECT_TRUE(s->recent_results.empty());
    EXPECT_TRUE(s->recent_matches.empty());
}

TEST_F(StatsDbTest, SummaryFiguresFromTheSums) {
    struct Case {
        std::int64_t kills, deaths, total_dmg, rounds, hs_kills;
        double kd;
        std::optional<double> adr, hs_pct;
    };
    // Zero deaths count as one, so 10/0 and 10/1 both give 10.0. Damage per round needs both
    // damage and rounds: 1600 over 20 gives 80.0, but no damage over 20 rounds, or 1600 over 0
    // rounds, gives no value. Headshot share is absent only without kills: 7 of 20 gives 35.0, and
    // 0 of 10 gives 0.0.
    const Case cases[] = {
        {10, 0, 0, 0, 0, 10.0, std::nullopt, 0.0},
        {10, 1, 0, 0, 0, 10.0, std::nullopt, 0.0},
        {10, 4, 0, 0, 0, 2.5, std::nullopt, 0.0},
        {0, 3, 0, 20, 0, 0.0, std::nullopt, std::nullopt},
        {20, 5, 1600, 20, 7, 4.0, 80.0, 35.0},
        {20, 5, 1600, 0, 0, 4.0, std::nullopt, 0.0},
        {1, 3, 2000, 24, 1, 1.0 / 3.0, 2000.0 / 24.0, 100.0},
    };
    for (const auto& c : cases) {
        // A new session for each case keeps the sums of earlier cases out of this one.
        const auto session = add_session(10);
        // Split over two matches, so the figures come from the sums.
        add_match({.kills = c.kills / 2, .deaths = c.deaths, .rounds_played = c.rounds, .total_dmg = c.total_dmg,
                   .hs_kills = c.hs_kills, .session_id = session});
        // Takes the remainder, so odd counts still add up: 1 kill splits into 0 and 1. In that
        // case the single headshot sits in the row with 0 kills, and both rows still count.
        add_match({.kills = c.kills - c.kills / 2, .session_id = session});
        auto s = summary_of(db(), session);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->kills, c.kills);
        // The doubles are compared exactly, so 1/3 has to come out as the same double as the
        // division written in the table.
        EXPECT_EQ(s->kd, c.kd) << c.kills << "/" << c.deaths;
        EXPECT_EQ(s->adr, c.adr) << c.total_dmg << "/" << c.rounds;
        EXPECT_EQ(s->hs_pct, c.hs_pct) << c.hs_kills << "/" << c.kills;
    }
}

// Rows stored before their figures were checked (a kill count no match can
// hold, a real number, a text) are left out of the totals and counted apart;
// the session's and the whole history's summaries still answer.
TEST_F(StatsDbTest, SummaryLeavesOutRowsNoMatchCanHold) {
    // The largest 64-bit integer. SQLite's SUM fails with an integer overflow when this is added
    // to the 20 good kills, so such a row has to be excluded before the summing, not after it.
    constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
    const auto session = add_session(10);
    add_match({.result = "win", .kills = 20, .deaths = 10, .session_id = session});
    add_match({.result = "win", .kills = kHuge, .session_id = session});
    add_match({.result = "loss", .kills = 5, .total_dmg = kHuge, .session_id = session});
    add_match({.result = "loss", .kills = 5, .deaths = -1, .session_id = session});
    const std::int64_t real_one = add_match({.result = "loss", .kills = 5, .session_id = session});
    // An INTEGER column in SQLite keeps a value it can't convert without loss, so 2.5 stays a real
    // and, below, 'many' stays a text. That is how a file can hold them.
    exec("UPDATE matches SET kills = 2.5 WHERE id = " + std::to_string(real_one));
    const std::int64_t text_one = add_match({.result = "loss", .kills = 5, .session_id = session});
    exec("UPDATE matches SET assists = 'many' WHERE id = " + std::to_string(text_one));
    add_match({.result = "tie", .kills = 3, .deaths = 2});  // another session's, in range

    // Both scopes see the same five bad rows, since all of them belong to the session. The whole
    // history adds just the tie: 20 + 3 = 23 kills and 10 + 2 = 12 deaths.
    for (const std::optional<std::int64_t> which : {std::optional<std::int64_t>(session), std::optional<std::int64_t>()}) {
        SCOPED_TRACE(which ? "the session" : "every match");
        auto s = summary_of(db(), which);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->left_out, 5);
        EXPECT_EQ(s->matches, which ? 1 : 2);
        EXPECT_EQ(s->wins, 1);
        EXPECT_EQ(s->losses, 0);
        EXPECT_EQ(s->kills, which ? 20 : 23);
        EXPECT_EQ(s->deaths, which ? 10 : 12);
        // Being left out of the totals does not remove a row from the recent list: 1 good and 5
        // bad rows make 6, and the tie makes 7.
        EXPECT_EQ(s->recent_results.size(), which ? 6u : 7u) << "the recent list still shows every match";
    }
    // Each is named, newest first, with what is wrong with it.
    auto named = summary_of(db(), session);
    ASSERT_TRUE(named && named->left_out_matches);
    std::vector<std::string> reasons;
    for (const LeftOutMatch& m : *named->left_out_matches) reasons.push_back(m.reason);
    // The reverse of the order of insertion. A number that is merely out of range is quoted in the
    // text; a value of the wrong type is described instead.
    EXPECT_EQ(reasons, (std::vector<std::string>{"its assists cannot be right (not a whole number)",
                                                 "its kills cannot be right (not a whole number)",
                                                 "its deaths (-1) cannot be right",
                                                 "its damage (9223372036854775807) cannot be right",
                                                 "its kills (9223372036854775807) cannot be right"}));
    // Every row in range: nothing is said.
    exec("DELETE FROM matches WHERE kills != 20");
    // The delete leaves one row, the good one with 20 kills; the two rows damaged by SQL hold 2.5
    // and 5 kills and go with the rest.
    auto s = summary_of(db(), session);
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->left_out);
}

TEST_F(StatsDbTest, SummaryCountsResultsAndTakesStartAndNetFromTheSession) {
    // Start, end and stored net result. The 7 is chosen to differ from the 2 - 1 = 1 that counting
    // would give, so the check below shows which source was used.
    const auto session = add_session(500, 900, 7);
    for (const char* result : {"win", "win", "loss", "tie", "Loss", "abandoned"})
        add_match({.result = result, .session_id = session});
    add_match({.result = "win"});  // another session's match

    auto s = summary_of(db(), session);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->session_id, session);
    // "Loss" and "abandoned" count as matches but as no win, loss or tie, so 2 + 1 + 1 stays below
    // 6.
    EXPECT_EQ(s->matches, 6);
    EXPECT_EQ(s->wins, 2);
    EXPECT_EQ(s->losses, 1);
    EXPECT_EQ(s->ties, 1);
    EXPECT_EQ(s->started_at, 500);
    EXPECT_EQ(s->net_result, 7);  // the stored value, not wins - losses
    // The letters are coarser than the counters: a text other than "win" or "loss" becomes T,
    // which gives three of them here although ties is 1.
    EXPECT_EQ(form_letters(s->recent_results), "WWLTTT");

    // A session id without a row: start 0, net from the counts.
    add_match({.started_at = 42, .result = "loss", .session_id = std::nullopt});
    // Nothing is filed under 999 yet. The loss just added has no session at all and must not be
    // taken for one of its matches.
    auto missing = summary_of(db(), 999);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->matches, 0);
    EXPECT_EQ(missing->started_at, 0);
    EXPECT_EQ(missing->net_result, 0);

    // Every match: the earliest start and wins - losses.
    auto all = summary_of(db(), std::nullopt);
    ASSERT_TRUE(all) << all.error();
    // The session's 6, the win added after them and the loss without a session. Wins are 2 + 1 and
    // losses 1 + 1; the session's stored 7 plays no part in this scope.
    EXPECT_EQ(all->matches, 8);
    EXPECT_EQ(all->started_at, 42);
    EXPECT_EQ(all->net_result, 3 - 2);

    // Matches filed under a session id without a row (foreign data): the
    // net result falls back to their wins - losses.
    exec("PRAGMA foreign_keys=OFF");
    // With foreign keys enforced these inserts would be refused, because session 999 has no row.
    // Enforcement is switched back on straight after them.
    for (const char* result : {"win", "win", "win", "loss", "tie"}) add_match({.result = result, .session_id = 999});
    exec("PRAGMA foreign_keys=ON");
    auto orphaned = summary_of(db(), 999);
    ASSERT_TRUE(orphaned) << orphaned.error();
    EXPECT_EQ(orphaned->matches, 5);
    EXPECT_EQ(orphaned->started_at, 0);
    EXPECT_EQ(orphaned->net_result, 3 - 1);
}

TEST_F(StatsDbTest, SummaryKeepsTheFifteenNewestOldestFirst) {
    const auto session = add_session(1);
    for (int i = 1; i <= 20; ++i)
        add_match({.map = "map" + std::to_string(i),
                   .started_at = 1000 + i,
                   .result = i % 2 ? "win" : "loss",
                   .score_self = i,
                   .score_enemy = i == 20 ? std::nullopt : std::optional<std::int64_t>(13),
                   .session_id = session});
    // Same start as the newest, stored later: a higher id, so it counts as newer.
    add_match({.map = "twin", .started_at = 1020, .result = "tie", .session_id = session});
    // A score that is not an integer leaves that row out of the lists only.
    add_match({.map = "odd", .started_at = 1019, .result = "win", .session_id = session});
    // A text that is no number stays a text in an INTEGER column, so this score can't be read as
    // an integer.
    exec("UPDATE matches SET score_self = 'x' WHERE map = 'odd'");

    auto s = summary_of(db(), session);
    ASSERT_TRUE(s) << s.error();
    // The 20 numbered maps, the twin and the odd one: an unreadable score doesn't take a match out
    // of the count.
    EXPECT_EQ(s->matches, 22);
    // The 15 newest are twin, map20, odd, map19 ... map8; odd is left out.
    ASSERT_EQ(s->recent_matches.size(), 14u);
    // The limit of 15 is applied before the unreadable row is dropped, and no older match moves up
    // to fill its place. So map7 stays out and the list holds 14, turned round to run from oldest
    // to newest.
    EXPECT_EQ(s->recent_matches.front().map, "map8");
    EXPECT_EQ(s->recent_matches.back().map, "twin");
    const RecentMatch& map20 = s->recent_matches[s->recent_matches.size() - 2];
    EXPECT_EQ(map20.map, "map20");
    EXPECT_EQ(map20.started_at, 1020);
    EXPECT_EQ(map20.score_self, 20);
    // A missing enemy score is valid and is passed on as absent; unlike the text score of "odd",
    // it does not cost the row its place.
    EXPECT_EQ(map20.score_enemy, std::nullopt);
    EXPECT_EQ(s->recent_matches[s->recent_matches.size() - 3].map, "map19");
    // The two lists run in parallel, one result per match. The sizes must agree before the loop
    // indexes both.
    ASSERT_EQ(s->recent_results.size(), s->recent_matches.size());
    for (std::size_t i = 0; i < s->recent_matches.size(); ++i)
        EXPECT_EQ(s->recent_results[i], s->recent_matches[i].result);
}

// The comparison is case-sensitive, so "Win" and "LOSS" fall to T, as does an empty result. No
// input gives an empty string.
TEST(FormLetters, OneLetterPerResultExactText) {
    EXPECT_EQ(form_letters({}), "");
    EXPECT_EQ(form_letters({"win", "loss", "tie", "Win", "LOSS", ""}), "WLTTTT");
}

TEST_F(StatsDbTest, SessionHiddenWhileIdle) {
    const std::int64_t now = 100'000;
    struct Case {
        const char* what;
        std::optional<std::int64_t> ended_at;
        std::int64_t started_at;
        std::optional<std::int64_t> max_idle_ms;
        bool in_progress;
        bool shown;
    };
    // Times are in seconds but the limit is in milliseconds, cut down to whole seconds; a session
    // is hidden once its idle time exceeds that. So 1999 ms allows 1 s, and 999 ms allows 0 s. For
    // an end at the lowest 64-bit value, now minus end does not fit in 64 bits, and the session
    // must still come out as long idle.
    const Case cases[] = {
        {"1800 s of 1800000 ms", now - 1800, now - 5000, 1'800'000, false, true},
        {"1801 s of 1800000 ms", now - 1801, now - 5000, 1'800'000, false, false},
        {"1999 ms allows 1 s", now - 1, now - 5000, 1999, false, true},
        {"1999 ms refuses 2 s", now - 2, now - 5000, 1999, false, false},
        {"999 ms allows the same second only", now, now - 5000, 999, false, true},
        {"999 ms refuses 1 s", now - 1, now - 5000, 999, false, false},
        {"no end yet: measured from the start", std::nullopt, now - 61, 60'000, false, false},
        {"no end yet, recent start", std::nullopt, now - 60, 60'000, false, true},
        {"no idle check", now - 1'000'000, now - 2'000'000, std::nullopt, false, true},
        {"an end at the very start of time (foreign data)", std::numeric_limits<std::int64_t>::min(), now - 5000,
         1'800'000, false, false},
        {"a match in progress is never idle", now - 1'000'000, now - 2'000'000, 1000, true, true},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM sessions");
        const auto session = add_session(c.started_at, c.ended_at);
        MatchRecorder recorder;
        // The recorder holds the match in progress, which names this session. That keeps the
        // session on show although its end lies 1,000,000 s back and the limit is one second.
        if (c.in_progress) recorder.replace(MatchInProgress{.map = "de_dust2", .mode = "premier", .session_id = session});
        // A fixed clock makes the one-second boundaries exact, however long the test takes.
        auto result = stats_get_session(db(), recorder, c.max_idle_ms, testing::ClockAt(now));
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        // The outer result tells whether the query worked; the inner optional is empty for a
        // hidden session, which is not an error.
        ASSERT_EQ(result->has_value(), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ((*result)->session_id, session) << c.what;
        }
    }
}

TEST_F(StatsDbTest, SessionIsTheNewestByIdAndNoneWithoutSessions) {
    MatchRecorder recorder;
    // Having no session is a normal, empty answer, with or without an idle limit.
    auto none = stats_get_session(db(), recorder, 1000, testing::ClockAt(50));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
    auto none_unchecked = stats_get_session(db(), recorder, std::nullopt, testing::ClockAt(50));
    ASSERT_TRUE(none_unchecked);
    EXPECT_FALSE(none_unchecked->has_value());

    add_session(300);
    // Stored later but started earlier (100 against 300), so picking by start time would choose
    // the other session. The chat bot's snapshot, tested below, does go by start time.
    const auto newest_by_id = add_session(100);
    add_match({.result = "win", .session_id = newest_by_id});
    auto s = stats_get_session(db(), recorder, std::nullopt, testing::ClockAt(50));
    ASSERT_TRUE(s && s->has_value());
    EXPECT_EQ((*s)->session_id, newest_by_id);
    EXPECT_EQ((*s)->wins, 1);
}

TEST_F(StatsDbTest, TiltCountsLossesInARowFromTheNewest) {
    // Newest first: loss, loss, loss, win, loss; then an older "Loss".
    const char* results[] = {"Loss", "loss", "win", "loss", "loss", "loss"};
    std::int64_t t = 100;
    // Each match starts one second after the one before, so the last entry of the array is the
    // newest.
    for (const char* r : results) add_match({.started_at = t++, .result = r});

    struct Case {
        std::int64_t streak;
        bool enabled;
        std::int64_t window;
        bool tilted;
        const char* reason;
    };
    // The run is three losses, ended by the win. The window caps how many matches are looked at:
    // with 2, a streak of 3 is out of reach, and a streak of 2 is reported as 2. A window of -1
    // sets no cap. The reason gives the losses counted, not the streak asked for, so a streak of 0
    // still reports 3.
    const Case cases[] = {
        {3, true, 10, true, "3 losses in a row"},
        {4, true, 10, false, ""},
        {3, true, 2, false, ""},
        {2, true, 2, true, "2 losses in a row"},
        {3, true, -1, true, "3 losses in a row"},
        {0, true, 10, true, "3 losses in a row"},
        {3, false, 10, false, ""},
    };
    for (const auto& c : cases) {
        auto tilt = stats_get_tilt(db(), c.streak, c.enabled, c.window);
        ASSERT_TRUE(tilt) << tilt.error();
        EXPECT_EQ(tilt->tilted, c.tilted) << c.streak << "/" << c.window;
        EXPECT_EQ(tilt->reason, c.reason) << c.streak << "/" << c.window;
        EXPECT_EQ(tilt->suggestion, c.tilted ? "Take a short break \xE2\x80\x94 step away, stretch, and come back fresh."
                                             : "");
    }

    // A streak of 0 is met even when the newest result is a win; a stored
    // "Loss" is not a loss.
    add_match({.started_at = t++, .result = "win"});
    add_match({.started_at = t++, .result = "Loss"});
    auto zero = stats_get_tilt(db(), 0, true, 10);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->tilted);
    EXPECT_EQ(zero->reason, "0 losses in a row");
}

TEST_F(StatsDbTest, TiltTakesEqualStartsByIdAndSkipsUnreadableResults) {
    add_match({.started_at = 10, .result = "win"});
    add_match({.started_at = 10, .result = "loss"});  // higher id: newer
    add_match({.started_at = 11, .result = "loss"});
    // The third row stored, and the newest. A blob stays a blob in a TEXT column, so its result
    // can't be read as text; it is passed over without ending the run.
    exec("UPDATE matches SET result = x'00' WHERE id = 3");
    auto tilt = stats_get_tilt(db(), 1, true, 10);
    ASSERT_TRUE(tilt);
    // After the skipped row comes id 2, a loss, then id 1, a win, which makes 1. If equal starts
    // were taken in the other order, the win would come first and the streak of 1 would not be
    // met.
    EXPECT_EQ(tilt->reason, "1 losses in a row");
}

TEST_F(StatsDbTest, SnapshotForTheChatBot) {
    // No sessions: the figures cover every match.
    // The peak is an older match's; the current rating the newest rated one's.
    add_match({.map = "de_overpass", .started_at = 10, .result = "win", .kills = 30, .deaths = 10,
               .cs_rating = 16500});
    add_match({.map = "de_nuke", .started_at = 20, .result = "loss", .kills = 10, .deaths = 20, .cs_rating = 16000});
    add_match({.map = "de_train", .started_at = 30, .result = "loss", .score_self = 9, .score_enemy = 13,
               .kills = 8, .deaths = 16, .cs_rating_delta = -250});
    {
        // The enclosing block gives the lock back before the fixture adds more rows below.
        auto lock = db().lock();
        const StatsSnapshot snap = build_stats_snapshot(lock.conn());
        EXPECT_EQ(snap.session_wins, 1);
        EXPECT_EQ(snap.session_losses, 2);
        EXPECT_EQ(snap.session_net, -1);
        // Kills 30 + 10 + 8 over deaths 10 + 20 + 16.
        EXPECT_EQ(snap.session_kd, 48.0 / 46.0);
        EXPECT_EQ(snap.session_form, "WLL");
        // The newest match, de_train, carries a rating change but no rating, so the value comes
        // from de_nuke before it.
        EXPECT_EQ(snap.current_rating, 16000);
        EXPECT_EQ(snap.peak_rating, 16500);
        ASSERT_TRUE(snap.latest_match);
        EXPECT_EQ(snap.latest_match->map, "de_train");
        EXPECT_EQ(snap.latest_match->result, "loss");
        EXPECT_EQ(snap.latest_match->score_self, 9);
        EXPECT_EQ(snap.latest_match->score_enemy, 13);
        EXPECT_EQ(snap.latest_match->kills, 8);
        EXPECT_EQ(snap.latest_match->deaths, 16);
        EXPECT_EQ(snap.latest_match->cs_rating_delta, -250);
    }

    // The current session is the newest by start time, not by id.
    const auto later = add_session(900, std::nullopt, 5);
    // Gets the higher id but starts earlier than 900, so it must not become the current session.
    add_session(800);
    add_match({.started_at = 40, .result = "win", .kills = 5, .deaths = 0, .session_id = later});
    auto lock = db().lock();
    const StatsSnapshot snap = build_stats_snapshot(lock.conn());
    EXPECT_EQ(snap.session_wins, 1);
    EXPECT_EQ(snap.session_losses, 0);
    // The value stored with the session, not 1 win minus 0 losses.
    EXPECT_EQ(snap.session_net, 5);
    EXPECT_EQ(snap.session_kd, 5.0);
    EXPECT_EQ(snap.session_form, "W");
}

TEST(StatsSnapshotApp, NothingWithoutAnOpenDatabase) {
    // Declared before the app that is built on it, so it is destroyed after the app.
    platform::HeadlessShell shell;
    app::App app(shell, web::AppContext{}, Clock::system(), RuntimeOptions{1, 1, 4});
    // No database has been registered with this app; both calls answer with no value instead of
    // failing.
    EXPECT_EQ(load_stats_snapshot(app), std::nullopt);
    EXPECT_EQ(stats_latest_cs_rating(app), std::nullopt);
    app.shutdown();
}

}  // namespace
}  // namespace qivo::stats
