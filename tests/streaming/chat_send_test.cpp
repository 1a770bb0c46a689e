// Chat lines posted to Twitch and Kick through their loopback fakes: what the
// requests carry, how each reply reads, and the wait a 429 asks for.
#include <gtest/gtest.h>

#include "platform_fixture.hpp"
#include "streaming/clients/kick_api.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/twitch_helix.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The helpers fix every argument a test does not vary and turn each result into one string, so the
// tables below can hold a request or reply next to the single outcome it must give.
class ChatSendTest : public PlatformFixture {
protected:
    // Each argument value is distinct, so a swapped pair shows up in the request test: "tok" must
    // arrive as the bearer token, "cid" as the Client-Id header, "100" as the broadcaster and
    // "200" as the sender.
    Status twitch_send(std::string_view message = "gg") {
        return chat::twitch_send_chat_message(app_, "tok", "cid", "100", "200", message);
    }
    // The broadcaster is passed as text because turning it into a JSON number or string is part of
    // what the tests check.
    Status kick_send(std::string_view broadcaster = "9", std::string_view message = "gg") {
        return chat::kick_send_chat_message(app_, "ktok", broadcaster, message);
    }
    // Success reads as "sent"; error() is called only on a failed Status.
    static std::string error_of(const Status& s) { return s ? "sent" : s.error(); }
    // Gives an absolute reset time as a header carries it. The send has to measure from the same
    // kNow for at(30) to read back as a wait of 30.
    static std::string at(std::int64_t offset) { return std::to_string(kNow + offset); }
};

TEST_F(ChatSendTest, TwitchRequestCarriesTheLineVerbatim) {
    // Covers non-ASCII text, quotes, a backslash and a braced placeholder, which must go out
    // unexpanded.
    const std::string line = "héllo \"chat\" {kills} \\ 🎯";
    ASSERT_TRUE(twitch_send(line));
    auto seen = twitch_.requests("POST", testing::FakeTwitch::kChatPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Client-Id"), "cid");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // Comparing parsed JSON leaves the escaping style free, while whole-object equality fails on
    // any extra or missing field.
    EXPECT_EQ(json::parse(seen[0].body), (json{{"broadcaster_id", "100"}, {"sender_id", "200"}, {"message", line}}));
}

TEST_F(ChatSendTest, TwitchRepliesRead) {
    struct Case {
        testing::Reply answer;
        std::string outcome;
    };
    const std::string dropped = "twitch rejected message: ";
    // Only a boolean false in is_sent counts as a drop; the string "false", an empty data array or
    // an unreadable 200 body all read as sent. A drop reason prefers message over code, but a
    // message of the wrong type gives the generic text instead of falling back to code.
    const Case cases[] = {
        {json_status(200, R"({"data":[{"is_sent":false,"drop_reason":{"code":"c","message":"m"}}]})"), dropped + "m"},
        {json_status(200, R"({"data":[{"is_sent":false,"drop_reason":{"code":"c"}}]})"), dropped + "c"},
        {json_status(200, R"({"data":[{"is_sent":false,"drop_reason":{"message":5,"code":"c"}}]})"),
         dropped + "message was not sent"},
        {json_status(200, R"({"data":[{"is_sent":false}]})"), dropped + "message was not sent"},
        {json_status(200, R"({"data":[{"is_sent":true}]})"), "sent"},
        {json_status(200, R"({"data":[{"is_sent":"false"}]})"), "sent"},
        {json_status(200, ""), "sent"},
        {json_status(200, "x"), "sent"},
        {json_status(200, R"({"data":[]})"), "sent"},
        {json_status(400, R"({"message":""})"), "twitch chat send failed: HTTP 400"},
        {json_status(403, R"({"error":"Forbidden","status":403,"message":"The sender is banned"})"),
         "twitch chat send failed: The sender is banned"},
        {json_status(401, "<html>"), "twitch chat send failed: HTTP 401"},
        {json_status(429, "", {{"Ratelimit-Reset", at(30)}}), "rate_limited:30"},
    };
    for (const auto& c : cases) {
        twitch_.on("POST", std::string(testing::FakeTwitch::kChatPath), c.answer);
        EXPECT_EQ(error_of(twitch_send()), c.outcome) << c.answer.body;
    }
}

TEST_F(ChatSendTest, KickRequestAndTheChannelIdsForm) {
    struct Case {
        std::string id;
        json sent;
    };
    // An id that reads as a whole number once trimmed is sent as a number, so " 123 " becomes 123.
    // Anything else stays text, including a lone sign and the twenty-digit value, which is beyond
    // 64 bits.
    const Case cases[] = {{" 123 ", 123}, {"abc", "abc"}, {"+", "+"}, {"-7", -7}, {"99999999999999999999", "99999999999999999999"}};
    for (const auto& c : cases) ASSERT_TRUE(kick_send(c.id, "héllo \"chat\"")) << c.id;
    auto seen = kick_.requests("POST", testing::FakeKick::kChatPath);
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer ktok");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // Requests are matched to cases by index, which relies on the size check above. JSON equality
    // tells 123 from "123", so the type of the id is checked too.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(json::parse(seen[i].body),
                  (json{{"content", "héllo \"chat\""}, {"type", "user"}, {"broadcaster_user_id", cases[i].sent}}))
            << cases[i].id;
}

TEST_F(ChatSendTest, KickRepliesRead) {
    struct Case {
        testing::Reply answer;
        std::string outcome;
    };
    // A message field hides error even when it is not a string, and an empty or unusable one
    // leaves just the HTTP status. With both wait headers present Kick takes Retry-After, hence 7
    // and not 30.
    const Case cases[] = {
        {json_status(200, "not json"), "sent"},
        {json_status(400, R"({"message":"m"})"), "kick chat send failed: m"},
        {json_status(400, R"({"error":"e"})"), "kick chat send failed: e"},
        {json_status(400, R"({"message":5,"error":"e"})"), "kick chat send failed: HTTP 400"},
        {json_status(400, R"({"message":""})"), "kick chat send failed: HTTP 400"},
        {testing::reply(500, "<html>oops</html>"), "kick chat send failed: HTTP 500"},
        {json_status(429, "", {{"Retry-After", "7"}, {"Ratelimit-Reset", at(30)}}), "rate_limited:7"},
    };
    for (const auto& c : cases) {
        kick_.on("POST", std::string(testing::FakeKick::kChatPath), c.answer);
        EXPECT_EQ(error_of(kick_send()), c.outcome) << c.answer.body;
    }
}

TEST_F(ChatSendTest, NoReply) {
    // Nothing listens on this port, so the connection is refused and there is no HTTP status to
    // report. Error 111 in the expected text is the Linux number for a refused connection.
    const auto closed = testing::closed_loopback_port();
    chat::set_kick_api_base("http://127.0.0.1:" + std::to_string(closed));
    chat::set_twitch_api_base("http://127.0.0.1:" + std::to_string(closed));
    EXPECT_EQ(error_of(kick_send()),
              "Connection to Kick was blocked before the request completed — usually antivirus/firewall HTTPS "
              "scanning, a VPN, or a proxy on your PC, not your Kick login. Add Qivo (Qivo.exe) to your security "
              "software's exceptions, then try again. (os error 111)");
    // Twitch passes the client's own text on.
    EXPECT_TRUE(error_of(twitch_send()).starts_with("ConnectionFailed: ")) << error_of(twitch_send());
}

// The wait a 429 names, on a reply as the HTTP client gives it.
TEST(RateLimitWait, HeadersReadInEachPlatformsOrder) {
    // The current time is handed to the functions, so these cases need neither a clock nor the
    // fixture.
    constexpr std::int64_t now = 1'700'000'000;
    const auto at = [&](std::int64_t offset) { return std::to_string(now + offset); };
    struct Case {
        Headers headers;
        // Separate columns because the platforms rank the headers differently: Twitch reads
        // Ratelimit-Reset first, Kick Retry-After. Only the row where both are readable tells them
        // apart, 30 against 7.
        std::int64_t twitch, kick;
    };
    // A header that does not read falls through to the other one, and 0 means no usable wait.
    // Negative waits and past resets also give 0; for the smallest 64-bit value, subtracting now
    // directly would overflow. Names match in any case, and Unicode spaces are trimmed like plain
    // ones.
    const Case cases[] = {
        {{}, 0, 0},
        {{{"Ratelimit-Reset", at(30)}}, 30, 30},
        {{{"ratelimit-reset", at(-5)}}, 0, 0},
        {{{"Ratelimit-Reset", "abc"}, {"Retry-After", "7"}}, 7, 7},
        {{{"Retry-After", "-5"}}, 0, 0},
        {{{"Retry-After", "-3"}}, 0, 0},
        {{{"RETRY-AFTER", " 12 "}}, 12, 12},
        {{{"Retry-After", "\u00a012\u2003"}}, 12, 12},
        {{{"Retry-After", "soon"}, {"Ratelimit-Reset", at(30)}}, 30, 30},
        {{{"Retry-After", "7"}, {"Ratelimit-Reset", at(30)}}, 30, 7},
        {{{"Retry-After", "+"}}, 0, 0},
        {{{"Retry-After", "99999999999999999999"}}, 0, 0},
        {{{"Ratelimit-Reset", "-9223372036854775808"}}, 0, 0},
    };
    for (const auto& c : cases) {
        app::HttpResponse response;
        response.status = 429;
        response.headers = c.headers;
        EXPECT_EQ(chat::rate_limit_wait_secs(response, now), c.twitch) << json(c.headers).dump();
        EXPECT_EQ(chat::kick_rate_limit_wait_secs(response, now), c.kick) << json(c.headers).dump();
    }
}

}  // namespace
}  // namespace qivo::streaming::engine
