// Kick funding events: envelopes as the relay forwards Kick's documented
// payloads, credited through a real ledger.
#include <gtest/gtest.h>

#include <thread>

#include "chat_events_fixture.hpp"
#include "streaming/chat/kick_funding.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

json kick_user(json id, std::string name) {
    return {{"is_anonymous", false},   {"user_id", id},          {"username", name}, {"is_verified", false},
            {"profile_picture", ""}, {"channel_slug", "s-" + name}, {"identity", nullptr}};
}

json envelope(std::string id, std::string type, json payload) {
    payload["broadcaster"] = kick_user(7, "kicker");
    payload["created_at"] = "2026-12-18T09:00:00Z";
    return {{"type", std::move(type)}, {"messageId", std::move(id)}, {"payload", std::move(payload)}};
}

class KickFundingTest : public ChatEventsFixture {
protected:
    KickFundingTest() {
        config_.tickets.earn.kick_sub = 5;
        config_.tickets.earn.kick_gift_sub = 10;
        config_.tickets.earn.kick_kicks_per100 = 1;
        install();
    }
    void handle(const json& frame) { chat::handle_kick_funding_frame(app_, frame.dump(), "7"); }
    std::string balance(const std::string& user) {
        auto r = rows("SELECT balance FROM ledger_balance WHERE viewer_key='kick:" + user + "'");
        return r.empty() ? "none" : r[0];
    }
};

TEST_F(KickFundingTest, EachEventTypeCreditsItsAmountOnce) {
    struct Case {
        std::string note;
        json frame;
        std::string user;
        std::string balance;
        std::uint32_t rate_per100 = 1;
    };
    auto sub = [](json subscriber) { return json{{"subscriber", std::move(subscriber)}, {"duration", 1}}; };
    auto gifts = [](json extra) {
        extra["gifter"] = kick_user(30, "gifter");
        return extra;
    };
    auto kicks = [](json amount) {
        return json{{"sender", kick_user(40, "kfan")},
                    {"gift", {{"amount", amount}, {"name", "Full Send"}, {"type", "BASIC"}, {"tier", "BASIC"}}}};
    };
    const std::vector<Case> cases{
        {"sub", envelope("e1", "channel.subscription.new", sub(kick_user(12345, "subby"))), "12345", "5"},
        {"renewal", envelope("e2", "channel.subscription.renewal", sub(kick_user("21", "renew"))), "21", "5"},
        {"own sub", envelope("e3", "channel.subscription.new", sub(kick_user(7, "kicker"))), "7", "none"},
        {"null subscriber, user",
         envelope("e4", "channel.subscription.new", {{"subscriber", nullptr}, {"user", {{"id", 22}, {"name", "u"}}}}),
         "22", "5"},
        {"payload's own id", envelope("e5", "channel.subscription.new", {{"user_id", "23"}}), "23", "5"},
        {"no id", envelope("e6", "channel.subscription.new", {{"subscriber", {{"username", "x"}}}}), "", "none"},
        {"giftees 3", envelope("g1", "channel.subscription.gifts", gifts({{"giftees", json::array({1, 2, 3})}})), "30",
         "30"},
        {"giftees empty", envelope("g2", "channel.subscription.gifts", gifts({{"giftees", json::array()}})), "30", "40"},
        {"quantity 500000", envelope("g3", "channel.subscription.gifts", gifts({{"quantity", 500000}})), "30",
         "1000040"},
        {"50 kicks", envelope("k1", "kicks.gifted", kicks(50)), "40", "none"},
        {"250 kicks", envelope("k2", "kicks.gifted", kicks(250)), "40", "2"},
        {"100 kicks at 150", envelope("k3", "kicks.gifted", kicks(100)), "40", "152", 150},
        {"20,000,000 kicks at 100", envelope("k4", "kicks.gifted", kicks(20000000)), "40", "10000152", 100},
        {"no messageId", json{{"type", "channel.subscription.new"}, {"payload", sub(kick_user(50, "n"))}}, "50", "none"},
        {"empty messageId", envelope("", "channel.subscription.new", sub(kick_user(51, "n"))), "51", "none"},
        {"unknown type", envelope("u1", "channel.followed", sub(kick_user(52, "n"))), "52", "none"},
        {"repeat", envelope("e1", "channel.subscription.new", sub(kick_user(12345, "subby"))), "12345", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        config_.tickets.earn.kick_kicks_per100 = c.rate_per100;
        install();
        handle(c.frame);
        if (!c.user.empty()) {
            EXPECT_EQ(balance(c.user), c.balance);
        }
    }
    EXPECT_EQ(rows("SELECT display FROM ledger_balance WHERE viewer_key='kick:12345'"),
              std::vector<std::string>{"subby"});
    const auto items = recent_activity(app_, 50);
    EXPECT_EQ(items.size(), 10u);  // one per credit, none for the repeat
    EXPECT_EQ(items.front().effect, "Kicks");
    EXPECT_EQ(items.front().price, 10000000u);
    EXPECT_EQ(payloads("streaming:notify").size(), 10u);
}

TEST_F(KickFundingTest, RatesAndSwitchesGateTheEvents) {
    config_.tickets.earn.kick_sub = 0;
    install();
    handle(envelope("a", "channel.subscription.new", {{"subscriber", kick_user(60, "a")}}));
    handle(envelope("b", "channel.subscription.gifts", {{"gifter", kick_user(61, "b")}}));
    EXPECT_EQ(balance("60"), "none");
    EXPECT_EQ(balance("61"), "10");
    EXPECT_TRUE(chat::kick_funding_wanted(app_));
    config_.tickets.earn.kick_gift_sub = 0;
    config_.tickets.earn.kick_kicks_per100 = 0;
    install();
    EXPECT_FALSE(chat::kick_funding_wanted(app_));
    config_.tickets.earn.kick_sub = 3;
    config_.tickets.enabled = false;
    install();
    handle(envelope("c", "channel.subscription.new", {{"subscriber", kick_user(62, "c")}}));
    EXPECT_EQ(balance("62"), "none");
    EXPECT_FALSE(chat::kick_funding_wanted(app_));
}

TEST_F(KickFundingTest, AttemptEndsTrueWithoutCredentialsOrRelayAndOnACloseFrame) {
    std::uint32_t failures = 3;
    put(json::object());
    EXPECT_TRUE(chat::run_kick_funding_connection(app_, failures));
    put(json{{"kick", {{"accessToken", "k"}, {"userId", "7"}, {"expiresAt", kNow + 7200}}}});
    kick_.on("GET", "/public/v1/events/subscriptions", json_status(500, R"({"message":"down"})"));
    set_kick_bases(closed_base(), closed_base());
    EXPECT_TRUE(chat::run_kick_funding_connection(app_, failures));
    EXPECT_EQ(failures, 3u);

    // A failed subscription check does not stop the attempt.
    testing::WsPeer relay([](testing::WsPeerSession& s) {
        s.send_text("pong");
        s.send_text(envelope("r1", "channel.subscription.new", {{"subscriber", kick_user(70, "relayed")}}).dump());
        s.send_text("not json");
        s.close(1000);
    });
    set_kick_bases(relay.url(""), closed_base());
    EXPECT_TRUE(chat::run_kick_funding_connection(app_, failures));
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(relay.requests().at(0).target, "/kick/funding/ws?broadcaster_user_id=7");
    EXPECT_EQ(balance("70"), "5");
    EXPECT_TRUE(kick_.requests("POST", "/public/v1/events/subscriptions").empty());
    EXPECT_TRUE(bot_status().empty());
}

TEST_F(KickFundingTest, AttemptEndsFalseWhenFundingIsNoLongerWanted) {
    kick_lists({"channel.subscription.new", "channel.subscription.renewal", "channel.subscription.gifts",
                "kicks.gifted"});
    std::atomic<bool> closed{false};
    testing::WsPeer relay([&](testing::WsPeerSession& s) {
        auto f = s.read();
        closed = f && f->kind == testing::WsPeerFrame::Kind::Close;
    });
    set_kick_bases(relay.url(""), closed_base());
    std::uint32_t failures = 2;
    std::thread stop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        config_.tickets.enabled = false;
        install();
    });
    EXPECT_FALSE(chat::run_kick_funding_connection(app_, failures));
    stop.join();
    ASSERT_TRUE(relay.wait_for_ended(1));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(kick_.requests("POST", "/public/v1/events/subscriptions").empty());
}

}  // namespace
}  // namespace qivo::streaming::engine
