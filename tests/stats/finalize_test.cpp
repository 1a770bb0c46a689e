// The end of a match: the stored row, the session, the pre-match rating, the
// moments and the calls out, in their order.
#include "stats/finalize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "lifecycle_fixture.hpp"
#include "program/match_wiring.hpp"
#include "stats/live_rating.hpp"
#include "stats/match_figures.hpp"
#include "scout/roster_state.hpp"
#include "app/remote_config.hpp"
#include "stats/match_lifecycle.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "support/loopback_server.hpp"
#include "support/settled_requests.hpp"

namespace qivo::stats {
namespace {

using testing::LifecycleTest;

// The tests pass their own clock and state times relative to this one, so durations and ages come
// out exact.
constexpr std::int64_t kNow = 1'700'000'000;

// The tests read a finish from several sides: the returned result, the stored rows, the moments
// fired and the log of calls out. Calls gather in that log until it is cleared, so a test that
// checks their order has to clear whatever came before.
class Finalize : public LifecycleTest {
protected:
    // A valid win to start from: 13-9, 20 kills to 10 deaths for a ratio of 2.0, and a streak
    // length of 3, which decides when the streak moments fire. Map and mode count only when
    // nothing is recorded; a match begun on the recorder brings its own.
    FinalizeArgs args(std::string result = "win") {
        FinalizeArgs a;
        a.map = "de_anubis";
        a.mode = "competitive";
        a.kills = 20;
        a.deaths = 10;
        a.assists = 4;
        a.mvps = 3;
        a.score = 50;
        a.score_self = 13;
        a.score_enemy = 9;
        a.result = std::move(result);
        a.tilt_streak = 3;
        a.tilt_enabled = true;
        a.tilt_window = 5;
        return a;
    }
    // Each finish and begin waits for its channel title, so no title job
    // of one lands among the calls of the next.
    FinalizeResult finalize(const FinalizeArgs& a, std::int64_t now = kNow) {
        // Read before the call, because the title goes out as a job of its own and may already be
        // counted by the time the call returns.
        const auto sent = title_count();
        auto r = stats_finalize_match(*app_, db(), recorder_, a, testing::ClockAt(now));
        EXPECT_TRUE(r) << r.error();
        titles(sent + 1);
        // A failed finish has already been reported as a test failure; an empty result lets the
        // test run on without reading a missing value.
        return r ? std::move(*r) : FinalizeResult{};
    }
    // Matches finished from now on get the rating set by rate_next, as the
    // sync would bring it (a trigger stands in for it).
    void rate_matches() {
        // The trigger fires as part of the insert, so the rating is already there when the finish
        // reads its row back, and the returned match carries it. The source it sets marks the
        // rating as one from Steam.
        exec("CREATE TABLE next_rating (rating INTEGER, delta INTEGER); "
             "CREATE TRIGGER rate_finished AFTER INSERT ON matches BEGIN UPDATE matches SET "
             "cs_rating = (SELECT rating FROM next_rating), cs_rating_delta = (SELECT delta FROM next_rating), "
             "cs_rating_source = 'gc' WHERE id = NEW.id; END");
    }
    // The old row is removed first, since the trigger's sub-queries read a single value from the
    // table. An unset rating or delta is stored as NULL and reaches the match as NULL.
    void rate_next(std::optional<std::int64_t> rating, std::optional<std::int64_t> delta) {
        exec("DELETE FROM next_rating");
        auto lock = db().lock();
        auto stmt = lock->prepare("INSERT INTO next_rating (rating, delta) VALUES (?1, ?2)");
        ASSERT_TRUE(stmt->bind_all(rating, delta));
        ASSERT_TRUE(stmt->run());
    }
    void begin(std::string map, std::string mode, std::int64_t now) {
        // The same wait as in finalize, and then the log is cleared, so that the calls a test
        // reads afterwards belong to the finish alone.
        const auto sent = title_count();
        ASSERT_TRUE(stats_begin_match(*app_, db(), recorder_, std::move(map), std::move(mode), 1'800'000, testing::ClockAt(now)));
        titles(sent + 1);
        clear_calls();
    }
};

// Nothing was begun, so start and end are both the time of the finish, no round is counted and ADR
// stays unset. The loop finishes twice to show that the second match joins the session the first
// one made.
TEST_F(Finalize, EmptyRecorderAndNoSessionStoresTheBareFigures) {
    for (std::int64_t kills : {20, 0}) {
        auto a = args();
        a.kills = kills;
        auto r = finalize(a);
        EXPECT_EQ(r.match.started_at, kNow);
        EXPECT_EQ(r.match.ended_at, kNow);
        EXPECT_EQ(r.match.map, "de_anubis");
        EXPECT_EQ(r.match.mode, "competitive");
        EXPECT_EQ(r.match.source, "gsi");
        EXPECT_FALSE(r.match.adr);
        // No headshots in 20 kills is a share of 0.0, a real figure. With 0 kills there is nothing
        // to divide by, so the share is unset.
        EXPECT_EQ(r.match.hs_pct, kills > 0 ? std::optional<double>(0.0) : std::nullopt);
        EXPECT_EQ(r.match.session_id, 1) << "made on the first finish, reused on the second";
        EXPECT_EQ(r.session.session_id, 1);
    }
    auto lock = db().lock();
    EXPECT_EQ(lock->prepare("SELECT rounds_played FROM matches WHERE id = 1")->single_int64().value_or(-1), 0);
    EXPECT_EQ(lock->prepare("SELECT ended_at FROM sessions WHERE id = 1")->single_int64().value_or(-1), kNow);
    // A win adds one to the session's net result, so two wins give 2.
    EXPECT_EQ(lock->prepare("SELECT net_result FROM sessions WHERE id = 1")->single_int64().value_or(-1), 2);
}

TEST_F(Finalize, AdrAndHeadshotShareComeFromTheRecordedRounds) {
    struct Case {
        std::uint32_t rounds;
        std::int64_t damage;
        std::optional<double> adr;
    };
    // 2000 damage over 24 rounds is about 83.3 a round. No damage at all over the same rounds
    // gives no ADR, not an ADR of zero.
    const Case cases[] = {{24, 2000, 2000.0 / 24.0}, {24, 0, std::nullopt}};
    for (const auto& c : cases) {
        begin("de_dust2", "competitive", kNow - 3'000);
        // All the damage sits in the first round, so the figure has to come from the total. One
        // headshot in each of the first five rounds makes 5, and 5 of the 20 kills is 25 percent.
        for (std::uint32_t i = 0; i < c.rounds; ++i) stats_record_round(recorder_, i % 2 == 0, i == 0 ? c.damage : 0, i < 5 ? 1 : 0);
        auto r = finalize(args());
        EXPECT_EQ(r.match.map, "de_dust2") << "the recorded map wins over the argument";
        EXPECT_EQ(r.match.started_at, kNow - 3'000);
        ASSERT_EQ(r.match.adr.has_value(), c.adr.has_value());
        if (c.adr) {
            EXPECT_DOUBLE_EQ(*r.match.adr, *c.adr);
        }
        EXPECT_DOUBLE_EQ(r.match.hs_pct.value_or(-1), 25.0);  // 5 of 20 kills
        // The finish takes the recorded match away, so the next begin starts from an empty
        // recorder.
        EXPECT_FALSE(recorder_.in_progress());
    }
}

// The arguments say "competitive" in each case; a confident enough rating read before the match
// turns that into "premier" and is stamped on the row. One vote, at 60, is too weak and leaves no
// stamp. Two equal votes, at 85, or a live row of the same map, at 95, are enough.
TEST_F(Finalize, PreMatchReadingDecidesPremierAndIsStamped) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> votes;
        std::optional<std::string> live_map;  // a live-rank row for this map
        std::string mode;
        std::optional<std::int64_t> rating;
        std::optional<std::int64_t> confidence;
    };
    const Case cases[] = {
        {"two votes: confidence 85", {15'000, 15'000}, std::nullopt, "premier", 15'000, 85},
        {"one vote: confidence 60", {15'000}, std::nullopt, "competitive", std::nullopt, std::nullopt},
        {"of equal counts the later wins", {14'000, 15'000, 14'000, 15'000}, std::nullopt, "premier", 15'000, 85},
        {"live row of this map, no votes", {}, "de_anubis", "premier", 16'000, 95},
        {"live row of another map", {15'000}, "de_nuke", "competitive", std::nullopt, std::nullopt},
    };
    // The finish looks the votes up in the app's states, so the object has to be put there; the
    // test keeps its own pointer to cast votes and to look at what is left.
    auto live = std::make_shared<stats::LiveRatingState>();
    app_->states().put(live);
    for (const auto& c : cases) {
        // Rows of the case before would otherwise be rated or read in this one.
        exec("DELETE FROM live_rank; DELETE FROM matches");
        // An earlier premier match without a rating: a premier finish
        // reconciles, and the finished match's reading rates it.
        const auto earlier = add_match({.started_at = kNow - 5'000});
        // In the case of equal counts, 14'000 and 15'000 have two votes each, and the last vote
        // cast, 15'000, decides.
        for (auto v : c.votes) live->vote(v, "de_anubis");
        if (c.live_map) {
            auto lock = db().lock();
            // A minute old and so still fresh: whether this row is used depends on its map alone.
            auto stmt = lock->prepare("INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, 16000, ?1, ?2)");
            ASSERT_TRUE(stmt->bind_all(*c.live_map, kNow - 60));
            ASSERT_TRUE(stmt->run());
        }
        clear_calls();
        auto r = finalize(args());
        EXPECT_EQ(r.match.mode, c.mode) << c.what;
        EXPECT_EQ(r.match.ocr_pre_rating, c.rating) << c.what;
        EXPECT_EQ(r.match.ocr_confidence, c.confidence) << c.what;
        auto lock = db().lock();
        auto earlier_rating = lock->prepare("SELECT cs_rating FROM matches WHERE id = ?1");
        ASSERT_TRUE(earlier_rating->bind_all(earlier));
        ASSERT_TRUE(*earlier_rating->step());
        // The rating read before this match is also the rating the previous one ended with, so the
        // earlier unrated match receives it. Without a confident reading it stays NULL.
        EXPECT_EQ(*earlier_rating->row().opt_int64(0), c.rating) << c.what;
        const auto rows = lock->prepare("SELECT COUNT(*) FROM live_rank")->single_int64().value_or(-1);
        // A premier finish clears the live row; otherwise it stays.
        EXPECT_EQ(rows, c.live_map && c.mode != "premier" ? 1 : 0) << c.what;
        // Taken whether or not the reading was good enough, so no vote carries over into the next
        // match.
        EXPECT_FALSE(live->take()) << "the votes are taken: " << c.what;
    }
}

// The row is for the right map, so only its age can rule it out. The finish at 11'801 is 10'801
// seconds after 1000, one more than three hours. The second time is the lowest 64-bit value, and
// subtracting it from the present overflows unless that is checked for. Either way the row is
// deleted, although a fresh row survives a finish that is not premier.
TEST_F(Finalize, StaleLiveRowIsDroppedAndNotUsed) {
    // Three hours and a second old, and a capture time no clock gives
    // (foreign data) whose age does not fit in 64 bits.
    for (std::string_view captured_at : {"1000", "-9223372036854775808"}) {
        exec("INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, 16000, 'de_anubis', " +
             std::string(captured_at) + ")");
        auto r = finalize(args(), 1000 + 10'801);
        EXPECT_EQ(r.match.mode, "competitive") << captured_at;
        auto lock = db().lock();
        EXPECT_EQ(lock->prepare("SELECT COUNT(*) FROM live_rank")->single_int64().value_or(-1), 0) << captured_at;
    }
}

TEST_F(Finalize, TieFiresNoMomentsVoidsTheMatchsMarketsAndCancelsThePrediction) {
    using streaming::betting::MarketKind;
    // One market on the match and one on a single round: a tie voids both, which is why the log
    // shows two snapshots before the recap.
    seed_markets({{"m-1", MarketKind::match}, {"rw-1-5", MarketKind::round}});
    track_prediction();
    auto r = finalize(args("tie"));
    // A tie moves the session's net result neither way.
    EXPECT_EQ(r.session.net_result, 0);
    EXPECT_TRUE(moments().empty());
    // Each voided market sends the betting snapshot.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"obs", "obs", "hub_recap"}));
    EXPECT_TRUE(market_ids().empty());
    EXPECT_EQ(prediction_jobs(), std::vector<std::string>{"cancel"}) << "the tracked prediction ends canceled";
    EXPECT_EQ(title()["result"], "Tie");
    auto events = shell_.events();
    ASSERT_FALSE(events.empty());
    // The finished event comes last, after the betting events, and carries no data.
    EXPECT_EQ(events.back().event, "stats:finalized");
    EXPECT_EQ(events.back().payload, "null");
}

TEST_F(Finalize, WinsInARowRatingAndPersonalBestInTheirOrder) {
    // Three premier wins in one session; each gets its rating after the
    // match from Steam (a trigger stands in for the rating the sync brings),
    // which the reconciliation keeps.
    rate_matches();
    struct Step {
        std::optional<std::int64_t> rating;
        std::optional<std::int64_t> delta;
        std::vector<std::string> moments;
    };
    // A rating without a delta fires no rank moment, as in the first step. The third step sets off
    // everything at once: +100 is a rise, three wins in a row reach the streak length, and 15'100
    // beats the best of 15'000. The moments are compared in order.
    const Step steps[] = {
        {15'000, std::nullopt, {"match_win", "personal_best"}},  // first rated match ever
        {15'000, 0, {"match_win"}},                               // equal to the best: not a new one
        {15'100, 100, {"match_win", "rank_up", "win_streak", "personal_best"}},
    };
    std::int64_t t = kNow;
    for (const auto& s : steps) {
        begin("de_anubis", "premier", t);
        seed_markets({{"m-1", streaming::betting::MarketKind::match}});
        rate_next(s.rating, s.delta);
        auto r = finalize(args(), t + 2'000);
        EXPECT_EQ(moments(), s.moments);
        EXPECT_EQ(r.match.cs_rating, s.rating);
        // The next match begins 100 seconds after this one ends, and the three wins are counted in
        // one session below.
        t += 2'100;
    }
    // The calls out of the last finish, in order, none with the database
    // held; its four moments were fired before them (read above).
    EXPECT_EQ(call_names(), (std::vector<std::string>{"obs", "hub_recap"}));
    const auto context = fired_context("match_win");
    EXPECT_EQ(context["result"], "Win");
    // The user's own rounds come first in the score text.
    EXPECT_EQ(context["score"], "13-9");
    EXPECT_EQ(context["winStreak"], 3);
    EXPECT_EQ(context["sessionWins"], 3);
    EXPECT_EQ(context["sessionForm"], "WWW");
    EXPECT_EQ(context["rating"], 15'100);
    EXPECT_EQ(context["rankChange"], 100);
    EXPECT_DOUBLE_EQ(context["kd"].get<double>(), 2.0);
    EXPECT_TRUE(context["mode"].is_null());
    // The match market was settled on the win (without wagers: no result).
    EXPECT_TRUE(market_ids().empty());
    // Each bet_state event overwrites the one before, so the last snapshot sent is the one
    // compared.
    nlohmann::json snapshot;
    for (const auto& e : shell_.events())
        if (e.event == "streaming:bet_state") snapshot = nlohmann::json::parse(e.payload);
    EXPECT_EQ(snapshot, nlohmann::json::parse(R"({"markets":[],"results":[]})"));
    // Each context carries its own set of values and nothing else.
    auto set_keys = [](const nlohmann::json& c) {
        // The context holds unset values as null, so those are dropped before the keys are
        // compared. The title's map has text only and simply lacks a key it has no value for.
        std::vector<std::string> keys;
        for (const auto& [key, value] : c.items())
            if (!value.is_null()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto title_keys = [](const std::map<std::string, std::string>& c) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : c) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const std::vector<std::string> shared{"map",         "rankChange",    "rating",     "result",     "score",
                                          "scoreEnemy",  "scoreSelf",     "sessionForm", "sessionLosses",
                                          "sessionWins"};
    const auto channel = title();
    EXPECT_EQ(title_keys(channel), shared);
    // The title gets the change as text with its sign, the moment's context as the plain number
    // 100.
    EXPECT_EQ(channel.at("rankChange"), "+100");
    // The moment carries what the title does plus the player's own figures and the streak. The
    // list is sorted again after adding them, because both sides of the comparison must be in the
    // same order.
    std::vector<std::string> own = shared;
    for (const char* key : {"assists", "deaths", "hsPct", "kd", "kills", "mvps", "winStreak"}) own.push_back(key);
    std::sort(own.begin(), own.end());
    EXPECT_EQ(set_keys(context), own);

    auto recap = stored_recap();
    EXPECT_EQ(broadcast_recap(), recap) << "the recap kept for the hub went to the overlay pages too";
    EXPECT_EQ(recap["rating"], 15'100);
    EXPECT_EQ(recap["ratingDelta"], 100);
    // The recent matches are listed newest first, so the +100 of the third win stands at the
    // front.
    ASSERT_EQ(recap["recent"].size(), 3u);
    EXPECT_EQ(recap["recent"][0]["ratingDelta"], 100);

    // A loss after the streak: no streak in the context.
    EXPECT_EQ(prediction_jobs(), std::vector<std::string>{}) << "no prediction is tracked";
    begin("de_anubis", "premier", t);
    rate_next(15'000, -100);
    track_prediction();
    finalize(args("loss"), t + 2'000);
    // The rating falls from 15'100 to 15'000, so the loss is followed by a rank moment. One loss
    // is no streak, and there is no new best.
    EXPECT_EQ(moments(), (std::vector<std::string>{"match_loss", "rank_down"}));
    EXPECT_EQ(fired_context("match_loss")["winStreak"], 0);
    // A win or a loss resolves the tracked prediction; only the tie above cancels it.
    EXPECT_EQ(prediction_jobs(), std::vector<std::string>{"resolve lost"});
}

// With milestone posts on, each finished rated match posts its milestones to
// the Discord webhook and the paired Telegram chat (both on 127.0.0.1).
TEST_F(Finalize, MilestonesOfARatedMatchReachDiscordAndTelegram) {
    qivo::testing::LoopbackHttpServer webhook;
    qivo::testing::LoopbackHttpServer relay;
    // Both the main relay address and the fallback point at the local server, so a retry on the
    // fallback stays on this machine too. They are set for the whole process and not for this app
    // alone, which is why the test puts them back further down.
    app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kTelegramProxyUrlKey, relay.url("")}}}});
    streaming::alerts::set_telegram_fallback_relay_base(relay.url(""));
    auto store = platform::open_settings_store(shell_);
    ASSERT_TRUE(store);
    // The stored accounts are read first and only two entries are replaced, so whatever else the
    // fixture put there is kept.
    auto accounts = (*store)->get(streaming::engine::kStreamingStoreKey).value_or(nlohmann::json::object());
    accounts["discordWebhook"] = webhook.url("/api/webhooks/1/t");
    accounts["telegram"] = {{"id", "install"}, {"secret", "secret"}, {"paired", true}};
    (*store)->set(streaming::engine::kStreamingStoreKey, accounts);
    {
        // The switches are set in the cached configuration under its own lock. The block ends
        // before the finish, so the lock is free again when the finish needs the settings.
        std::lock_guard lock(streaming_->config_cache.mu);
        streaming_->config_cache.value->discord.post_milestones = true;
        streaming_->config_cache.value->telegram.post_milestones = true;
    }
    rate_matches();
    begin("de_anubis", "premier", kNow);
    rate_next(15'100, 100);
    finalize(args(), kNow + 2'000);
    // The first rated match is a personal best, and its delta of +100 makes it a rise as well.
    // With a single win there is no streak.
    EXPECT_EQ(moments(), (std::vector<std::string>{"match_win", "rank_up", "personal_best"}));

    // The posts run in the background; without this wait the servers could be looked at before the
    // requests arrive.
    EXPECT_TRUE(qivo::testing::settle_requests(*app_));  // the posts answered
    // The runtime is stopped before the relay addresses are restored, so no job still under way
    // reads them while they change.
    app_->runtime().shutdown();
    app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{app::kTelegramProxyUrlKey, ""}}}});
    streaming::alerts::set_telegram_fallback_relay_base(std::string(streaming::alerts::kFallbackTelegramRelayBase));

    // Both posts begin their lines with the same UTF-8 prefixes and differ only in the markup for
    // bold text.
    const std::string peak = "\xF0\x9F\x8F\x94\xEF\xB8\x8F ";
    const std::string up = "\xF0\x9F\x93\x88 CS Rating ";
    ASSERT_EQ(webhook.requests().size(), 1u);
    // Both milestones share one post, the peak on the first line and the change on the second, so
    // each server sees a single request.
    EXPECT_EQ(nlohmann::json::parse(webhook.requests()[0].body)["embeds"][0]["description"],
              peak + "**New peak CS Rating: 15100**\n" + up + "**15100** (+100)");
    ASSERT_EQ(relay.requests().size(), 1u);
    const auto message = nlohmann::json::parse(relay.requests()[0].body);
    EXPECT_EQ(relay.requests()[0].target, "/tg/post/message");
    EXPECT_EQ(message["installId"], "install");
    EXPECT_EQ(message["linkPreview"], false);
    // Only the start is compared, because more text follows the blank line in the Telegram
    // message.
    EXPECT_TRUE(message["text"].get<std::string>().starts_with(peak + "<b>New peak CS Rating: 15100</b>\n" + up +
                                                               "<b>15100</b> (+100)\n\n"));
}

// The match itself has no rating in any of these cases, so the figure shown is borrowed: first
// from a confident reading, here 16'000, and failing that from the newest rated match. That is
// 14'000, not the older 13'000.
TEST_F(Finalize, ShownRatingFallsBackToAConfidentReadingThenToTheNewestStored) {
    struct Case {
        const char* what;
        bool older_rated_match;
        bool live_row;  // a confident reading of this map
        nlohmann::json rating;
    };
    const Case cases[] = {
        {"a confident reading comes before the newest stored rating", true, true, 16'000},
        {"no reading: the newest stored rating", true, false, 14'000},
        {"no reading and no stored rating: none", false, false, nullptr},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches; DELETE FROM live_rank");
        if (c.older_rated_match) {
            add_match({.started_at = kNow - 9'000, .cs_rating = 13'000});
            add_match({.started_at = kNow - 5'000, .cs_rating = 14'000});
        }
        if (c.live_row)
            exec("INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, 16000, 'de_anubis', " +
                 std::to_string(kNow - 60) + ")");
        clear_calls();
        auto r = finalize(args());
        // The borrowed figure is only shown. The stored match keeps no rating, so a rating that
        // arrives later is not mistaken for a change.
        EXPECT_EQ(r.match.cs_rating, std::nullopt) << c.what;
        EXPECT_EQ(stored_recap()["rating"], c.rating) << c.what;
        auto channel = title();
        // The title has the rating as text or not at all. Turning it into a number or null lets
        // one expected value serve the recap, the title and the moment.
        EXPECT_EQ(channel.count("rating") ? nlohmann::json(std::stoll(channel["rating"])) : nlohmann::json(), c.rating)
            << c.what;
        EXPECT_EQ(fired_context("match_win")["rating"], c.rating) << c.what;
    }
}

TEST_F(Finalize, LossesInARowAndTheFinishedEventAfterWinsAndLosses) {
    struct Step {
        const char* result;
        std::vector<std::string> moments;
    };
    // The streak length in the arguments is 3, so loss_streak fires first on the third loss and
    // again on the fourth. The opening win does not count towards it, and the last win ends it.
    const Step steps[] = {
        {"win", {"match_win"}},
        {"loss", {"match_loss"}},
        {"loss", {"match_loss"}},
        {"loss", {"match_loss", "loss_streak"}},  // three in a row
        {"loss", {"match_loss", "loss_streak"}},
        {"win", {"match_win"}},
    };
    std::int64_t t = kNow;
    std::size_t finished = 0;
    for (const auto& s : steps) {
        begin("de_anubis", "competitive", t);
        finalize(args(s.result), t + 2'000);
        EXPECT_EQ(moments(), s.moments) << "finish " << finished;
        // Events are not cleared between finishes, so the count covers the whole test and must
        // grow by exactly one each time.
        std::size_t events = 0;
        for (const auto& e : shell_.events())
            if (e.event == "stats:finalized") {
                ++events;
                EXPECT_EQ(e.payload, "null");
            }
        EXPECT_EQ(events, ++finished) << "each finish announces itself, a " << s.result << " too";
        t += 2'100;
    }
}

// Without both scores there is no text such as "13-9" to build, so it is null along with the
// single scores. The recap still has its score object, with null inside, and the player's own
// figures are not affected.
TEST_F(Finalize, NullScoresLeaveTheScoreTextOut) {
    auto a = args();
    a.score_self.reset();
    a.score_enemy.reset();
    auto r = finalize(a);
    EXPECT_FALSE(r.match.score_self);
    auto context = fired_context("match_win");
    EXPECT_TRUE(context["score"].is_null());
    EXPECT_TRUE(context["scoreSelf"].is_null());
    auto recap = stored_recap();
    EXPECT_EQ(recap["score"], (nlohmann::json{{"enemy", nullptr}, {"self", nullptr}}));
    EXPECT_EQ(recap["player"]["kills"], 20);
}

// Takes the lock for one query. A query that fails gives -1, so it cannot pass for a count of
// zero.
std::int64_t count_of(StatsDb& db, const char* sql) {
    auto lock = db.lock();
    return lock->query_int64(sql).value_or(-1);
}

// Figures no match can hold are refused with a sentence that names them,
// before anything is taken or written: the recorded match stays for a
// finish with figures that can be right.
TEST_F(Finalize, FiguresNoMatchCanHoldAreRefusedBeforeAnythingIsStored) {
    struct Case {
        const char* what;
        void (*spoil)(FinalizeArgs&);
        const char* error_part;
    };
    // Each case spoils one field of arguments that are otherwise valid, so the refusal can only
    // come from that field, and the error must name it. The "+ 1" cases are the first values past
    // their bound.
    const Case cases[] = {
        {"kills below zero", [](FinalizeArgs& a) { a.kills = -1; }, "kills (-1)"},
        {"kills of 2^63-1", [](FinalizeArgs& a) { a.kills = std::numeric_limits<std::int64_t>::max(); }, "kills"},
        {"deaths above the bound", [](FinalizeArgs& a) { a.deaths = kMaxPlayerCount + 1; }, "deaths"},
        {"assists below zero", [](FinalizeArgs& a) { a.assists = -3; }, "assists"},
        {"MVPs above the bound", [](FinalizeArgs& a) { a.mvps = kMaxPlayerCount + 1; }, "MVPs"},
        {"a scoreboard score of 2^63-1", [](FinalizeArgs& a) { a.score = std::numeric_limits<std::int64_t>::max(); }, "scoreboard score"},
        {"rounds won below zero", [](FinalizeArgs& a) { a.score_self = -1; }, "rounds won by your team"},
        {"rounds lost above the bound", [](FinalizeArgs& a) { a.score_enemy = kMaxTeamScore + 1; }, "other team"},
        {"a result \"x\"", [](FinalizeArgs& a) { a.result = "x"; }, "a win, a loss or a tie"},
        {"an empty result", [](FinalizeArgs& a) { a.result = ""; }, "a win, a loss or a tie"},
        {"a 100 KB map name", [](FinalizeArgs& a) { a.map = std::string(100'000, 'm'); }, "map name"},
        {"a mode with a line break", [](FinalizeArgs& a) { a.mode = "comp\netitive"; }, "mode name"},
        {"a tilt window below zero", [](FinalizeArgs& a) { a.tilt_window = -1; }, "tilt window"},
    };
    // A match with one round is recorded up front. It has to outlast all the refusals below and be
    // stored by the valid finish at the end.
    begin("de_vertigo", "competitive", kNow - 1'000);
    stats_record_round(recorder_, true, 90, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FinalizeArgs a = args();
        c.spoil(a);
        // Called directly, because the helper expects success and waits for a channel title that a
        // refused finish does not send.
        auto r = stats_finalize_match(*app_, db(), recorder_, a, testing::ClockAt(kNow));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
        EXPECT_EQ(count_of(db(), "SELECT COUNT(*) FROM matches"), 0);
        EXPECT_TRUE(recorder_.in_progress());
    }
    EXPECT_TRUE(call_names().empty()) << "nothing is announced";
    auto r = finalize(args());
    // The map comes from the recorder and not from the arguments, which say "de_anubis", and the
    // one round is still there. The recorded match was therefore kept and not rebuilt.
    EXPECT_EQ(r.match.map, "de_vertigo");
    EXPECT_EQ(r.match.rounds_played, 1);
}

// The row, its session's totals and the read-back land together: a failing
// insert or session update reports SQLite's text, stores nothing and keeps
// the recorded match for the next finish.
TEST_F(Finalize, AFailedWriteStoresNothingAndKeepsTheRecordedMatch) {
    // These words are spliced into the trigger's text. With the session update refused, the row
    // count of zero shows that a match already inserted is rolled back with it.
    for (const char* refused : {"INSERT ON matches", "UPDATE ON sessions"}) {
        SCOPED_TRACE(refused);
        begin("de_vertigo", "competitive", kNow - 1'000);
        stats_record_round(recorder_, true, 90, 1);
        // A trigger refuses the write the way a full disk would.
        exec(std::string("CREATE TRIGGER no_room BEFORE ") + refused +
             " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        auto r = stats_finalize_match(*app_, db(), recorder_, args(), testing::ClockAt(kNow));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "database or disk is full");
        EXPECT_EQ(count_of(db(), "SELECT COUNT(*) FROM matches"), 0);
        // The session made by the begin exists, so this looks for one that was touched: an end
        // time or a net result would be left over from a finish that failed.
        EXPECT_EQ(count_of(db(), "SELECT COUNT(*) FROM sessions WHERE ended_at IS NOT NULL OR net_result != 0"), 0);
        EXPECT_TRUE(call_names().empty()) << "nothing is announced";
        // Checked in detail, since an empty recorder or one begun anew would also let the next
        // finish succeed, but with the round and its 90 damage lost.
        recorder_.with([](const std::optional<MatchInProgress>& kept) {
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->map, "de_vertigo");
            EXPECT_EQ(kept->rounds_played, 1u);
            EXPECT_EQ(kept->total_dmg, 90u);
        });
        exec("DROP TRIGGER no_room");
        auto done = finalize(args());
        EXPECT_EQ(done.match.map, "de_vertigo");
        EXPECT_EQ(done.session.net_result, 1);
        EXPECT_EQ(count_of(db(), "SELECT COUNT(*) FROM matches"), 1);
        // The second round counts matches from zero again, so the first one's row has to go.
        ASSERT_TRUE(stats_clear_history(db()));
    }
}

// A row no match can hold, stored by an earlier version, no longer makes
// every later finish fail on the session's sums: it is left out, and said so.
TEST_F(Finalize, AStoredRowNoMatchCanHoldDoesNotBreakLaterFinishes) {
    begin("de_vertigo", "competitive", kNow - 1'000);
    const auto session = count_of(db(), "SELECT MAX(id) FROM sessions");
    // Added to the session's other kills, this figure overflows 64 bits, and SQLite's SUM fails
    // with an error when that happens. The row is written straight to the table, past the checks a
    // finish makes.
    add_match({.started_at = kNow - 2'000, .kills = std::numeric_limits<std::int64_t>::max(), .session_id = session});
    add_match({.started_at = kNow - 1'500, .kills = 1, .session_id = session});
    auto r = finalize(args());
    // The finished match and the one with a single kill are summed, 20 + 1 = 21. The impossible
    // row is reported as left out and counts neither as a match nor in the kills.
    EXPECT_EQ(r.session.matches, 2);
    EXPECT_EQ(r.session.kills, 21);
    EXPECT_EQ(r.session.left_out, 1);
}

TEST_F(Finalize, MatchWhoseSessionWasClearedIsStoredUnderOneThatExists) {
    std::int64_t newer = 0;
    auto session_ids = [&] {
        std::vector<std::int64_t> ids;
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT id FROM sessions ORDER BY id");
        (void)stmt->for_each_row([&](const SqliteRow& row) { ids.push_back(row.raw_int64(0)); });
        return ids;
    };
    struct Case {
        const char* what;
        bool new_session_after_clear;
    };
    for (const Case c : {Case{"no session left: a new one", false}, Case{"the newest session", true}}) {
        begin("de_vertigo", "competitive", kNow - 1'000);
        stats_record_round(recorder_, true, 90, 1);
        // The recorded match still belongs to the session it was begun in, and this deletes that
        // session. Storing the match under the old id would tie it to a session that is gone.
        ASSERT_TRUE(stats_clear_history(db()));
        if (c.new_session_after_clear) newer = *stats_new_session(db(), testing::ClockAt(kNow - 10));

        // Each finish waits for its channel title, so no title job of one
        // lands among the calls of the next begin.
        auto sent = title_count();
        auto r = stats_finalize_match(*app_, db(), recorder_, args(), testing::ClockAt(kNow));
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        titles(sent + 1);
        EXPECT_EQ(r->match.map, "de_vertigo") << c.what;
        EXPECT_EQ(r->match.started_at, kNow - 1'000) << c.what;
        // The whole list is compared, so this shows both that the match's session exists and that
        // no second one was made beside it.
        EXPECT_EQ(session_ids(), std::vector<std::int64_t>{*r->match.session_id}) << c.what;
        if (c.new_session_after_clear) {
            EXPECT_EQ(r->match.session_id, newer) << c.what;
        }
        EXPECT_EQ(r->session.matches, 1) << c.what;

        // The next finish (nothing recorded) works and lands in the same session.
        sent = title_count();
        auto next = stats_finalize_match(*app_, db(), recorder_, args("loss"), testing::ClockAt(kNow + 60));
        ASSERT_TRUE(next) << c.what << ": " << next.error();
        titles(sent + 1);
        EXPECT_EQ(next->match.session_id, r->match.session_id) << c.what;
        EXPECT_EQ(next->session.matches, 2) << c.what;
        // The win and the loss cancel out: 1 - 1 = 0.
        EXPECT_EQ(next->session.net_result, 0) << c.what;
        ASSERT_TRUE(stats_clear_history(db()));
    }
}

TEST_F(Finalize, RosterPlayersAreRecordedAsEncounters) {
    // The roster of the match: the user, an enemy and a player known only by
    // name, who is not recorded.
    auto roster = std::make_shared<scout::RosterState>();
    app_->states().put(roster);
    // The same map as in the arguments, so the roster belongs to the match being finished.
    roster->session.map_name = "de_anubis";
    roster->session.status_block.emplace();
    auto player = [](std::string id, bool self) {
        scout::RosterPlayer p;
        p.steam_id64 = std::move(id);
        p.persona = "p";
        p.is_self = self;
        p.side_confirmed = true;
        return p;
    };
    // Three players, one row expected. The user is left out as the own line, and "name:bad"
    // because it is not a numeric Steam id.
    roster->published_players = {player("76561198000000009", true), player("76561198000000001", false),
                                 player("name:bad", false)};
    auto r = finalize(args());
    auto lock = db().lock();
    auto stmt = lock->prepare("SELECT steam_id64, match_id, was_enemy, result, source FROM encounters");
    ASSERT_TRUE(*stmt->step());
    auto row = stmt->row();
    EXPECT_EQ(*row.text(0), "76561198000000001");
    EXPECT_EQ(*row.int64(1), r.match.id);
    EXPECT_EQ(*row.int64(2), 1);
    EXPECT_EQ(*row.text(3), "win");
    // Encounters written at the end of a match are marked "live", which tells them from those the
    // back-fill adds from stored scoreboards.
    EXPECT_EQ(*row.text(4), "live");
    // No second row: this is what shows that the other two were skipped.
    EXPECT_FALSE(*stmt->step());
}

// The program wires the hooks at set-up and a fixture may wire them again:
// each listener still hears of a finish once.
TEST_F(Finalize, WiringTwiceTellsEachListenerOnce) {
    // The fixture has wired the hooks once already, so this second call must not add a second set
    // of listeners. If it did, the win moment, the snapshot for the one market, the recap or the
    // title would show up twice.
    program::wire_match(*app_);
    seed_markets({{"m-1", streaming::betting::MarketKind::match}});
    finalize(args());
    EXPECT_EQ(moments(), std::vector<std::string>{"match_win"});
    EXPECT_EQ(call_names(), (std::vector<std::string>{"obs", "hub_recap"}));
    EXPECT_EQ(title_count(), 1u);
}

}  // namespace
}  // namespace qivo::stats
