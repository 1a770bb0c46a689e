// The betting markets driven as the game and the match recorder drive them,
// with wagers placed from chat: openings and their messages, locks,
// settlement and voiding with the ledger's real credits, the results and
// the snapshot.
#include "streaming/betting/markets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "betting_fixture.hpp"
#include "streaming/betting/match_markets.hpp"
#include "streaming/betting/round_markets.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::engine {
namespace {

using Lines = std::vector<std::string>;
using betting::open_round_markets;

class Markets : public BettingFixture {};

TEST_F(Markets, OpeningFollowsTheMapAndPostsEachStartOnce) {
    open_round_markets(app_, 0, false);  // warm-up freeze time
    EXPECT_TRUE(market_ids().empty());
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_TRUE(lines().empty());

    open_round_markets(app_, 0, true);  // the map goes live
    open_round_markets(app_, 0, true);  // and freeze time says so again
    EXPECT_EQ(market_ids(), (Lines{"m-1", "rw-1-0", "sv-1-0"}));
    EXPECT_EQ(lines(), (Lines{"twitch: open match 3 pts", "kick: open match 3 pts", "twitch: open round 1 pts",
                              "kick: open round 1 pts", "twitch: open survive 1", "kick: open survive 1"}));
    EXPECT_EQ(snapshots(), 2u);
    const auto snap = snapshot();
    EXPECT_EQ(snap["markets"][1].dump(),
              R"({"id":"rw-1-0","kind":"round","label":"Round 1 — win or lose?","phase":"open","payout":"parimutuel",)"
              R"("multiplier":200,"options":[{"key":"win","label":"Win","total":0,"backers":0,"topName":"","topPlatform":""},)"
              R"({"key":"loss","label":"Loss","total":0,"backers":0,"topName":"","topPlatform":""}],"totalPool":0})");
    EXPECT_EQ(market("sv-1-0")["label"], "Round 1 — do I survive?");
    EXPECT_EQ(market("m-1")["label"], "Will we win this match?");

    // Live: round and survive lock (one snapshot); a second lock changes
    // nothing and sends none.
    betting::lock_round_markets(app_);
    betting::lock_round_markets(app_);
    EXPECT_EQ(snapshots(), 3u);
    EXPECT_EQ(market("rw-1-0")["phase"], "locked");
    EXPECT_EQ(market("m-1")["phase"], "open");
    // Round 1 (shown 2) leaves the match open; round 2 (shown 3) locks it.
    open_round_markets(app_, 1, true);
    EXPECT_EQ(market("m-1")["phase"], "open");
    open_round_markets(app_, 2, true);
    EXPECT_EQ(market("m-1")["phase"], "locked");
}

// A match first seen at or past the lock round (the stream started
// mid-match) opens and announces no match market: nobody could bet on it.
// Seen before the lock round, it opens and its message names a round still
// ahead; the match number counts on either way.
TEST_F(Markets, AMatchFirstSeenPastTheLockRoundOpensNoMatchMarket) {
    open_round_markets(app_, 5, true);
    EXPECT_EQ(market_ids(), (Lines{"rw-1-5", "sv-1-5"}));
    EXPECT_EQ(market("rw-1-5")["label"], "Round 6 — win or lose?");
    EXPECT_EQ(lines(), (Lines{"twitch: open round 6 pts", "kick: open round 6 pts", "twitch: open survive 6",
                              "kick: open survive 6"}));
    open_round_markets(app_, 6, true);
    EXPECT_EQ(market_ids(), (Lines{"rw-1-5", "rw-1-6", "sv-1-5", "sv-1-6"}));
    // The end of that match settles what is there.
    betting::settle_match_markets(app_, MatchOutcome::Win);
    EXPECT_TRUE(market_ids().empty());

    // With lock round 1 a match market could never take a wager.
    config_.betting.match.lock_round = 1;
    install();
    betting::void_match_markets(app_);
    lines();
    open_round_markets(app_, 0, true);
    EXPECT_EQ(market_ids(), (Lines{"rw-2-0", "sv-2-0"}));
    EXPECT_EQ(market("rw-2-0")["phase"], "open");

    // Round 1 of a new match with lock round 3: open, closing ahead.
    config_.betting.match.lock_round = 3;
    install();
    betting::void_match_markets(app_);
    lines();
    open_round_markets(app_, 1, true);
    EXPECT_EQ(market("m-3")["phase"], "open");
    EXPECT_EQ(lines().front(), "twitch: open match 3 pts");
}

TEST_F(Markets, PariMutuelSettlementEndToEnd) {
    for (auto [p, id] : {std::pair{"kick", "7"}, {"twitch", "1"}, {"twitch", "2"}, {"twitch", "3"}}) fund(p, id, 100);
    open_round_markets(app_, 0, true);
    lines();
    ASSERT_TRUE(kk("7", "!bet win 10"));
    ASSERT_TRUE(tw("1", "!bet win 10"));
    ASSERT_TRUE(tw("2", "!bet win 10"));
    ASSERT_TRUE(tw("3", "!bet loss 10"));
    EXPECT_EQ(lines(), (Lines{"kick: placed K7 10 pts Win 10/0", "twitch: placed T1 10 pts Win 20/0",
                              "twitch: placed T2 10 pts Win 30/0", "twitch: placed T3 10 pts Loss 30/10"}));
    const auto opt = market("rw-1-0")["options"][0];
    EXPECT_EQ(opt["total"], 30);
    EXPECT_EQ(opt["backers"], 3);

    betting::settle_round_markets(app_, true);
    EXPECT_EQ(balance("kick", "7"), 104);
    EXPECT_EQ(balance("twitch", "1"), 103);
    EXPECT_EQ(balance("twitch", "2"), 103);
    EXPECT_EQ(balance("twitch", "3"), 90);
    EXPECT_EQ(lines(), (Lines{"twitch: Round 1 — win or lose?: Win 3 split 40 pts parimutuel 2×",
                              "kick: Round 1 — win or lose?: Win 3 split 40 pts parimutuel 2×"}));
    const auto result = snapshot()["results"].at(0);
    EXPECT_EQ(result.dump(),
              R"({"id":"rw-1-0","kind":"round","label":"Round 1 — win or lose?","voided":false,"winnerKey":"win",)"
              R"("winnerLabel":"Win","winners":3,"payout":40,"pool":40,"payoutModel":"parimutuel","topName":"K7",)"
              R"("topPlatform":"kick","topPayout":14,"settledAt":1700000000,)"
              R"("announced":"Round 1 — win or lose?: Win 3 split 40 pts parimutuel 2×"})");
    const auto results = bet_results();
    ASSERT_EQ(results.size(), 4u);
    for (const auto& r : results) {
        if (r["viewer"] == "kick:7") {
            EXPECT_EQ(r["payout"], 14);
            EXPECT_EQ(r["profit"], 4);
        }
        if (r["viewer"] == "twitch:3") {
            EXPECT_EQ(r["outcome"], "loss");
            EXPECT_EQ(r["payout"], 0);
            EXPECT_EQ(r["profit"], -10);
            EXPECT_EQ(r["pick"], "Loss");
            EXPECT_EQ(r["result"], "Win");
            EXPECT_EQ(r["currency"], "pts");
        }
    }
    // The survive market had no wager: removed silently, snapshot sent.
    EXPECT_EQ(market_ids(), (Lines{"m-1"}));
    EXPECT_EQ(snapshot()["results"].size(), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM bet_wager WHERE settled = 0"), (Lines{"0"}));
}

TEST_F(Markets, FixedPayoutsNobodyOnTheWinnerAndTheLastEightResults) {
    config_.betting.round.payout = betting::PayoutKind::fixed;
    config_.betting.round.multiplier = 150;
    config_.betting.survive.enabled = config_.betting.match.enabled = false;
    install();
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    open_round_markets(app_, 0, true);
    tw("1", "!bet win 15");
    tw("2", "!bet loss 5");
    lines();
    betting::settle_round_markets(app_, true);
    EXPECT_EQ(balance("twitch", "1"), 107);
    EXPECT_EQ(lines(), (Lines{"twitch: Round 1 — win or lose?: Win 1 earned 22 pts fixed 1.50×",
                              "kick: Round 1 — win or lose?: Win 1 earned 22 pts fixed 1.50×"}));
    // Nobody on the winner: no credit, the stakes stay spent, the message
    // still goes out; the streamer's own text as it stands, the default one
    // in words that say nobody won.
    open_round_markets(app_, 1, true);
    tw("1", "!bet loss 10");
    lines();
    betting::settle_round_markets(app_, true);
    EXPECT_EQ(balance("twitch", "1"), 97);
    EXPECT_EQ(lines(), (Lines{"twitch: Round 2 — win or lose?: Win 0 earned 0 pts fixed 1.50×",
                              "kick: Round 2 — win or lose?: Win 0 earned 0 pts fixed 1.50×"}));
    auto last = snapshot()["results"].back();
    EXPECT_EQ(last["winners"], 0);
    EXPECT_EQ(last["payout"], 0);
    EXPECT_EQ(last["pool"], 10);
    const auto own_settle = config_.betting.round.settle;
    config_.betting.round.settle.template_text = std::string(betting::kResultText);
    install();
    open_round_markets(app_, 2, true);
    tw("1", "!bet loss 10");
    lines();
    betting::settle_round_markets(app_, true);
    EXPECT_EQ(lines(), (Lines{"twitch: \U0001F3B2 Round 3 — win or lose?: Win wins! Nobody backed it, so nobody won.",
                              "kick: \U0001F3B2 Round 3 — win or lose?: Win wins! Nobody backed it, so nobody won."}));
    config_.betting.round.settle = own_settle;
    install();
    for (std::int64_t r = 3; r < 11; ++r) {
        open_round_markets(app_, r, true);
        tw("2", "!bet win 1");
        betting::settle_round_markets(app_, true);
    }
    auto results = snapshot()["results"];
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(results.front()["id"], "rw-1-3");
    EXPECT_EQ(results.back()["id"], "rw-1-10");
    // stats.db keeps the same eight: a restart shows them again.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM bet_result"), (Lines{"8"}));
    {
        std::lock_guard lock(state_->part<betting::BettingParts>().betting_state.mu);
        state_->part<betting::BettingParts>().betting_state.value.results.clear();
    }
    betting::restore_bet_results(app_);
    EXPECT_EQ(snapshot()["results"], results);
    EXPECT_EQ(betting::multiplier_text(200), "2×");
    EXPECT_EQ(betting::multiplier_text(125), "1.25×");
}

TEST_F(Markets, ANewMatchVoidsWhatIsLeftWithRefunds) {
    fund("twitch", "1", 100);
    open_round_markets(app_, 1, true);
    tw("1", "!bet win 10");
    tw("1", "!betmatch loss 20");
    EXPECT_EQ(balance("twitch", "1"), 70);
    lines();
    open_round_markets(app_, 0, true);  // a lower round: a new match
    EXPECT_EQ(market_ids(), (Lines{"m-2", "rw-2-0", "sv-2-0"}));
    EXPECT_EQ(balance("twitch", "1"), 100);
    const auto out = lines();
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4),
              (Lines{"twitch: void Will we win this match?", "kick: void Will we win this match?",
                     "twitch: void Round 2 — win or lose?", "kick: void Round 2 — win or lose?"}));
    auto results = snapshot()["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["voided"], true);
    EXPECT_EQ(results[0]["payout"], 20);
    EXPECT_EQ(results[0]["winnerKey"], "");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ledger_entry WHERE reason = 'bet-refund'"), (Lines{"2"}));
}

// A start after a quit that left bets open: each stake back once, each
// market said voided in its chats ahead of other lines and kept among the
// results, and the round's bet not opened and announced again; the next
// round opens as usual. A wager whose market row is missing (an earlier
// version, or a market opened before the table was there) is named by its id.
TEST_F(Markets, AStartAfterAQuitSaysTheRefundAndOpensNoSecondBetForTheRound) {
    fund("twitch", "1", 100);
    fund("kick", "1", 100);
    fund("twitch", "2", 100);
    open_round_markets(app_, 4, true);
    tw("1", "!bet win 10");
    kk("1", "!bet dead 5");
    exec("INSERT INTO bet_wager VALUES ('rw-7-2', 'twitch:2', 'twitch', 'T2', 'win', 3, 1700000000, 0)");
    exec("UPDATE ledger_balance SET balance = 97 WHERE viewer_key = 'twitch:2'");
    lines();
    {
        // What the next start has in memory: nothing.
        std::lock_guard lock(state_->part<betting::BettingParts>().betting_state.mu);
        state_->part<betting::BettingParts>().betting_state.value = betting::BettingState{};
    }
    betting::refund_open_wagers(app_);
    EXPECT_EQ(balance("twitch", "1"), 100);
    EXPECT_EQ(balance("kick", "1"), 100);
    EXPECT_EQ(balance("twitch", "2"), 100);
    const auto queued = state_->chat_queue->lines();
    EXPECT_TRUE(std::all_of(queued.begin(), queued.end(), [](const auto& l) { return l.ahead; }));
    EXPECT_EQ(lines(), (Lines{"twitch: void Round 5 \u2014 win or lose?", "kick: void Round 5 \u2014 win or lose?",
                              "twitch: void Round 5 \u2014 do I survive?", "kick: void Round 5 \u2014 do I survive?",
                              "twitch: void Round 3 \u2014 win or lose?", "kick: void Round 3 \u2014 win or lose?"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM bet_result"), (Lines{"3"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM bet_market"), (Lines{"0"}));
    // The game shows the same round again, twice: nothing opens.
    open_round_markets(app_, 4, true);
    open_round_markets(app_, 4, true);
    EXPECT_TRUE(market_ids().empty());
    EXPECT_TRUE(lines().empty());
    open_round_markets(app_, 5, true);
    EXPECT_EQ(market_ids(), (Lines{"rw-1-5", "sv-1-5"}));
    EXPECT_EQ(lines(), (Lines{"twitch: open round 6 pts", "kick: open round 6 pts", "twitch: open survive 6",
                              "kick: open survive 6"}));
    EXPECT_EQ(rows("SELECT id FROM bet_market ORDER BY id"), (Lines{"rw-1-5", "sv-1-5"}));
}

TEST_F(Markets, MatchEndSettlesTheLastRoundAndVoidsOlderOnes) {
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    open_round_markets(app_, 0, true);
    tw("1", "!bet win 10");  // round 0's end is never seen
    betting::lock_round_markets(app_);
    open_round_markets(app_, 1, true);
    tw("1", "!bet win 10");
    tw("2", "!bet loss 10");
    tw("2", "!bet dead 5");
    tw("1", "!bet alive 5");
    tw("1", "!betmatch win 10");
    tw("2", "!betmatch loss 10");
    betting::mark_round_death(app_);
    // The match is conceded and won: no round end was reported.
    betting::settle_match_markets(app_, MatchOutcome::Win);
    EXPECT_TRUE(market_ids().empty());
    EXPECT_EQ(balance("twitch", "1"), 100 - 10 - 10 - 5 - 10 + 10 + 20 + 20);
    EXPECT_EQ(balance("twitch", "2"), 100 - 10 - 5 - 10 + 10);
    std::map<std::string, std::pair<bool, std::string>> by_id;
    const auto snap = snapshot();
    for (const auto& r : snap["results"]) by_id[r["id"]] = {r["voided"].get<bool>(), r["winnerKey"]};
    EXPECT_EQ(by_id, (std::map<std::string, std::pair<bool, std::string>>{{"m-1", {false, "win"}},
                                                                          {"rw-1-0", {true, ""}},
                                                                          {"rw-1-1", {false, "win"}},
                                                                          {"sv-1-1", {false, "dead"}}}));
}

TEST_F(Markets, ADrawAndAnAbandonedMatchVoidEverythingAutomatic) {
    fund("twitch", "1", 100);
    ASSERT_TRUE(call("streaming_bet_manual_start", R"({"args":{"id":"vs"}})").starts_with("ok"));
    open_round_markets(app_, 1, true);
    tw("1", "!bet win 10");
    tw("1", "!betmatch win 10");
    EXPECT_EQ(balance("twitch", "1"), 80);
    betting::settle_match_markets(app_, MatchOutcome::None);
    EXPECT_EQ(market_ids(), (Lines{"man-1"}));
    EXPECT_EQ(balance("twitch", "1"), 100);

    open_round_markets(app_, 4, true);  // still match 1: no new match
    EXPECT_EQ(market_ids(), (Lines{"man-1", "rw-1-4", "sv-1-4"}));
    betting::void_match_markets(app_);
    EXPECT_EQ(market_ids(), (Lines{"man-1"}));
    open_round_markets(app_, 1, true);  // after the abandon, a new match
    EXPECT_EQ(market_ids(), (Lines{"m-2", "man-1", "rw-2-1", "sv-2-1"}));
}

// A round whose end was never reported leaves its markets in the table; the
// next round's end settles them with that round's result.
TEST_F(Markets, LeftoverRoundMarketsTakeTheNextRoundsResult) {
    fund("twitch", "1", 100);
    fund("twitch", "2", 100);
    open_round_markets(app_, 0, true);
    ASSERT_TRUE(tw("1", "!bet loss 10"));
    ASSERT_TRUE(tw("1", "!bet alive 10"));
    ASSERT_TRUE(tw("2", "!bet win 10"));
    betting::lock_round_markets(app_);
    open_round_markets(app_, 1, true);  // round 0's end was missed
    ASSERT_TRUE(tw("2", "!bet win 10"));
    betting::mark_round_death(app_);
    betting::settle_round_markets(app_, true);
    EXPECT_EQ(market_ids(), (Lines{"m-1"}));
    // Round 0's round market pays the winner the loser's stake, its survive
    // market keeps the stake of a wager on the losing side.
    EXPECT_EQ(balance("twitch", "1"), 80);
    EXPECT_EQ(balance("twitch", "2"), 110);
    std::map<std::string, std::pair<bool, std::string>> by_id;
    const auto snap = snapshot();
    for (const auto& r : snap["results"]) by_id[r["id"]] = {r["voided"].get<bool>(), r["winnerKey"]};
    EXPECT_EQ(by_id, (std::map<std::string, std::pair<bool, std::string>>{{"rw-1-0", {false, "win"}},
                                                                          {"rw-1-1", {false, "win"}},
                                                                          {"sv-1-0", {false, "dead"}}}));
}

TEST_F(Markets, ScopeUnknownIdsAndRaces) {
    config_.betting.platform_scope = betting::PlatformScope::twitch;
    config_.betting.survive.enabled = config_.betting.match.enabled = false;
    install();
    open_round_markets(app_, 0, true);
    EXPECT_EQ(lines(), (Lines{"twitch: open round 1 pts"}));
    const auto before = snapshots();
    betting::settle_market(app_, config_, "rw-9-9", "win");
    betting::void_market(app_, config_, "nope");
    EXPECT_EQ(snapshots(), before);

    // A settle and a void racing for one market: paid or refunded, once.
    betting::lock_round_markets(app_);
    fund("twitch", "1", 1000);
    fund("twitch", "2", 1000);
    for (std::int64_t r = 1; r <= 20; ++r) {
        open_round_markets(app_, r, true);
        tw("1", "!bet win 10");
        tw("2", "!bet loss 10");
        const std::string id = "rw-1-" + std::to_string(r);
        std::thread a([&] { betting::settle_market(app_, config_, id, "win"); });
        std::thread b([&] { betting::void_market(app_, config_, id); });
        a.join();
        b.join();
        EXPECT_EQ(balance("twitch", "1") + balance("twitch", "2"), 2000) << r;
        const bool voided = snapshot()["results"].back()["voided"];
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ledger_entry WHERE event_id LIKE '%:" + id + ":%'"),
                  (Lines{voided ? "2" : "1"}))
            << "a refund per wager or the winner's payout, never both";
    }
}

TEST(RenderBetTemplate, PairsInOrderAndTheChatLimit) {
    EXPECT_EQ(betting::render_bet_template("  \t", {{"a", "x"}}), "");
    EXPECT_EQ(betting::render_bet_template("{user} {amount} {other}", {{"user", "{amount}"}, {"amount", "5"}}),
              "5 5 {other}");
    const std::string long_name(600, 'e');
    EXPECT_EQ(betting::render_bet_template("é{user}", {{"user", long_name}}), "é" + std::string(499, 'e'));
}

}  // namespace
}  // namespace qivo::streaming::engine
