// The platform sign-in commands as the front end calls them, against the
// Twitch fake and two fake Kick token proxies: the device flow with its
// pending state, the Kick sign-in, what a sign-in stores and tells, and the
// disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "sign_in_fixture.hpp"
#include "streaming/clients/account_status.hpp"
#include "support/twitch_sign_in.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kBegin = "streaming_twitch_begin_device_flow";
constexpr std::string_view kPoll = "streaming_twitch_poll_device_flow";
const std::string kNothing = R"(ok {"status":"error","account":null,"error":"no authorization in progress"})";

class SignInCommands : public SignInFixture {
protected:
    SignInCommands() {
        twitch_.on("POST", "/oauth2/device", [this](const testing::SeenRequest&) {
            const int n = ++device_codes_;
            return testing::twitch_device_code_reply("dc" + std::to_string(n), "UC" + std::to_string(n));
        });
        pending();
        testing::twitch_own_user(twitch_, "42", "ann");
    }

    std::string begin(std::string_view identity = "streamer", bool flags = false) {
        const std::string f = flags ? "true" : "false";
        return call(std::string(kBegin),
                    R"({"args":[")" + std::string(identity) + R"(",)" + f + "," + f + "," + f + "," + f + "]}");
    }
    std::string poll() { return call(std::string(kPoll)); }
    void pending() { testing::twitch_token_pending(twitch_); }
    void token(std::string body) { testing::twitch_token_granted(twitch_, std::move(body)); }
    // The device codes the token polls sent, in order.
    std::vector<std::string> polled_codes() {
        std::vector<std::string> out;
        for (const auto& r : twitch_.requests("POST", "/oauth2/token"))
            out.push_back(
                testing::SeenRequest{"POST", "/?" + r.body, {}, {}}.query_value("device_code").value_or(""));
        return out;
    }
    // The scopes a begin asked for.
    std::string requested_scopes(std::size_t i) {
        auto r = twitch_.requests("POST", "/oauth2/device").at(i);
        return testing::SeenRequest{"POST", "/?" + r.body, {}, {}}.query_value("scopes").value_or("");
    }

    std::atomic<int> device_codes_{0};
};

TEST_F(SignInCommands, BeginAsksForTheRolesScopesAndAPollUsesTheLatestCode) {
    EXPECT_EQ(
        begin("bot", true),
        R"(ok {"userCode":"UC1","verificationUri":"https://www.twitch.tv/activate","expiresIn":1800,"interval":5})");
    EXPECT_EQ(requested_scopes(0), "user:write:chat user:bot");
    begin("streamer", true);
    EXPECT_EQ(requested_scopes(1),
              "user:write:chat clips:edit channel:bot channel:manage:predictions channel:manage:polls "
              "channel:manage:broadcast user:read:chat channel:read:subscriptions channel:read:redemptions");
    // ["streamer", true] is complete: the later switches are off.
    call(std::string(kBegin), R"({"args":["",true]})");
    EXPECT_EQ(requested_scopes(2),
              "user:write:chat clips:edit channel:bot channel:manage:predictions channel:manage:polls");

    EXPECT_EQ(poll(), R"(ok {"status":"pending","account":null,"error":null})");
    EXPECT_EQ(polled_codes(), std::vector<std::string>{"dc3"});

    // A refused begin answers Twitch's status and keeps the flow begun before.
    twitch_.on("POST", "/oauth2/device", json_reply(500, "{}"));
    EXPECT_EQ(begin(), twitch_.base() + "/oauth2/device: status code 500");
    poll();
    EXPECT_EQ(polled_codes(), (std::vector<std::string>{"dc3", "dc3"}));
}

TEST_F(SignInCommands, NothingToPollWithoutABeginAfterACancelOrPastTheExpiry) {
    EXPECT_EQ(poll(), kNothing);
    begin();
    EXPECT_EQ(call("streaming_twitch_cancel_flow"), "ok null");
    EXPECT_EQ(poll(), kNothing);

    begin();
    clock_.advance(1799s);
    EXPECT_EQ(poll(), R"(ok {"status":"pending","account":null,"error":null})");
    clock_.advance(1s);
    EXPECT_EQ(poll(), R"(ok {"status":"expired","account":null,"error":null})");
    EXPECT_EQ(twitch_.requests("POST", "/oauth2/token").size(), 1u);  // the expiry asks nobody
    EXPECT_EQ(poll(), kNothing);
}

TEST_F(SignInCommands, PendingSlowDownAndFailuresKeepTheFlowTwitchsExpiryEndsIt) {
    begin();
    twitch_.on("POST", "/oauth2/token", json_reply(400, R"({"message":"slow_down"})"));
    EXPECT_EQ(poll(), R"(ok {"status":"slow_down","account":null,"error":null})");
    twitch_.on("POST", "/oauth2/token", json_reply(400, R"({"message":"Bad Thing"})"));
    EXPECT_EQ(poll(), R"(ok {"status":"error","account":null,"error":"bad thing"})");
    pending();
    EXPECT_EQ(poll(), R"(ok {"status":"pending","account":null,"error":null})");
    testing::twitch_token_expired(twitch_);
    EXPECT_EQ(poll(), R"(ok {"status":"expired","account":null,"error":null})");
    EXPECT_EQ(poll(), kNothing);
    EXPECT_EQ(twitch_.requests("POST", "/oauth2/token").size(), 4u);
    EXPECT_TRUE(payloads(kAuthStatusEvent).empty());
}

TEST_F(SignInCommands, AnAuthorizedPollStoresTellsAndCountsTheAccount) {
    begin("streamer", true);
    token(R"({"access_token":"a","refresh_token":"r","expires_in":3600})");
    EXPECT_EQ(poll(),
              R"(ok {"status":"authorized","account":{"login":"ann","userId":"42","scopes":["user:write:chat",)"
              R"("clips:edit","channel:bot","channel:manage:predictions","channel:manage:polls",)"
              R"("channel:manage:broadcast","user:read:chat","channel:read:subscriptions",)"
              R"("channel:read:redemptions"],"isAffiliate":true,"identity":"streamer"},"error":null})");
    const StoredTokens s = *read().twitch_streamer;
    EXPECT_EQ(s.access_token, "a");
    EXPECT_EQ(s.refresh_token, "r");
    EXPECT_EQ(s.expires_at, kNow + 3600);
    EXPECT_EQ(s.login, "ann");
    EXPECT_EQ(s.user_id, "42");
    EXPECT_EQ(s.scopes.size(), 9u);
    EXPECT_TRUE(s.is_affiliate);
    EXPECT_EQ(s.identity, "streamer");
    ASSERT_EQ(payloads(kAuthStatusEvent).size(), 1u);
    EXPECT_EQ(json::parse(payloads(kAuthStatusEvent)[0])["twitchStreamer"]["state"], "connected");
    EXPECT_EQ(usage_.events_settled(app_, 1), std::vector<std::string>{"twitch_connected"});
    // The look-up used the new token; the flow is over.
    EXPECT_EQ(twitch_.requests("GET", "/helix/users").at(0).header("Authorization"), "Bearer a");
    EXPECT_EQ(poll(), kNothing);
}

TEST_F(SignInCommands, WhatIsStoredFollowsTheTokenAndTheUser) {
    struct Case {
        std::string token;
        std::string broadcaster_type;
        std::vector<std::string> scopes;
        std::int64_t expires_at;
        bool affiliate;
    } cases[] = {
        {R"({"access_token":"a","scope":["x"],"expires_in":10})", "partner", {"x"}, kNow + 10, true},
        {R"({"access_token":"a","scope":[],"expires_in":0})",
         "staff",
         {"user:write:chat", "clips:edit", "channel:bot"},
         0,
         false},
        {R"({"access_token":"a","expires_in":9223372036854775807})",
         "",
         {"user:write:chat", "clips:edit", "channel:bot"},
         INT64_MAX,
         false},
    };
    for (const auto& c : cases) {
        begin();
        token(c.token);
        twitch_.on(
            "GET", "/helix/users",
            json_reply(
                200,
                json{{"data", {{{"id", "7"}, {"login", "x"}, {"broadcaster_type", c.broadcaster_type}}}}}.dump()));
        EXPECT_NE(poll().find("authorized"), std::string::npos) << c.token;
        const StoredTokens s = *read().twitch_streamer;
        EXPECT_EQ(s.scopes, c.scopes) << c.token;
        EXPECT_EQ(s.expires_at, c.expires_at) << c.token;
        EXPECT_EQ(s.is_affiliate, c.affiliate) << c.token;
        EXPECT_EQ(s.refresh_token, "") << c.token;
    }
}

TEST_F(SignInCommands, ABotSignInKeepsTheStreamerAndAFailedLookUpStoresNothing) {
    StoredTokens streamer{"s", "sr", 0, "caster", "1", {"clips:edit"}, true, "streamer"};
    write(StreamingStoreKey{streamer, std::nullopt, std::nullopt, "https://discord.com/api/webhooks/1/x",
                            std::nullopt, "relay-secret"});
    begin("bot");
    token(R"({"access_token":"b","refresh_token":"br","expires_in":60})");
    EXPECT_NE(poll().find(R"("identity":"bot")"), std::string::npos);
    auto record = read();
    EXPECT_EQ(record.twitch_bot->access_token, "b");
    EXPECT_EQ(record.twitch_bot->scopes, (std::vector<std::string>{"user:write:chat", "user:bot"}));
    EXPECT_EQ(record.twitch_streamer->access_token, "s");
    EXPECT_EQ(record.discord_webhook, "https://discord.com/api/webhooks/1/x");
    EXPECT_EQ(record.hub_relay_secret, "relay-secret");
    // The bot's report counts no event.
    EXPECT_TRUE(eventually([&] { return usage_.reports() >= 1; }));
    EXPECT_TRUE(usage_.events_settled(app_).empty());

    begin();
    twitch_.on("GET", "/helix/users", json_reply(401, R"({"message":"Invalid OAuth token"})"));
    EXPECT_EQ(poll(), R"(ok {"status":"error","account":null,"error":"failed to resolve Twitch account: )" +
                          twitch_.base() + R"(/helix/users: status code 401"})");
    EXPECT_EQ(read().twitch_streamer->access_token, "s");
    EXPECT_EQ(poll(), kNothing);
}

TEST_F(SignInCommands, AStoreThatCannotBeOpenedFailsTheSignInAndDropsNothing) {
    StreamingStoreKey stored;
    stored.kick = StoredTokens{"k", "kr", 0, "kk", "9", {}, false, ""};
    write(stored);
    const auto before = on_disk();
    begin();
    token(R"({"access_token":"a","expires_in":60})");
    proxy_.a.on("GET", "/kick/poll", json_reply(200, R"({"status":"authorized","accessToken":"k2"})"));
    ASSERT_TRUE(call("streaming_kick_begin_auth", R"({"args":{}})").starts_with("ok "));
    std::string text, twitch, kick;
    {
        testing::ScopedEnv no_data_home{"XDG_DATA_HOME", nullptr};
        testing::ScopedEnv no_home{"HOME", nullptr};
        auto unreadable = read_streaming_store_key(app_);
        ASSERT_FALSE(unreadable);
        text = unreadable.error();
        twitch = poll();
        kick = call("streaming_kick_poll_auth");
    }
    EXPECT_EQ(twitch, R"(ok {"status":"error","account":null,"error":)" +
                          json("failed to persist Twitch tokens: " + text).dump() + "}");
    EXPECT_EQ(kick, R"(ok {"status":"error","account":null,"error":)" +
                        json("failed to persist Kick tokens: " + text).dump() + "}");
    EXPECT_EQ(on_disk(), before);
    EXPECT_EQ(read().kick->access_token, "k");
    EXPECT_TRUE(payloads(kAuthStatusEvent).empty());
}

TEST_F(SignInCommands, KickSignInThroughTheProxy) {
    const std::string begun = call("streaming_kick_begin_auth", R"({"args":{"channel":"anything"}})");
    const std::string prefix = R"(ok {"authorizeUrl":")" + proxy_.a_base() + "/kick/start?session=";
    ASSERT_TRUE(begun.starts_with(prefix)) << begun;
    const std::string session = begun.substr(prefix.size(), 36);
    EXPECT_EQ(begun.substr(prefix.size() + 36), R"(","expiresIn":600})");
    EXPECT_EQ(proxy_.a.requests().size(), 0u);

    // Still waiting: kept.
    for (const char* status : {R"({"status":"pending"})", R"({})", R"({"status":"waiting"})"}) {
        proxy_.a.on("GET", "/kick/poll", json_reply(200, status));
        EXPECT_EQ(call("streaming_kick_poll_auth"), R"(ok {"status":"pending","account":null,"error":null})")
            << status;
    }
    EXPECT_EQ(proxy_.a.requests().at(0).query_value("session"), session);

    // Nothing reachable: the failure, and the sign-in stays.
    proxy_.close_a();
    proxy_.close_b();
    const std::string down = call("streaming_kick_poll_auth");
    EXPECT_FALSE(down.starts_with("ok ")) << down;
    EXPECT_EQ(down.find(session), std::string::npos);
    testing::FakeKickProxy back;
    back.a.on(
        "GET", "/kick/poll",
        json_reply(
            200,
            R"({"status":"authorized","accessToken":"k","refreshToken":"r","expiresIn":0,"username":"kk","userId":"9"})"));
    EXPECT_EQ(call("streaming_kick_poll_auth"),
              R"(ok {"status":"authorized","account":{"username":"kk","userId":"9"},"error":null})");
    EXPECT_EQ(back.a.requests().at(0).query_value("session"), session);
    const StoredTokens k = *read().kick;
    EXPECT_EQ(write_json_text(k),
              R"({"accessToken":"k","refreshToken":"r","expiresAt":0,"login":"kk","userId":"9","scopes":[],)"
              R"("isAffiliate":false,"identity":""})");
    EXPECT_EQ(payloads(kAuthStatusEvent).size(), 1u);
    EXPECT_EQ(usage_.events_settled(app_, 1), std::vector<std::string>{"kick_connected"});
    EXPECT_EQ(call("streaming_kick_poll_auth"), kNothing);
}

TEST_F(SignInCommands, KickErrorsAndExpiriesEndTheSignIn) {
    proxy_.a.on("GET", "/kick/poll", json_reply(200, R"({"status":"error"})"));
    call("streaming_kick_begin_auth", R"({"args":[]})");
    EXPECT_EQ(call("streaming_kick_poll_auth"), R"(ok {"status":"error","account":null,"error":null})");
    EXPECT_EQ(call("streaming_kick_poll_auth"), kNothing);

    proxy_.a.on("GET", "/kick/poll", json_reply(200, R"({"status":"error","error":"denied"})"));
    call("streaming_kick_begin_auth", R"({"args":[]})");
    EXPECT_EQ(call("streaming_kick_poll_auth"), R"(ok {"status":"error","account":null,"error":"denied"})");

    proxy_.a.on("GET", "/kick/poll", json_reply(200, R"({"status":"expired"})"));
    call("streaming_kick_begin_auth", R"({"args":[]})");
    EXPECT_EQ(call("streaming_kick_poll_auth"), R"(ok {"status":"expired","account":null,"error":null})");
    EXPECT_EQ(call("streaming_kick_poll_auth"), kNothing);

    // Past the sign-in's 600 s nobody is asked.
    call("streaming_kick_begin_auth", R"({"args":[]})");
    const auto asked = proxy_.a.requests().size();
    clock_.advance(600s);
    EXPECT_EQ(call("streaming_kick_poll_auth"), R"(ok {"status":"expired","account":null,"error":null})");
    EXPECT_EQ(proxy_.a.requests().size(), asked);
    EXPECT_TRUE(payloads(kAuthStatusEvent).empty());
}

TEST_F(SignInCommands, DisconnectForgetsTheNamedAccounts) {
    const StoredTokens t{"t", "", 0, "x", "1", {}, false, ""};
    const StreamingStoreKey all{t, t, t, std::nullopt, std::nullopt, "secret"};
    struct Case {
        std::string args;
        bool streamer, bot, kick;
    } cases[] = {
        {R"(["twitch","bot"])", true, false, true},       {R"(["twitch","streamer"])", false, true, true},
        {R"(["twitch",null])", false, false, true},       {R"(["twitch",""])", false, false, true},
        {R"({"platform":"twitch"})", false, false, true}, {R"(["kick","bot"])", true, true, false},
    };
    for (const auto& c : cases) {
        write(all);
        const std::string answer = call("streaming_disconnect", R"({"args":)" + c.args + "}");
        auto record = read();
        EXPECT_EQ(record.twitch_streamer.has_value(), c.streamer) << c.args;
        EXPECT_EQ(record.twitch_bot.has_value(), c.bot) << c.args;
        EXPECT_EQ(record.kick.has_value(), c.kick) << c.args;
        EXPECT_EQ(record.hub_relay_secret, "secret");
        EXPECT_EQ(answer, "ok " + write_json_text(auth_status_snapshot(record, kNow))) << c.args;
    }
    EXPECT_EQ(payloads(kAuthStatusEvent).size(), std::size(cases));

    write(all);
    const auto before = on_disk();
    const auto events = shell_.events().size();
    EXPECT_EQ(call("streaming_disconnect", R"({"args":["Kick",null]})"), "unknown platform 'Kick'");
    EXPECT_EQ(on_disk(), before);
    EXPECT_EQ(shell_.events().size(), events);
}

}  // namespace
}  // namespace qivo::streaming::engine
