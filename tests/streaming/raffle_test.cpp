// The scheduled raffle, the draw every raffle pays through and the test
// raffle, on a real ledger in stats.db.
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/bot/engagement.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/service_requests.hpp"
#include "core/text.hpp"
#include "engage_fixture.hpp"
#include "support/loopback_server.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kAnnounceToA = "\U0001F389 @a won 1 coin in the raffle! Spend it \u2014 try !tickethelp";

class RaffleTest : public EngageFixture {
protected:
    // The overlay messages other than the activity feed's and the
    // leaderboard that follows each item, in order.
    std::vector<std::string> hub_calls() {
        std::vector<std::string> out;
        for (const auto& text : overlay())
            if (auto type = json::parse(text)["type"]; type != "activity" && type != "leaderboard") out.push_back(text);
        return out;
    }
};

TEST_F(RaffleTest, TheTickDrawsOneIntervalAfterTheFirstEligibleTick) {
    config_.tickets.enabled = false;
    install();
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_FALSE(engage([](auto& e) { return e.last_scheduled_raffle; }).has_value());

    config_.tickets.enabled = true;
    install();
    const auto stamp = clock_.now();
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_EQ(engage([](auto& e) { return e.last_scheduled_raffle; }), stamp);

    clock_.advance(896s);
    chat({kick("7", "a"), twitch("2", "b"), twitch("3", "c")});  // seen at +897, +898, +899 s
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_TRUE(hub_calls().empty());

    // At +900 s the pool is [c, b, a] and 1,700,000,900,000,000,000 mod 3 is 2.
    clock_.advance(1s);
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_EQ(take_queued(), std::vector<std::string>{json::array({kAnnounceToA, "raffle", "kick", "bot", 0}).dump()});
    EXPECT_EQ(engage([](auto& e) { return e.last_raffle; }), (bot::RaffleWinner{"a", 1, "coins", 1'700'000'900}));
    EXPECT_EQ(engage([](auto& e) { return e.last_scheduled_raffle; }), clock_.now());
    EXPECT_EQ(bot::last_raffle(app_), (bot::RaffleWinner{"a", 1, "coins", 1'700'000'900}));

    auto activity = recent_activity(app_, 1);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(write_json_text(activity[0]),
              R"({"user":"a","platform":"kick","effect":"Raffle win","price":1,"currency":"coins","source":"raffle","ts":1700000900})");
    EXPECT_EQ(hub_calls(), (std::vector<std::string>{
                               R"({"payload":{"amount":1,"currency":"coins","display":"a","ts":1700000900},"type":"raffle_winner"})",
                               R"({"payload":{"amount":1,"currency":"coins","viewer":"kick:7"},"type":"raffle_win"})"}));
    EXPECT_EQ(payloads(bot::kRaffleResultEvent),
              std::vector<std::string>{R"({"display":"a","amount":1,"currency":"coins","ts":1700000900})"});
    EXPECT_TRUE(payloads(bot::kRaffleDrawEvent).empty());
    EXPECT_EQ(journal(), (std::vector<std::string>{"kick:7|kick|1|raffle|null|1700000900"}));
}

// Two viewers who go by one name, one on Twitch and one on Kick: chat is
// told which of them won (letter case aside, it is one name).
TEST_F(RaffleTest, AWinnerWhoseNameTheOtherPlatformSharesIsToldApart) {
    config_.tickets.enabled = true;
    install();
    bot::run_scheduled_raffle_tick(app_, config_);
    clock_.advance(896s);
    chat({kick("7", "a"), twitch("2", "A"), twitch("3", "c")});
    bot::run_scheduled_raffle_tick(app_, config_);
    clock_.advance(1s);
    bot::run_scheduled_raffle_tick(app_, config_);  // the pool [c, A, a] draws a, as above
    EXPECT_EQ(take_queued(),
              std::vector<std::string>{json::array({"\U0001F389 @a (Kick) won 1 coin in the raffle! Spend it \u2014 try "
                                                    "!tickethelp",
                                                    "raffle", "kick", "bot", 0})
                                           .dump()});
    // The window and the overlay keep the name as it is: they show the platform.
    EXPECT_EQ(bot::last_raffle(app_), (bot::RaffleWinner{"a", 1, "coins", 1'700'000'900}));
}

TEST_F(RaffleTest, ATooSmallPoolWaitsAFullInterval) {
    config_.tickets.raffle.interval_minutes = 0;  // counts as 1
    config_.tickets.raffle.min_chatters = 2;
    install();
    bot::run_scheduled_raffle_tick(app_, config_);
    chat({twitch("2", "b")});
    clock_.advance(59s);
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_TRUE(payloads(bot::kRaffleResultEvent).empty());
    const auto stamp = engage([](auto& e) { return e.last_scheduled_raffle; });
    EXPECT_EQ(stamp, clock_.now());
    chat({twitch("3", "c")});
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_TRUE(payloads(bot::kRaffleResultEvent).empty());
    clock_.advance(58s);
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_TRUE(payloads(bot::kRaffleResultEvent).empty());
    clock_.advance(1s);
    bot::run_scheduled_raffle_tick(app_, config_);
    EXPECT_EQ(payloads(bot::kRaffleResultEvent).size(), 1u);
}

TEST_F(RaffleTest, WinnersSitOutAndTheirMapIsPrunedPastItsBound) {
    std::vector<ChatterEntry> pool{twitch("x", "x")};
    for (int i = 1; i <= 257; ++i) {
        auto winner = twitch("u" + std::to_string(i), "U" + std::to_string(i));
        ASSERT_TRUE(bot::award_raffle_winner(app_, config_, winner, 1, "scheduled", std::nullopt, pool, ""));
    }
    auto winners = engage([](auto& e) { return e.raffle_winners; });
    EXPECT_EQ(winners, (std::unordered_map<std::string, std::uint64_t>{
                           {"twitch:u254", 254}, {"twitch:u255", 255}, {"twitch:u256", 256}, {"twitch:u257", 257}}));
    EXPECT_EQ(engage([](auto& e) { return e.raffles_drawn; }), 257u);
    // An empty announcement: paid and published, nothing queued.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(payloads(bot::kRaffleResultEvent).size(), 257u);
}

TEST_F(RaffleTest, TheWheelSpinsBeforeTheAnnouncementLands) {
    testing::LoopbackHttpServer reports;
    auto service = tmp_ / "qivo-service.json";
    std::ofstream(service) << json{{"apiBase", reports.url("")}, {"signingKey", std::string(128, 'a')}}.dump();
    app::service_link(app_).set_service_file(service);

    config_.tickets.raffle_draw.enabled = true;
    install();
    std::vector<ChatterEntry> pool;
    for (int i = 0; i < 30; ++i) pool.push_back(twitch(std::to_string(i), "v" + std::to_string(i)));
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, pool[3], 5, "scheduled", std::nullopt, pool, "v3 won"));

    auto draws = payloads(bot::kRaffleDrawEvent);
    ASSERT_EQ(draws.size(), 1u);
    auto draw = json::parse(draws[0]);
    std::vector<std::string> names;
    for (const auto& e : draw["pool"]) names.push_back(e["display"]);
    std::vector<std::string> expected{"v3"};
    for (int i : {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        expected.push_back("v" + std::to_string(i));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(draw["poolTotal"], 30);
    EXPECT_TRUE(draw["trigger"].is_null());
    EXPECT_EQ(draw["spinMs"], 6000);
    EXPECT_EQ(draw["kind"], "scheduled");
    // The result comes first, then the wheel.
    std::vector<std::string> order;
    for (const auto& e : shell_.events())
        if (e.event == bot::kRaffleResultEvent || e.event == bot::kRaffleDrawEvent) order.push_back(e.event);
    EXPECT_EQ(order, (std::vector<std::string>{std::string(bot::kRaffleResultEvent), std::string(bot::kRaffleDrawEvent)}));

    ASSERT_TRUE(eventually([&] {
        for (const auto& r : reports.requests())
            if (r.body.find(R"({"name":"raffle_wheel_shown","count":1})") != std::string::npos) return true;
        return false;
    }));

    // While the wheel spins nothing tells who won: no activity item (the
    // overlay's toast), no leaderboard, no relayed win, no chat line.
    const auto types = [&] {
        std::vector<std::string> out;
        for (const auto& text : overlay()) out.push_back(json::parse(text)["type"]);
        return out;
    };
    clock_.advance(5999ms);
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(payloads(kActivityEvent).empty());
    EXPECT_EQ(types(), (std::vector<std::string>{"raffle_winner", "raffle_draw"}));
    // The wheel stops: all of it lands.
    clock_.advance(1ms);
    ASSERT_TRUE(eventually([&] { return !queued().empty(); }));
    EXPECT_EQ(queued(), std::vector<std::string>{R"(["v3 won","raffle","twitch","bot",0])"});
    EXPECT_EQ(types(), (std::vector<std::string>{"raffle_winner", "raffle_draw", "activity", "leaderboard", "raffle_win"}));
    ASSERT_EQ(payloads(kActivityEvent).size(), 1u);
    EXPECT_EQ(json::parse(payloads(kActivityEvent)[0])["effect"], "Raffle win");
}

TEST_F(RaffleTest, TestRaffleUsesTheStreamersAccountAndPaysAtLeastOne) {
    config_.tickets.raffle.amount = 0;
    config_.tickets.enabled = false;  // the test ignores the switches
    install();
    EXPECT_EQ(call("streaming_test_raffle"), "ok null");
    EXPECT_EQ(balances(), std::vector<std::string>{"twitch:100|twitch|streamer|1|" + T});
    // The journal tells the test's coins apart from a real raffle's.
    EXPECT_EQ(rows("SELECT viewer_key, delta, reason FROM ledger_entry"),
              std::vector<std::string>{"twitch:100|1|raffle-test"});
    EXPECT_EQ(queued(), std::vector<std::string>{json::array({"\U0001F389 @streamer won 1 coin in the raffle! Spend it \u2014 try !tickethelp",
                                                               "raffle", "twitch", "bot", 0})
                                                     .dump()});
    EXPECT_EQ(engage([](auto& e) { return e.raffle_winners; }),
              (std::unordered_map<std::string, std::uint64_t>{{"twitch:100", 1}}));

    config_.outputs.twitch = false;
    config_.outputs.kick = false;
    install();
    EXPECT_EQ(call("streaming_test_raffle"), "Connect Twitch or Kick (and enable its chat output) to test the raffle.");
}

class RaffleWithoutLedgerTest : public EngineFixture {};

TEST_F(RaffleWithoutLedgerTest, NoLedgerPaysAndPublishesNothing) {
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "streamer"}}}});
    auto config = engine_effective_config(app_);
    config.outputs.twitch = true;
    {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = config;
    }
    ChatterEntry a{"7", "a", {}, config::PlatformId::Kick};
    EXPECT_FALSE(bot::award_raffle_winner(app_, config, a, 1, "scheduled", std::nullopt, {a}, "hi"));
    EXPECT_TRUE(shell_.events().empty());
    EXPECT_EQ(state_->part<bot::EngagementParts>().engage_state.value.raffles_drawn, 0u);
    EXPECT_EQ(call("streaming_test_raffle"), "Couldn't credit the wallet \u2014 the ticket ledger is unavailable.");
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace qivo::streaming::engine
