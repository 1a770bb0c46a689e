// The poke of an idle viewer, the test poke and the thanks for a credited
// platform event, on a real ledger in stats.db.
#include "streaming/bot/poke_tick.hpp"

#include <gtest/gtest.h>

#include "engage_fixture.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string poke_line(const std::string& user, int balance, const std::string& platform) {
    return json::array({"@" + user + " you've got " + std::to_string(balance) +
                            " coins to spend \u2014 try !tickethelp \U0001F39F\uFE0F",
                        "poke", platform, "bot", 0})
        .dump();
}

class PokeTest : public EngageFixture {
protected:
    PokeTest() {
        config_.tickets.poke.interval_minutes = 1;
        install();
        credit(a_, 7);
        credit(b_, 3);
    }

    // A tick that stamps, then chatters [b, a] and an activity item of b
    // stamped `age` seconds before the due tick, which then picks.
    std::vector<std::string> poke_with_activity_of_b(std::int64_t age) {
        bot::run_poke_tick(app_, config_);
        clock_.advance(58s);
        chat({a_, b_});  // b spoke last
        {
            std::lock_guard lock(state_->activity.mu);
            state_->activity.value.clear();
            state_->activity.value.push_front(
                {"b", "twitch", "Raffle win", 1, "coins", "raffle", static_cast<std::uint64_t>(unix_now_secs(clock_) - age)});
        }
        bot::run_poke_tick(app_, config_);
        return take_queued();
    }

    ChatterEntry a_ = kick("7", "a");
    ChatterEntry b_ = twitch("2", "b");
};

TEST_F(PokeTest, ARecentActivityKeepsAViewerFromBeingPoked) {
    EXPECT_EQ(poke_with_activity_of_b(600), std::vector<std::string>{poke_line("a", 7, "kick")});
    EXPECT_EQ(engage([](auto& e) { return e.poked_at; }),
              (std::unordered_map<std::string, Clock::Instant>{{"kick:7", clock_.now()}}));
}

TEST_F(PokeTest, AnActivityOlderThanTheIdleWindowDoesNotCount) {
    EXPECT_EQ(poke_with_activity_of_b(601), std::vector<std::string>{poke_line("b", 3, "twitch")});
}

TEST_F(PokeTest, AFutureActivityDoesNotCount) {
    EXPECT_EQ(poke_with_activity_of_b(-5), std::vector<std::string>{poke_line("b", 3, "twitch")});
}

TEST_F(PokeTest, APokedViewerWaitsOutTheCooldownAndTheNextTickWaitsAnInterval) {
    EXPECT_EQ(poke_with_activity_of_b(601), std::vector<std::string>{poke_line("b", 3, "twitch")});
    clock_.advance(59s);
    bot::run_poke_tick(app_, config_);
    EXPECT_TRUE(take_queued().empty());  // not due yet
    clock_.advance(1s);
    chat({a_, b_});
    bot::run_poke_tick(app_, config_);  // due: b cools down, so a is picked
    EXPECT_EQ(take_queued(), std::vector<std::string>{poke_line("a", 7, "kick")});
}

TEST_F(PokeTest, TheStampIsMadeEvenWhenTheTextIsEmpty) {
    config_.tickets.poke.message_template = "  ";
    install();
    bot::poke_viewer(app_, config_, a_);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(engage([](auto& e) { return e.poked_at.size(); }), 1u);
}

TEST_F(PokeTest, TestPokeUsesTheStreamersAccount) {
    config_.tickets.poke.enabled = false;  // the test ignores the switches
    install();
    EXPECT_EQ(call("streaming_test_poke"), "ok null");
    EXPECT_EQ(queued(), std::vector<std::string>{poke_line("streamer", 0, "twitch")});
    EXPECT_EQ(engage([](auto& e) { return e.poked_at.count("twitch:100"); }), 1u);

    config_.outputs.twitch = false;
    config_.outputs.kick = false;
    install();
    EXPECT_EQ(call("streaming_test_poke"), "Connect Twitch or Kick (and enable its chat output) to test the poke.");
}

TEST_F(PokeTest, EarnRepliesShowTheBalanceAfterTheCredit) {
    auto ann = kick("5", "ann");
    credit(ann, 12);
    bot::post_earn_reply(app_, config_, config::PlatformId::Kick, "5", "ann", -5, "a Kick sub");
    EXPECT_EQ(take_queued(),
              std::vector<std::string>{json::array({"\U0001F39F\uFE0F @ann earned 0 coins from a Kick sub \u2014 12 total!",
                                                    "earn", "kick", "bot", 0})
                                           .dump()});

    struct Case {
        const char* what;
        std::function<void(config::StreamingConfig&)> change;
    } cases[] = {
        {"blank template", [](auto& c) { c.tickets.earn_reply_template = " \t"; }},
        {"automation off", [](auto& c) { c.automation_enabled = false; }},
        {"output off", [](auto& c) { c.outputs.kick = false; }},
    };
    for (const auto& c : cases) {
        auto config = config_;
        c.change(config);
        bot::post_earn_reply(app_, config, config::PlatformId::Kick, "5", "ann", 5, "Kicks");
        EXPECT_TRUE(queued().empty()) << c.what;
    }
}

}  // namespace
}  // namespace qivo::streaming::engine
