// The chat betting commands through handle_bet_command: choosing the
// market from the words, the amount, the scope and the ban, the replies in
// the outgoing chat queue, the stake in the ledger.
#include "streaming/betting/bet_chat.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "betting_fixture.hpp"
#include "streaming/betting/round_markets.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::engine {
namespace {

using Lines = std::vector<std::string>;

class BetChat : public BettingFixture {
protected:
    BetChat() {
        for (const char* id : {"1", "2", "3", "4", "5"}) fund("twitch", id, 10'000);
        fund("kick", "1", 10'000);
    }
    // The option each viewer's wager holds, by market.
    std::vector<std::string> wagers() {
        return rows("SELECT market_id, viewer_key, option, stake FROM bet_wager ORDER BY market_id, viewer_key");
    }
    void start_manual(const std::string& a = "Vitality", const std::string& b = "Spirit") {
        config_.betting.manual = {manual("vs", "Who wins?", a, b, 0)};
        install();
        ASSERT_EQ(call("streaming_bet_manual_start", R"({"args":{"id":"vs"}})"), "ok null");
    }
};

TEST_F(BetChat, NoMarketGivesTheClosedReplyOncePerMinute) {
    EXPECT_TRUE(tw("1", "!bet"));
    EXPECT_TRUE(kk("1", "!bet 50"));  // "50" is the option word
    EXPECT_EQ(lines(), (Lines{"twitch: closed T1"}));
    clock_.advance(std::chrono::seconds(59));
    EXPECT_TRUE(tw("2", "!bet win 5"));
    EXPECT_TRUE(lines().empty());
    clock_.advance(std::chrono::seconds(1));
    EXPECT_TRUE(kk("1", "!betmatch win 5"));
    EXPECT_EQ(lines(), (Lines{"kick: closed K1"}));
    // Only locked markets: the same.
    config_.betting.match.lock_round = 1;
    install();
    betting::open_round_markets(app_, 0, true);
    betting::lock_round_markets(app_);
    lines();
    EXPECT_TRUE(tw("1", "!pool"));
    EXPECT_EQ(lines(), (Lines{"twitch: closed T1"}));
}

TEST_F(BetChat, AmountsOptionWordsAndTheCap) {
    config_.betting.survive.max_stake = 0;
    install();
    betting::open_round_markets(app_, 0, true);
    lines();
    for (const char* rest : {"win", "win abc", "win all", "win -5", "win 0", "win 4294967296", "win ++5"}) {
        EXPECT_TRUE(tw("1", std::string("!bet ") + rest));
        EXPECT_EQ(lines(), (Lines{"twitch: poor T1 bet 1 pts 10000"})) << rest;
    }
    EXPECT_TRUE(tw("1", "!BET Y +25"));
    EXPECT_TRUE(tw("2", "!bet YES 10"));
    EXPECT_TRUE(tw("3", "!bet ct 10"));
    EXPECT_TRUE(tw("4", "!bet t 5000"));     // capped at 1000
    EXPECT_TRUE(tw("5", "!bet alive 5000"));  // no cap on survive here
    EXPECT_EQ(wagers(), (Lines{"rw-1-0|twitch:1|win|25", "rw-1-0|twitch:2|win|10", "rw-1-0|twitch:3|win|10",
                               "rw-1-0|twitch:4|loss|1000", "sv-1-0|twitch:5|alive|5000"}));
    const auto out = lines();
    EXPECT_EQ(out[3], "twitch: placed T4 1000 pts Loss 45/1000");
    // A second bet on the market, on either option, changes nothing.
    EXPECT_TRUE(tw("1", "!bet loss 5"));
    EXPECT_EQ(lines(), (Lines{"twitch: @T1 you've already got a bet on this one"}));
    EXPECT_EQ(balance("twitch", "1"), 10'000 - 25);
    EXPECT_EQ(market("rw-1-0")["options"][0]["topName"], "T1");
    // Above the balance.
    fund("twitch", "6", 3);
    EXPECT_TRUE(say(config::PlatformId::Twitch, "6", "Six", "!bet win 4"));
    EXPECT_EQ(lines(), (Lines{"twitch: poor Six bet 4 pts 3"}));
    // !betmatch never reaches the round market, and !bet never the match.
    EXPECT_TRUE(kk("1", "!betmatch loss 7"));
    EXPECT_EQ(lines(), (Lines{"kick: placed K1 7 pts Loss 0/7"}));
}

TEST_F(BetChat, ManualOptionsByNumberWordOrLabel) {
    start_manual();
    lines();
    EXPECT_TRUE(tw("1", "!bet spirit 10"));
    EXPECT_TRUE(tw("2", "!bet 2 10"));
    EXPECT_TRUE(tw("3", "!bet two 10"));
    EXPECT_TRUE(tw("4", "!bet ONE 10"));
    EXPECT_EQ(wagers(), (Lines{"man-1|twitch:1|2|10", "man-1|twitch:2|2|10", "man-1|twitch:3|2|10",
                               "man-1|twitch:4|1|10"}));
    EXPECT_EQ(lines().back(), "twitch: placed T4 10 pts Vitality 10/30");
    // With a round market open too, "win" goes to the round market ...
    betting::open_round_markets(app_, 0, true);
    EXPECT_TRUE(tw("5", "!bet win 10"));
    EXPECT_EQ(wagers().back(), "rw-1-0|twitch:5|win|10");
    // ... and !betmatch 1 never reaches the manual market: it is told how
    // the open match bet is typed.
    lines();
    EXPECT_TRUE(kk("1", "!betmatch 1 10"));
    EXPECT_EQ(lines(), (Lines{"kick: @K1 to bet, type !betmatch win 100 or !betmatch loss 100"}));
    // Unless a manual option is labelled Win.
    ASSERT_EQ(call("streaming_bet_manual_cancel"), "ok null");
    start_manual("Win", "Lose");
    EXPECT_TRUE(kk("1", "!bet win 10"));
    EXPECT_EQ(rows("SELECT viewer_key, option FROM bet_wager WHERE market_id = 'man-2'"), (Lines{"kick:1|1"}));
}

// The amount may come first, as in Twitch's own "!bet 500 ct"; where both
// orders read, the option first wins.
TEST_F(BetChat, TheAmountMayComeFirst) {
    start_manual();
    betting::open_round_markets(app_, 0, true);
    lines();
    EXPECT_TRUE(tw("1", "!bet 2 loss"));
    EXPECT_TRUE(tw("2", "!bet 25 ALIVE"));
    EXPECT_TRUE(tw("3", "!bet 10 2"));   // 10 on the manual bet's second option
    EXPECT_TRUE(tw("4", "!bet 2 10"));   // the same: the option first
    EXPECT_TRUE(kk("1", "!betmatch 7 win"));
    EXPECT_EQ(wagers(), (Lines{"m-1|kick:1|win|7", "man-1|twitch:3|2|10", "man-1|twitch:4|2|10",
                               "rw-1-0|twitch:1|loss|2", "sv-1-0|twitch:2|alive|25"}));
    EXPECT_EQ(lines(), (Lines{"twitch: placed T1 2 pts Loss 0/2", "twitch: placed T2 25 pts Alive 25/0",
                              "twitch: placed T3 10 pts Spirit 0/10", "twitch: placed T4 10 pts Spirit 0/20",
                              "kick: placed K1 7 pts Win 7/0"}));
    // A number and a word no market offers is no wager either way.
    EXPECT_TRUE(tw("5", "!bet 5 maybe"));
    EXPECT_EQ(wagers().size(), 5u);
}

// Words that choose none of the open markets get the form the bet takes,
// not "no bet is open", at most once a minute like the closed reply.
TEST_F(BetChat, WordsThatChooseNoOpenMarketGetTheForm) {
    betting::open_round_markets(app_, 0, true);
    lines();
    EXPECT_TRUE(tw("1", "!bet banana 10"));
    EXPECT_EQ(lines(), (Lines{"twitch: @T1 to bet, type !bet win 100 or !bet loss 100"}));
    EXPECT_TRUE(kk("1", "!bet 10"));
    EXPECT_TRUE(lines().empty());
    clock_.advance(std::chrono::seconds(60));
    EXPECT_TRUE(kk("1", "!betmatch 1 10"));
    EXPECT_EQ(lines(), (Lines{"kick: @K1 to bet, type !betmatch win 100 or !betmatch loss 100"}));
    // A manual bet is the one named while it runs.
    start_manual();
    lines();
    clock_.advance(std::chrono::seconds(60));
    EXPECT_TRUE(tw("2", "!bet three 10"));
    EXPECT_EQ(lines(), (Lines{"twitch: @T2 to bet, type !bet 1 100 or !bet 2 100"}));
    EXPECT_TRUE(wagers().empty());
}

TEST_F(BetChat, BanScopeAndTheBroadcaster) {
    betting::open_round_markets(app_, 0, true);
    lines();
    exec("INSERT INTO ledger_ban (viewer_key, ts) VALUES ('twitch:1', 0)");
    EXPECT_TRUE(tw("1", "!bet win 10"));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(tw("1", "!bet win"));  // the amount is tested first
    EXPECT_EQ(lines(), (Lines{"twitch: poor T1 bet 1 pts 10000"}));

    // Twitch only, both platforms signed in: Kick is ignored.
    config_.betting.platform_scope = betting::PlatformScope::twitch;
    install();
    EXPECT_TRUE(kk("1", "!bet win 10"));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(wagers().empty());
    // With Kick alone signed in, the scope is not applied.
    put(nlohmann::json{{"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kicker"}}}});
    EXPECT_TRUE(kk("1", "!bet win 10"));
    EXPECT_EQ(wagers(), (Lines{"rw-1-0|kick:1|win|10"}));

    // The broadcaster left out: betting words consumed, others passed on.
    config_.betting.include_broadcaster = false;
    install();
    lines();
    EXPECT_TRUE(say(config::PlatformId::Twitch, "2", "Boss", "!bet win 10", 4));
    EXPECT_TRUE(say(config::PlatformId::Twitch, "2", "Boss", "!pool", 4));
    EXPECT_FALSE(say(config::PlatformId::Twitch, "2", "Boss", "!rank", 4));
    EXPECT_FALSE(tw("2", "!rank"));
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(wagers().size(), 1u);
    // Betting, points or automation off: nothing is handled.
    config_.automation_enabled = false;
    EXPECT_FALSE(tw("2", "!bet win 10"));
}

// Locks every market from inside the wager's insert: the market closes
// between the charge and the wager's entry.
void lock_all_markets(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* state = static_cast<StreamingState*>(sqlite3_user_data(ctx));
    std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
    for (auto& [id, m] : state->part<betting::BettingParts>().betting_state.value.markets) m.locked = true;
    sqlite3_result_null(ctx);
}

TEST_F(BetChat, AMarketThatClosesWhileTheStakeIsChargedRefundsIt) {
    betting::open_round_markets(app_, 0, true);
    lines();
    {
        auto lock = db_->lock();
        ASSERT_EQ(sqlite3_create_function(lock->raw(), "lock_all_markets", 0, SQLITE_UTF8, state_.get(),
                                          lock_all_markets, nullptr, nullptr),
                  SQLITE_OK);
    }
    exec("CREATE TRIGGER close_market AFTER INSERT ON bet_wager BEGIN SELECT lock_all_markets(); END");
    const auto before = snapshots();
    EXPECT_TRUE(tw("1", "!bet win 10"));
    EXPECT_EQ(lines(), (Lines{"twitch: closed T1"}));
    EXPECT_EQ(balance("twitch", "1"), 10'000);
    EXPECT_EQ(wagers(), (Lines{"rw-1-0|twitch:1|win|10"}));
    EXPECT_EQ(rows("SELECT settled FROM bet_wager"), (Lines{"1"}));
    EXPECT_EQ(market("rw-1-0")["totalPool"], 0);
    EXPECT_EQ(snapshots(), before + 1);
}

TEST_F(BetChat, PoolAndMyBets) {
    config_.betting.match.lock_round = 10;
    install();
    betting::open_round_markets(app_, 0, true);
    lines();
    tw("1", "!bet win 50");
    tw("1", "!bet alive 10");
    tw("2", "!betmatch loss 5");
    lines();
    EXPECT_TRUE(kk("1", "!pool"));
    EXPECT_EQ(lines(), (Lines{"twitch: pool Round 1 — win or lose? Win=50 Loss=0 pts",
                              "kick: pool Round 1 — win or lose? Win=50 Loss=0 pts"}));
    betting::lock_round_markets(app_);
    EXPECT_TRUE(tw("3", "!pool"));  // now the match market
    EXPECT_EQ(lines().front(), "twitch: pool Will we win this match? Win=0 Loss=5 pts");
    EXPECT_TRUE(tw("1", "!mybets"));
    EXPECT_TRUE(tw("3", "!mybets"));
    EXPECT_EQ(lines(), (Lines{"twitch: mybets T1: 50 Round on Win · 10 Survive on Alive",
                              "twitch: mybets T3: no open bets"}));
}

TEST_F(BetChat, FilledNamesAndTheChatLimit) {
    betting::open_round_markets(app_, 0, true);
    lines();
    EXPECT_TRUE(say(config::PlatformId::Twitch, "1", "{amount}", "!bet win 12"));
    EXPECT_EQ(lines(), (Lines{"twitch: placed 12 12 pts Win 12/0"}));
    const std::string long_name(600, 'x');
    EXPECT_TRUE(say(config::PlatformId::Twitch, "2", long_name, "!mybets"));
    const auto out = lines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "twitch: mybets " + std::string(493, 'x'));
}

TEST(BetOptionWords, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "1"},      {"one", "1"},    {"2", "2"},       {"two", "2"},   {"w", "win"},   {"y", "win"},
        {"ct", "win"},   {"yes", "win"},  {"l", "loss"},    {"n", "loss"},  {"t", "loss"},  {"no", "loss"},
        {"lose", "loss"}, {"a", "alive"}, {"live", "alive"}, {"survive", "alive"}, {"d", "dead"}, {"die", "dead"},
        {"death", "dead"}, {"", ""},      {"WIN", ""},      {"maybe", ""}};
    for (const auto& [word, key] : cases) EXPECT_EQ(betting::normalize_bet_option(word), key) << word;
    EXPECT_EQ(betting::parse_bet_amount("+25"), 25u);
    EXPECT_EQ(betting::parse_bet_amount("4294967295"), 4294967295u);
    EXPECT_EQ(betting::parse_bet_amount("4294967296"), 0u);
    EXPECT_EQ(betting::parse_bet_amount("+"), 0u);
    EXPECT_EQ(betting::parse_bet_amount("１０"), 0u);
}

}  // namespace
}  // namespace qivo::streaming::engine
