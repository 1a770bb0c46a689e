// Twitch sign-in operations against the Twitch fake on 127.0.0.1: the scope
// lists, the form bodies, the sorting of refused polls and the user look-ups.
#include "streaming/clients/twitch_auth.hpp"

#include <gtest/gtest.h>

#include "app/proxy_client.hpp"
#include "streaming/clients/account_status.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::chat {
namespace {

using testing::reply;

// Marks the body as JSON without checking it, so a test can also pass a body that lacks the
// expected fields.
testing::Reply json_reply(int status, std::string body) {
    return reply(status, std::move(body), {{"Content-Type", "application/json"}});
}

// The name=value pairs of a URL-encoded form, decoded, in order.
std::vector<std::pair<std::string, std::string>> form(const std::string& body) {
    // A form body has the same encoding as a query string, so it is placed behind a made-up path
    // and read by the query parser of the fake.
    return testing::SeenRequest{"POST", "/?" + body, {}, {}}.query();
}

// The sign-in functions are called without a client id; this is the built-in one that the requests
// must carry.
const std::string kClientId(engine::kDefaultTwitchClientId);

// GoogleTest builds a new fixture for each test, so neither the scripted answers nor the recorded
// requests pass from one test to another.
struct TwitchAuthTest : ::testing::Test {
    testing::FakeTwitch twitch;
};

TEST_F(TwitchAuthTest, ScopesFollowTheIdentityAndTheSwitches) {
    using V = std::vector<std::string>;
    // Compared as a list, so the order counts as well as the content. The same order appears in
    // the joined text sent for the device code.
    const V all{"user:write:chat",
                "clips:edit",
                "channel:bot",
                "channel:manage:predictions",
                "channel:manage:polls",
                "channel:manage:broadcast",
                "user:read:chat",
                "channel:read:subscriptions",
                "channel:read:redemptions"};
    const V three{"user:write:chat", "clips:edit", "channel:bot"};
    // The bot role ignores all four switches. The comparison is exact: "Bot" and an empty role get
    // the streamer's scopes, as the lines below show.
    EXPECT_EQ(twitch_scopes_for_role("bot", true, true, true, true), (V{"user:write:chat", "user:bot"}));
    EXPECT_EQ(twitch_scopes_for_role("streamer", true, true, true, true), all);
    EXPECT_EQ(twitch_scopes_for_role("streamer", false, false, false, false), three);
    EXPECT_EQ(twitch_scopes_for_role("Bot", false, false, false, false), three);
    EXPECT_EQ(twitch_scopes_for_role("", false, false, false, false), three);
    // With one switch on, its scope comes after the three fixed ones.
    EXPECT_EQ(twitch_scopes_for_role("streamer", false, true, false, false),
              (V{"user:write:chat", "clips:edit", "channel:bot", "channel:manage:broadcast"}));

    twitch.on(
        "POST", "/oauth2/device",
        json_reply(
            200,
            R"({"device_code":"dc","user_code":"UC","verification_uri":"https://v","expires_in":1800,"interval":5})"));
    auto device = twitch_request_device_code(all);
    ASSERT_TRUE(device) << device.error().text;
    EXPECT_EQ(device->device_code, "dc");
    auto seen = twitch.requests("POST", "/oauth2/device");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    const std::string joined =
        "user:write:chat clips:edit channel:bot channel:manage:predictions channel:manage:polls "
        "channel:manage:broadcast user:read:chat channel:read:subscriptions channel:read:redemptions";
    // The scopes travel as one field, separated by spaces. The pairs are decoded before the
    // comparison, so this check does not depend on how a space is encoded.
    EXPECT_EQ(form(seen[0].body),
              (std::vector<std::pair<std::string, std::string>>{{"client_id", kClientId}, {"scopes", joined}}));
}

TEST_F(TwitchAuthTest, RefusedPollsAreSortedByTheirLowerCasedMessage) {
    using Kind = DevicePollOutcome::Kind;
    // Matching looks for words inside the lower-cased message, and pending is tried before
    // expired: "expired pending" is still Pending. An empty body or a message that is not a string
    // gives the fixed failure text, and a 200 without a token is Failed with the reader's error.
    struct Case {
        testing::Reply answer;
        Kind kind;
        std::string message;
    } cases[] = {
        {json_reply(400, R"({"message":"authorization_pending"})"), Kind::Pending, ""},
        {json_reply(400, R"({"message":"Slow Down"})"), Kind::SlowDown, ""},
        {json_reply(400, R"({"message":"token expired"})"), Kind::Expired, ""},
        {json_reply(400, R"({"message":"expired pending"})"), Kind::Pending, ""},
        {json_reply(401, R"({"message":"Invalid Device Code"})"), Kind::Failed, "invalid device code"},
        {reply(400, ""), Kind::Failed, "twitch authorization failed"},
        {json_reply(400, R"({"message":3})"), Kind::Failed, "twitch authorization failed"},
        {json_reply(200, "{}"), Kind::Failed, "missing field `access_token`"},
    };
    for (const auto& c : cases) {
        // A new answer for the same method and path replaces the previous one, so every poll meets
        // its own case.
        twitch.on("POST", "/oauth2/token", c.answer);
        auto polled = twitch_poll_device_token("dc");
        EXPECT_EQ(polled.kind, c.kind) << c.answer.body;
        EXPECT_EQ(polled.message, c.message) << c.answer.body;
    }
    auto seen = twitch.requests("POST", "/oauth2/token");
    ASSERT_FALSE(seen.empty());
    // The raw body is compared here, which fixes the field order, the empty scopes field and the
    // percent-encoding of the colons in the grant type.
    EXPECT_EQ(seen[0].body, "client_id=" + kClientId + "&scopes=&device_code=dc&grant_type=" +
                                app::percent_encode("urn:ietf:params:oauth:grant-type:device_code"));

    twitch.on("POST", "/oauth2/token",
              json_reply(200, R"({"access_token":"a","refresh_token":"r","expires_in":60,"scope":["x"]})"));
    auto authorized = twitch_poll_device_token("dc");
    ASSERT_EQ(authorized.kind, Kind::Authorized);
    EXPECT_EQ(authorized.token.access_token, "a");
    EXPECT_EQ(authorized.token.scope, std::vector<std::string>{"x"});
}

TEST_F(TwitchAuthTest, RefreshSendsTheRefreshGrantWithoutASecret) {
    // The reply has no refresh token and is still accepted.
    twitch.on("POST", "/oauth2/token", json_reply(200, R"({"access_token":"a2","expires_in":10})"));
    auto renewed = twitch_refresh_token("r");
    ASSERT_TRUE(renewed) << renewed.error().text;
    EXPECT_EQ(renewed->access_token, "a2");
    // The exact body leaves no room for a client secret.
    EXPECT_EQ(twitch.requests("POST", "/oauth2/token").at(0).body,
              "client_id=" + kClientId + "&grant_type=refresh_token&refresh_token=r");

    twitch.on("POST", "/oauth2/token", json_reply(400, R"({"message":"Invalid refresh token"})"));
    auto refused = twitch_refresh_token("r");
    ASSERT_FALSE(refused);
    // Unlike a refused poll, a refused refresh reports the address and the status, not the message
    // from the reply.
    EXPECT_EQ(refused.error().text, twitch.base() + "/oauth2/token: status code 400");
}

TEST_F(TwitchAuthTest, UserLookUps) {
    // The same empty list means two things: an error when asking for the token's own user, but a
    // successful answer without a value when looking up a login.
    twitch.on("GET", "/helix/users", json_reply(200, R"({"data":[]})"));
    auto own = twitch_get_own_user("tok");
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().text, "twitch /users returned no account");
    auto by_login = twitch_lookup_user_by_login("tok", "ann b");
    ASSERT_TRUE(by_login) << by_login.error().text;
    EXPECT_FALSE(*by_login);

    auto seen = twitch.requests("GET", "/helix/users");
    ASSERT_EQ(seen.size(), 2u);
    // The own look-up sends no query at all; the bearer token alone says whose account is meant.
    EXPECT_EQ(seen[0].target, "/helix/users");
    EXPECT_EQ(seen[0].header("Client-Id"), kClientId);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
    // The login contains a space, so it must be encoded on the way out to come back whole here.
    EXPECT_EQ(seen[1].query_value("login"), "ann b");

    twitch.on(
        "GET", "/helix/users",
        json_reply(200,
                   R"({"data":[{"id":"42","login":"ann","broadcaster_type":"partner"},{"id":"1","login":"x"}]})"));
    auto found = twitch_lookup_user_by_login("tok", "ann");
    // Two things are checked: that the request succeeded, and that it found a user. Of the two
    // rows, the first is taken.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id, "42");
    twitch.on("GET", "/helix/users", json_reply(401, R"({"message":"Invalid OAuth token"})"));
    auto refused = twitch_get_own_user("tok");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, twitch.base() + "/helix/users: status code 401");
}

}  // namespace
}  // namespace qivo::streaming::chat
