// The Kick token proxy client against two fake proxies on 127.0.0.1: the walk
// over the bases, the reply record and the plain GET.
#include "streaming/clients/kick_proxy.hpp"

#include <gtest/gtest.h>

#include "support/scripted_service.hpp"

namespace qivo::streaming::chat {
namespace {

using testing::reply;

testing::Reply json_reply(int status, std::string body) {
    return reply(status, std::move(body), {{"Content-Type", "application/json"}});
}

struct KickProxyTest : ::testing::Test {
    testing::FakeKickProxy proxy;

    std::size_t requests() const { return proxy.a.requests().size() + proxy.b.requests().size(); }
};

TEST_F(KickProxyTest, StartingASignInMakesNoRequestAndUsesTheFirstBaseEvenWhenItIsDown) {
    for (bool closed : {false, true}) {
        if (closed) proxy.close_a();
        auto started = kick_auth_start();
        ASSERT_TRUE(started);
        const std::string prefix = proxy.a_base() + "/kick/start?session=";
        ASSERT_TRUE(started->authorize_url.starts_with(prefix)) << started->authorize_url;
        EXPECT_EQ(started->authorize_url.substr(prefix.size()), started->session);
        EXPECT_EQ(started->session.size(), 36u);
        EXPECT_EQ(started->expires_in, 600u);
    }
    EXPECT_NE(kick_auth_start()->session, kick_auth_start()->session);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(KickProxyTest, AnUnreachableBaseMovesOnButAnyReplyEndsTheCall) {
    proxy.b.on("GET", "/kick/poll", json_reply(200, R"({"status":"authorized","accessToken":"k","userId":"9"})"));
    proxy.close_a();
    auto polled = kick_poll_auth("s-1");
    ASSERT_TRUE(polled) << polled.error().text;
    EXPECT_EQ(polled->access_token, "k");
    EXPECT_EQ(polled->user_id, "9");
    ASSERT_EQ(proxy.b.requests().size(), 1u);
    EXPECT_EQ(proxy.b.requests()[0].target, "/kick/poll?session=s-1");

    // A refusal from the first base is the answer; the fallback is not asked,
    // and the text does not show the session.
    testing::FakeKickProxy other;
    auto refused = kick_poll_auth("secret-session");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StreamingError::Kind::Relay);
    EXPECT_EQ(refused.error().text, other.a_base() + "/kick/poll: status code 404");
    EXPECT_EQ(other.b.requests().size(), 0u);

    // Both down: the last failure.
    other.close_a();
    other.close_b();
    auto down = kick_refresh_token("r");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().kind, StreamingError::Kind::Relay);
    EXPECT_NE(down.error().text.find("ConnectionFailed"), std::string::npos) << down.error().text;
}

TEST_F(KickProxyTest, RepliesAreReadStrictly) {
    struct Case {
        std::string body;
        std::string error;  // empty: reads
    } cases[] = {
        {R"({"status":"pending"})", ""},
        {R"({"status":"ok","error":null,"extra":1})", ""},
        {R"(["authorized","k","r",5,"kk","9",null])", ""},
        {R"({"userId":5})", "invalid type: integer `5`, expected a string"},
        {R"({"accessToken":null})", "invalid type: null, expected a string"},
        {R"({"status":"a","status":"b"})", "duplicate field `status`"},
        {R"({"expiresIn":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"expiresIn":5.0})", "invalid type: floating point `5.0`, expected u64"},
        {R"("authorized")", R"(invalid type: string "authorized", expected struct KickProxyResp)"},
    };
    for (const auto& c : cases) {
        proxy.a.on("GET", "/kick/poll", json_reply(200, c.body));
        auto polled = kick_poll_auth("s");
        if (c.error.empty()) {
            EXPECT_TRUE(polled) << c.body << ": " << polled.error().text;
            continue;
        }
        ASSERT_FALSE(polled) << c.body;
        EXPECT_EQ(polled.error().kind, StreamingError::Kind::Parse) << c.body;
        EXPECT_EQ(polled.error().text, c.error) << c.body;
    }

    proxy.a.on("GET", "/kick/poll", json_reply(200, R"({"status":"pending"})"));
    auto pending = kick_poll_auth("s");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status, "pending");
    EXPECT_EQ(pending->access_token + pending->refresh_token + pending->username + pending->user_id, "");
    EXPECT_EQ(pending->expires_in, 0u);
    EXPECT_FALSE(pending->error);
}

TEST_F(KickProxyTest, RefreshPostsTheTokenAsJson) {
    proxy.a.on("POST", "/kick/refresh", json_reply(200, R"({"status":"ok","accessToken":"k2","expiresIn":60})"));
    auto renewed = kick_refresh_token("r\"1");
    ASSERT_TRUE(renewed) << renewed.error().text;
    EXPECT_EQ(renewed->access_token, "k2");
    EXPECT_EQ(renewed->expires_in, 60u);
    auto seen = proxy.a.requests("POST", "/kick/refresh");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"refreshToken":"r\"1"})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(KickProxyTest, PlainGetReturnsTheBodyAndRefusesPathsThatLeaveTheBase) {
    proxy.a.on("GET", "/x", reply(200, "body text"));
    auto got = kick_proxy_get("/x?q=1");
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "body text");
    EXPECT_EQ(proxy.a.requests()[0].target, "/x?q=1");

    using namespace std::string_view_literals;
    for (std::string_view path : {"@h/x"sv, ""sv, "x"sv, "/x\r\nHost: h"sv, "/x\0y"sv}) {
        auto refused = kick_proxy_get(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().kind, StreamingError::Kind::Relay);
    }
    EXPECT_EQ(requests(), 1u);
}

}  // namespace
}  // namespace qivo::streaming::chat
