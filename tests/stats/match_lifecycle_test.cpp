// Beginning, feeding and dropping a match, and the sessions it is filed in.
#include "stats/match_lifecycle.hpp"
#include "streaming/betting/betting_state.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lens/lens_hub.hpp"
#include "lens/lens_usage.hpp"
#include "lifecycle_fixture.hpp"

namespace qivo::stats {
namespace {

using testing::LifecycleTest;

// Runs the lifecycle functions directly with a fixed clock, so session gaps can be tested to the
// second without waiting.
class MatchLifecycle : public LifecycleTest {
protected:
    // `now` is in seconds but the gap in milliseconds, so the default of 1'800'000 allows 1'800
    // seconds. On failure the test records the error and goes on with -1, which matches no real
    // session id.
    std::int64_t begin(std::int64_t now, std::int64_t gap_ms = 1'800'000) {
        auto id = stats_begin_match(*app_, db(), recorder_, "de_inferno", "competitive", gap_ms, testing::ClockAt(now));
        EXPECT_TRUE(id) << id.error();
        return id.value_or(-1);
    }
    std::int64_t session_count() {
        auto lock = db().lock();
        return lock->prepare("SELECT COUNT(*) FROM sessions")->single_int64().value_or(-1);
    }
};

// The gap is cut to whole seconds and its end is included: a session last active at 20'000 is
// reused at 21'800 but not at 21'801. In the same way 1'999 ms counts as one second and 999 ms as
// none.
TEST_F(MatchLifecycle, SessionIsReusedWithinTheGapAndMadeAfterIt) {
    struct Case {
        const char* what;
        std::int64_t gap_ms;
        std::optional<std::int64_t> ended_at;
        std::int64_t now;
        bool reused;
    };
    // The newest session started at 10000; ended_at is its last finished match.
    const Case cases[] = {
        {"exactly the gap", 1'800'000, 20'000, 21'800, true},
        {"one second over", 1'800'000, 20'000, 21'801, false},
        {"no match finished: measured from the start", 1'800'000, std::nullopt, 11'800, true},
        {"no match finished, one second over", 1'800'000, std::nullopt, 11'801, false},
        {"1999 ms allows one second", 1'999, 20'000, 20'001, true},
        {"999 ms allows the same second only", 999, 20'000, 20'001, false},
        {"999 ms, same second", 999, 20'000, 20'000, true},
        {"a last activity at the very start of time (foreign data)", 1'800'000,
         std::numeric_limits<std::int64_t>::min(), 20'000, false},
    };
    for (const auto& c : cases) {
        // Clears the sessions of the previous case, so the one added next is the newest and the
        // only candidate for reuse.
        exec("DELETE FROM sessions");
        const auto newest = add_session(10'000, c.ended_at);
        const auto id = begin(c.now, c.gap_ms);
        if (c.reused) {
            EXPECT_EQ(id, newest) << c.what;
        } else {
            EXPECT_GT(id, newest) << c.what;
        }
        // Taking the match empties the recorder for the next case and shows that it was filed
        // under the id that begin returned.
        auto held = recorder_.take();
        ASSERT_TRUE(held) << c.what;
        EXPECT_EQ(held->session_id, id) << c.what;
        EXPECT_EQ(held->started_at, c.now) << c.what;
    }
}

TEST_F(MatchLifecycle, SessionIdsGoOnAfterClearingHistoryAndNewSessionIsFoundByBegin) {
    EXPECT_EQ(begin(1'000), 1);
    EXPECT_EQ(*stats_new_session(db(), testing::ClockAt(1'100)), 2);
    // The new session has the highest id, so a begin within the gap reuses it.
    EXPECT_EQ(begin(1'200), 2);

    // Puts a row in each table that is to be cleared, so the zero counts below prove a deletion.
    // The live_rank row is the counterexample: it has to survive.
    add_match({.session_id = 2});
    exec("INSERT INTO scout_players (steam_id64, first_seen, last_seen) VALUES ('1', 1, 1)");
    exec("INSERT INTO encounters (steam_id64, match_id, started_at) VALUES ('1', 1, 1)");
    exec("INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, 15000, 'de_inferno', 1)");
    ASSERT_TRUE(stats_clear_history(db()));

    auto lock = db().lock();
    for (const char* table : {"sessions", "matches", "encounters", "scout_players"}) {
        auto n = lock->prepare(std::string("SELECT COUNT(*) FROM ") + table)->single_int64();
        EXPECT_EQ(n.value_or(-1), 0) << table;
    }
    EXPECT_EQ(lock->prepare("SELECT COUNT(*) FROM live_rank")->single_int64().value_or(-1), 1);
    auto recorded = recorder_.take();
    ASSERT_TRUE(recorded) << "clearing leaves the recorder alone";
    // The table is empty by now, yet the next id is 3 and not 1. Numbering goes on, so an id from
    // before the clearing cannot come to mean another session.
    EXPECT_EQ(*insert_session(lock.conn(), 2'000), 3);
}

// The session started at 500 and the match begins at 1'500, within the 1'800 seconds, so it is
// reused and its win and loss feed the title. The rating comes from the second match, the one that
// has one.
TEST_F(MatchLifecycle, BeginCallsOutInOrderWithoutHoldingTheDatabase) {
    add_session(500);
    add_match({.result = "win", .session_id = 1});
    add_match({.started_at = 1'100, .result = "loss", .cs_rating = 15'200, .session_id = 1});
    // Read beforehand because only the increase matters, not the value the counter starts from.
    const auto generation = streaming_->clip_generation.load();
    begin(1'500);

    EXPECT_EQ(call_names(), std::vector<std::string>{});
    EXPECT_EQ(streaming_->clip_generation.load(), generation + 1) << "the streaming engine's match reset ran once";
    EXPECT_EQ(prediction_jobs(), std::vector<std::string>{}) << "automatic predictions are off";
    // The channel title is rendered from the session's figures.
    auto channel = title();
    EXPECT_EQ(channel["sessionWins"], "1");
    EXPECT_EQ(channel["sessionLosses"], "1");
    EXPECT_EQ(channel["sessionForm"], "WL");
    EXPECT_EQ(channel["rating"], "15200");
    EXPECT_EQ(moments(), std::vector<std::string>{"match_start"});
    // The event's own context leaves the session figures null even though the title, rendered from
    // the same session, has them.
    auto fired = fired_context("match_start");
    EXPECT_TRUE(fired["sessionWins"].is_null());
    EXPECT_TRUE(fired["rating"].is_null());
}

// Covers the path from a match start through the configured trigger to the usage count and the
// message for the page.
TEST_F(MatchLifecycle, ALensTriggerOnTheMatchStartCountsOneUse) {
    ASSERT_TRUE(lens::init_lens_usage_schema(*db_->lock()));
    auto hub = lens::new_lens_hub("tok", false);
    app_->states().put(hub);
    hub->clients = 1;
    // Subscribed before the match begins, so the message is already waiting when try_receive looks
    // for it at the end.
    auto page = hub->page_channel.subscribe();
    {
        std::lock_guard lock(streaming_->lens_catalog.entries.mu);
        streaming_->lens_catalog.entries.value = {{"L", "g", "Lens", "", ""}};
    }
    {
        std::lock_guard lock(streaming_->config_cache.mu);
        auto& lenses = streaming_->config_cache.value->lenses;
        lenses.categories = {{"g", "G", 0, false, false}};
        lens::LensCs2Trigger on_start;
        on_start.id = "start-lens";
        on_start.enabled = true;
        on_start.event = streaming::config::TriggerEvent::match_start;
        // The pick names lens "L", the id entered in the catalog above; its category "g" is the
        // one defined in the configuration.
        on_start.pick = {lens::LensPickKind::specific, "L", ""};
        lenses.cs2_triggers = {on_start};
    }
    add_session(500);
    begin(1'500);
    // Comparing the whole map shows both that the use was counted once and that no other lens was
    // charged.
    EXPECT_EQ(lens::lens_usage_counts(*app_), (std::map<std::string, std::int64_t>{{"L", 1}}));
    EXPECT_TRUE(page.try_receive().is_message());
}

TEST_F(MatchLifecycle, FailedSessionInsertFailsBeginAndTouchesNothing) {
    // A match already in the recorder makes an early replacement visible: the insert has to
    // succeed before the recorder is touched, or this match would be lost.
    recorder_.replace({.map = "old", .mode = "premier", .session_id = 7, .started_at = 1});
    // A trigger makes the session insert fail the way a full disk would.
    exec("CREATE TRIGGER no_sessions BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'no room'); END");
    // There is no session to reuse, so begin must insert one and runs into the trigger. SQLite
    // passes on the text given to RAISE, which is why the error reads "no room".
    auto id = stats_begin_match(*app_, db(), recorder_, "de_nuke", "premier", 1'800'000, testing::ClockAt(1'000));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "no room");
    EXPECT_EQ(recorder_.take()->map, "old");
    EXPECT_TRUE(call_names().empty());
}

TEST_F(MatchLifecycle, RoundsCountDamageAndHeadshotsOnlyWhenPositive) {
    stats_record_round(recorder_, true, 100, 1);  // no match yet: nothing
    EXPECT_FALSE(recorder_.in_progress());

    begin(1'000);
    // Damage adds up to 120 + 5 = 125; the -50 and the -3 headshots are ignored rather than
    // subtracted. All four rounds still count as played, two of them as won.
    stats_record_round(recorder_, true, 120, 2);
    stats_record_round(recorder_, false, -50, 0);
    stats_record_round(recorder_, false, 0, -3);
    stats_record_round(recorder_, true, 5, 0);
    auto m = recorder_.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rounds_played, 4u);
    EXPECT_EQ(m->rounds_won, 2u);
    EXPECT_EQ(m->total_dmg, 125u);
    EXPECT_EQ(m->hs_kills, 2u);

    // A counter stops at the largest figure a row keeps: it never wraps
    // round to a small one.
    begin(2'000);
    stats_record_round(recorder_, true, 100, 0);
    // Cut to 32 bits, 2^32 + 5 would become 5 and the total 105. The next call adds the largest
    // 64-bit figure to a counter that is already full.
    stats_record_round(recorder_, true, (std::int64_t{1} << 32) + 5, 0);
    stats_record_round(recorder_, true, std::numeric_limits<std::int64_t>::max(), 0);
    m = recorder_.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->total_dmg, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(MatchLifecycle, AbandonDropsTheMatchAndVoidsBetsEvenWithNothingRecorded) {
    // With no match in progress this has to pass quietly, since the front end may abandon at any
    // time.
    stats_abandon_match(*app_, recorder_);
    begin(1'000);
    seed_markets({{"m-1", streaming::betting::MarketKind::match}, {"sv-1-5", streaming::betting::MarketKind::survive}});
    // Forgets what the first abandon, the begin and the seeding recorded, so the list below holds
    // just the calls of the second abandon.
    clear_calls();
    stats_abandon_match(*app_, recorder_);
    EXPECT_FALSE(recorder_.in_progress());
    EXPECT_TRUE(market_ids().empty());
    EXPECT_EQ(call_names(), (std::vector<std::string>{"obs", "obs"}));
    {
        std::lock_guard lock(streaming_->part<streaming::betting::BettingParts>().betting_state.mu);
        EXPECT_FALSE(streaming_->part<streaming::betting::BettingParts>().betting_state.value.current_round) << "the next round starts a new match";
    }
    auto lock = db().lock();
    // An abandoned match is dropped from memory without being filed, so it cannot affect later
    // figures.
    EXPECT_EQ(lock->prepare("SELECT COUNT(*) FROM matches")->single_int64().value_or(-1), 0);
}

}  // namespace
}  // namespace qivo::stats
