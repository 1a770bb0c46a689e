// The Helix requests of clips, polls, predictions and the stream's state
// against the loopback Twitch, the started-at time form and the strict
// readers of Twitch's replies.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "platform_fixture.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/twitch_helix.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

// The helpers fix the token, client id and broadcaster, so the tests vary only Twitch's answer and
// compare what comes back.
class TwitchHelixTest : public PlatformFixture {
protected:
    // Turns any result into one text, so a table can hold the expected outcome as a string. A
    // success reads "ok", which makes an unexpected success show up as a mismatch.
    template <class T>
    static std::string error_of(const Result<T>& r) {
        return r ? "ok" : r.error();
    }
    Status poll() { return chat::twitch_create_poll(app_, "tok", "cid", "100", "Who wins?", {"CT", "T"}, 120); }
    Result<chat::PredictionRow> predict() {
        return chat::twitch_create_prediction(app_, "tok", "cid", "100", "Win?", {"Yes", "No"}, 300);
    }
    // The winner chooses the status: with one the prediction is RESOLVED, without one it is
    // CANCELED.
    Status end(std::optional<std::string> winner) {
        return chat::twitch_end_prediction(app_, "tok", "cid", "100", "p1", winner ? "RESOLVED" : "CANCELED", winner);
    }
    chat::LiveViewers viewers(std::string_view user = "100") {
        return chat::twitch_get_viewer_count(app_, "tok", "cid", user);
    }
    // Asked without blocking; waits here for the answer.
    chat::StreamStart started() {
        // The promise is shared with the callback because an answer may come after the wait below
        // has given up. A promise on this function's stack would be gone by then, and setting it
        // would touch dead memory.
        auto answer = std::make_shared<std::promise<chat::StreamStart>>();
        auto future = answer->get_future();
        chat::twitch_get_stream_started_at(app_, "tok", "cid", "100",
                                           [answer](chat::StreamStart s) { answer->set_value(std::move(s)); });
        // A lost callback ends as a failed check with its own text instead of a test that hangs.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return fail("no answer");
        return future.get();
    }
    chat::RewardList rewards() {
        // Shared for the same reason as in started: the callback can outlive this call.
        auto answer = std::make_shared<std::promise<chat::RewardList>>();
        auto future = answer->get_future();
        chat::twitch_list_rewards(app_, "tok", "cid", "100", [answer](chat::RewardList r) { answer->set_value(std::move(r)); });
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return fail("no answer");
        return future.get();
    }
    Result<std::string> clip() { return chat::twitch_create_clip(app_, "tok", "cid", "100"); }
    // One answer serves the viewer count, the start time and the live check, since all three ask
    // the same path.
    void streams(testing::Reply r) { twitch_.on("GET", "/helix/streams", std::move(r)); }
};

TEST_F(TwitchHelixTest, PollsAndPredictionsCarryTheirBodies) {
    twitch_.on("POST", "/helix/polls", json_status(200, R"({"data":[{"id":"x"}]})"));
    twitch_.on("POST", "/helix/predictions",
               json_status(200, R"({"data":[{"id":"p1","status":"ACTIVE","outcomes":[{"id":"o1","title":"Yes",)"
                                R"("color":"BLUE","users":0},{"id":"o2","title":"No"}]}]})"));
    // An empty list is enough for ending a prediction to succeed, whereas creating one needs a row
    // in the reply, as the refusals test shows.
    twitch_.on("PATCH", "/helix/predictions", json_status(200, R"({"data":[]})"));
    ASSERT_TRUE(poll());
    auto created = predict();
    ASSERT_TRUE(created) << created.error();
    // The row keeps the prediction's id and each outcome's id and title; the status, colour and
    // user count in the reply are dropped. The outcome ids matter, because one of them is later
    // named as the winner.
    EXPECT_EQ(*created, (chat::PredictionRow{"p1", {{"o1", "Yes"}, {"o2", "No"}}}));
    ASSERT_TRUE(end("o1"));
    ASSERT_TRUE(end(std::nullopt));

    EXPECT_EQ(twitch_.bodies("POST", "/helix/polls"),
              (std::vector<json>{{{"broadcaster_id", "100"},
                                  {"title", "Who wins?"},
                                  {"choices", {{{"title", "CT"}}, {{"title", "T"}}}},
                                  {"duration", 120}}}));
    EXPECT_EQ(twitch_.bodies("POST", "/helix/predictions"),
              (std::vector<json>{{{"broadcaster_id", "100"},
                                  {"title", "Win?"},
                                  {"outcomes", {{{"title", "Yes"}}, {{"title", "No"}}}},
                                  {"prediction_window", 300}}}));
    // A cancellation leaves the winner's key out altogether instead of sending it as null.
    EXPECT_EQ(twitch_.bodies("PATCH", "/helix/predictions"),
              (std::vector<json>{
                  {{"broadcaster_id", "100"}, {"id", "p1"}, {"status", "RESOLVED"}, {"winning_outcome_id", "o1"}},
                  {{"broadcaster_id", "100"}, {"id", "p1"}, {"status", "CANCELED"}}}));
    // Covers the four requests made above, so the poll, the creation and both endings carry the
    // same headers.
    for (const auto& r : twitch_.requests()) {
        EXPECT_EQ(r.header("Authorization"), "Bearer tok");
        EXPECT_EQ(r.header("Client-Id"), "cid");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
}

TEST_F(TwitchHelixTest, PollAndPredictionRefusals) {
    struct Case {
        testing::Reply answer;
        std::string text;
    };
    // The quoted answer is cut at 600 bytes without splitting a character. 700 letters give 600.
    // With 599 letters, the two bytes of the accented letter would end at 601, so it is dropped
    // whole and 599 remain. An empty body leaves out the colon too, and a 429 becomes
    // "rate_limited:" with the seconds from Retry-After.
    const Case cases[] = {
        // Twitch's answer goes on as it came, whatever the status: the
        // window reads its message; nothing is guessed here.
        {json_status(400, R"({"error":"Bad Request","status":400,"message":"x"})"),
         R"(Twitch refused (HTTP 400): {"error":"Bad Request","status":400,"message":"x"})"},
        {json_status(404, "gone"), "Twitch refused (HTTP 404): gone"},
        {json_status(401, R"({"error":"Unauthorized","status":401,"message":"Missing scope: channel:manage:predictions"})"),
         R"(Twitch refused (HTTP 401): {"error":"Unauthorized","status":401,"message":"Missing scope: channel:manage:predictions"})"},
        {json_status(403, R"({"error":"Forbidden","status":403,"message":"A prediction is already active"})"),
         R"(Twitch refused (HTTP 403): {"error":"Forbidden","status":403,"message":"A prediction is already active"})"},
        {json_status(403, ""), "Twitch refused (HTTP 403)"},
        {json_status(403, std::string(700, 'a') + "\u00e9"), "Twitch refused (HTTP 403): " + std::string(600, 'a')},
        {json_status(403, std::string(599, 'a') + "\u00e9"), "Twitch refused (HTTP 403): " + std::string(599, 'a')},
        {json_status(429, "", {{"Retry-After", "9"}}), "rate_limited:9"},
    };
    // The three requests get the same answers and must word them alike, so a change to one wording
    // has to reach the others.
    for (const auto& c : cases) {
        twitch_.on("POST", "/helix/polls", c.answer);
        twitch_.on("POST", "/helix/predictions", c.answer);
        twitch_.on("PATCH", "/helix/predictions", c.answer);
        EXPECT_EQ(error_of(poll()), c.text) << c.answer.body;
        EXPECT_EQ(error_of(predict()), c.text) << c.answer.body;
        EXPECT_EQ(error_of(end("o1")), c.text) << c.answer.body;
    }
    // These replies have status 200 and fail only on their content: no row, a row without an id,
    // and text that is not JSON.
    const std::pair<const char*, const char*> created[] = {
        {R"({"data":[]})", "twitch returned no prediction"},
        {R"({"data":[{"outcomes":[]}]})", "prediction response parse: missing field `id`"},
        {"x", "prediction response parse: expected value at line 1 column 1"},
    };
    for (const auto& [body, text] : created) {
        twitch_.on("POST", "/helix/predictions", json_status(200, body));
        EXPECT_EQ(error_of(predict()), text) << body;
    }
    // A created prediction without outcomes reads as one with none.
    twitch_.on("POST", "/helix/predictions", json_status(200, R"({"data":[{"id":"p"}]})"));
    // Missing outcomes are allowed while a missing id is not: without the id the prediction could
    // not be ended.
    EXPECT_EQ(predict(), (chat::PredictionRow{"p", {}}));
}

TEST_F(TwitchHelixTest, ViewerCount) {
    struct Case {
        testing::Reply answer;
        std::optional<std::uint32_t> count;
    };
    // A count that is negative, fractional, a string or missing reads as no count, not as an
    // error. So do the statuses 404, 401 and 429. Zero stays a real count and must not be mixed up
    // with none.
    const Case cases[] = {
        {json_status(200, R"({"data":[{"viewer_count":57,"type":"live"}]})"), 57},
        {json_status(200, R"({"data":[{"viewer_count":0}]})"), 0},
        {json_status(200, R"({"data":[]})"), std::nullopt},
        {json_status(200, R"({"data":[{"viewer_count":-1}]})"), std::nullopt},
        {json_status(200, R"({"data":[{"viewer_count":3.5}]})"), std::nullopt},
        {json_status(200, R"({"data":[{"viewer_count":"5"}]})"), std::nullopt},
        {json_status(200, R"({"data":[{}]})"), std::nullopt},
        {json_status(404, "{}"), std::nullopt},
        {json_status(401, "{}"), std::nullopt},
        {json_status(429, "{}"), std::nullopt},
    };
    for (const auto& c : cases) {
        streams(c.answer);
        auto got = viewers();
        // Checks first that the call succeeded, since an absent count and a failed request are
        // different results.
        ASSERT_TRUE(got) << c.answer.body << ": " << got.error();
        EXPECT_EQ(*got, c.count) << c.answer.status << " " << c.answer.body;
    }
    // A 503 is an error here, unlike the three statuses in the table.
    streams(json_status(503, "{}"));
    EXPECT_EQ(error_of(viewers()), twitch_.base() + "/helix/streams: status code 503");
    streams(json_status(200, "not json"));
    // The reader takes the leading "n" for the start of null and stops at the "o", hence column 2.
    // A text starting with "x" fails at column 1 with another message.
    EXPECT_EQ(error_of(viewers()), "expected ident at line 1 column 2");
}

TEST_F(TwitchHelixTest, AnIdFromAReplyStaysOneQueryValue) {
    streams(json_status(200, R"({"data":[]})"));
    // Put into the address unencoded, this id would split at the "&" into user_id=1 and x=2.
    ASSERT_TRUE(viewers("1&x=2"));
    auto seen = twitch_.requests("GET", "/helix/streams");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query(), (std::vector<std::pair<std::string, std::string>>{{"user_id", "1&x=2"}}));
}

TEST_F(TwitchHelixTest, StatusDescriptionsLeaveTheQueryOutAndNameARedirect) {
    // The refused address carries a session in its query: it never shows.
    twitch_.on("GET", "/helix/streams", testing::reply(302, "", {{"Location", "/moved?session=secret"}}));
    // The redirect is followed, so the status belongs to the second address. The text names that
    // one first and then the one originally asked, both without their queries.
    twitch_.on("GET", "/moved", json_status(503, "{}"));
    EXPECT_EQ(error_of(started()),
              twitch_.base() + "/moved: status code 503 (redirected from " + twitch_.base() + "/helix/streams)");
    // This replaces the redirect set above. The live check treats a 404 as an error, where the
    // viewer count reads it as no count.
    streams(json_status(404, "{}"));
    EXPECT_EQ(error_of(chat::twitch_is_live(app_, "tok", "cid", "100")),
              twitch_.base() + "/helix/streams: status code 404");
}

TEST_F(TwitchHelixTest, StartedAtAndLive) {
    struct Case {
        const char* body;
        std::optional<std::int64_t> started;
        bool live;
    };
    // Live means that data is a list with at least one row, whatever the row holds. The start time
    // is stricter: a number, a missing field or the "+00:00" ending gives none while the stream
    // still counts as live. Fractions of a second are dropped.
    const Case cases[] = {
        {R"({"data":[{"started_at":"2024-05-01T18:30:00Z"}]})", 1714588200, true},
        {R"({"data":[{"started_at":"2024-05-01T18:30:00.123Z"}]})", 1714588200, true},
        {R"({"data":[{"started_at":"2024-05-01T18:30:00+00:00"}]})", std::nullopt, true},
        {R"({"data":[{"started_at":5}]})", std::nullopt, true},
        {R"({"data":[{}]})", std::nullopt, true},
        {R"({"data":[]})", std::nullopt, false},
        {R"({"data":{}})", std::nullopt, false},
        {R"({})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        streams(json_status(200, c.body));
        // The whole result is compared, so a request that fails cannot pass for a stream without a
        // start time.
        EXPECT_EQ(started(), (Result<std::optional<std::int64_t>>(c.started))) << c.body;
        EXPECT_EQ(chat::twitch_is_live(app_, "tok", "cid", "100"), c.live) << c.body;
    }
    // A 429 is reported as an error here, although the viewer count swallows it.
    streams(json_status(429, "{}"));
    EXPECT_EQ(error_of(started()), twitch_.base() + "/helix/streams: status code 429");
}

// The channel's rewards for the window's reward picker, and Twitch's
// refusals as the window words them (a missing permission, a channel
// without channel points).
TEST_F(TwitchHelixTest, ChannelPointRewards) {
    twitch_.on("GET", "/helix/channel_points/custom_rewards",
               json_status(200, R"({"data":[{"broadcaster_id":"100","id":"r-1","title":"Confetti!","cost":500,"is_enabled":true,)"
                                R"("prompt":"x"},{"id":"r-2","title":"Hydrate","cost":100,"is_enabled":false}]})"));
    auto got = rewards();
    ASSERT_TRUE(got) << got.error();
    // A disabled reward stays in the list with its flag, so leaving it out is up to the caller.
    // The broadcaster id and the prompt are dropped.
    EXPECT_EQ(*got, (std::vector<chat::TwitchReward>{{"r-1", "Confetti!", 500, true}, {"r-2", "Hydrate", 100, false}}));
    const auto seen = twitch_.requests("GET", "/helix/channel_points/custom_rewards").at(0);
    EXPECT_EQ(seen.query_value("broadcaster_id"), "100");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok");

    const std::pair<testing::Reply, std::string> refusals[] = {
        {json_status(403, R"({"error":"Forbidden","status":403,"message":"The broadcaster must have partner or affiliate status."})"),
         R"(Twitch refused (HTTP 403): {"error":"Forbidden","status":403,"message":"The broadcaster must have partner or affiliate status."})"},
        {json_status(401, R"({"error":"Unauthorized","status":401,"message":"Missing scope: channel:read:redemptions"})"),
         R"(Twitch refused (HTTP 401): {"error":"Unauthorized","status":401,"message":"Missing scope: channel:read:redemptions"})"},
        {json_status(200, R"({"data":{}})"), "Twitch sent a reward list Qivo cannot read: "},
    };
    // Only the beginning is compared, because the text for an unreadable list ends with the
    // reader's own message, which this test does not fix. Each use of rewards sends a new request,
    // so the text printed on a failure comes from a second one.
    for (const auto& [reply, text] : refusals) {
        twitch_.on("GET", "/helix/channel_points/custom_rewards", reply);
        EXPECT_TRUE(error_of(rewards()).starts_with(text)) << error_of(rewards());
    }
}

TEST(ParseRfc3339Utc, TheHelixForm) {
    // The form is narrow: a final "Z" is required, as are the "T", all three date parts and all
    // three time parts. Surrounding white space is trimmed. Some odd input passes: hour 24 counts
    // on into the next day, so 2024-01-01T24:00:00Z gives 1704067200 + 86400 = 1704153600, and a
    // fourth date part such as "-07" is ignored. Times before 1970 are negative, so -1 is a valid
    // answer and not a failure mark.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2024-05-01T18:30:00Z", 1714588200},
        {"2024-05-01T18:30:00.123Z", 1714588200},
        {" 2024-05-01T18:30:00Z\n", 1714588200},
        {"2024-01-01T24:00:00Z", 1704153600},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2024-03-01T00:00:00Z", 1709251200},
        {"2024-05-01-07T18:30:00Z", 1714588200},
        {"2024-05-01T18:30:00+00:00", std::nullopt},
        {"2024-05-01T18:30:00", std::nullopt},
        {"2024-13-01T18:30:00Z", std::nullopt},
        {"2024-00-01T18:30:00Z", std::nullopt},
        {"2024-05-32T18:30:00Z", std::nullopt},
        {"2024-05-01 18:30:00Z", std::nullopt},
        {"2024-05T18:30:00Z", std::nullopt},
        {"2024-05-01T18:30Z", std::nullopt},
        {"2024-05-01T18:3x:00Z", std::nullopt},
        {"2024-05-01T9223372036854775807:00:00Z", std::nullopt},
        {"2024-05-01T00:00:9223372036854775807Z", std::nullopt},
        {"9223372036854775807-05-01T00:00:00Z", std::nullopt},
        {"-9223372036854775807-05-01T00:00:00Z", std::nullopt},
        {"Z", std::nullopt},
        {"", std::nullopt},
    };
    // The table's largest numbers fit in 64 bits as they stand, but turning such an hour into
    // seconds would overflow. They have to be refused before the arithmetic.
    for (const auto& [text, expected] : cases) EXPECT_EQ(chat::parse_rfc3339_utc(text), expected) << text;
}

TEST_F(TwitchHelixTest, Clip) {
    // The "link " prefix keeps a success apart from an error text, so an error that happened to
    // look like an address could not pass.
    const auto create = [&](testing::Reply r) {
        twitch_.on("POST", "/helix/clips", std::move(r));
        auto got = clip();
        return got ? "link " + *got : got.error();
    };
    // The link is built from the clips base and the returned id; the edit_url in the reply is not
    // used. Status 202 counts as a success.
    EXPECT_EQ(create(json_status(202, R"({"data":[{"id":"Abc","edit_url":"https://x"}]})")),
              "link " + twitch_.clips_base() + "/Abc");
    auto seen = twitch_.requests("POST", "/helix/clips");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query_value("broadcaster_id"), "100");
    // The broadcaster goes in the query, and the request has no body.
    EXPECT_EQ(seen[0].body, "");

    // Ratelimit-Reset holds a point in time, so the wait is counted from the fixture's clock: kNow
    // + 30 gives 30. For other refusals the reply's message is quoted if there is one, and
    // otherwise the status, as with the HTML body. Column 23 is the stray "x": the JSON takes 21
    // characters and a space follows.
    const std::pair<testing::Reply, std::string> cases[] = {
        {json_status(401, "{}"), "Twitch authorization expired — reconnect to clip"},
        {json_status(403, "{}"), "Missing the clips:edit permission — reconnect Twitch to grant it"},
        {json_status(404, "{}"), "Twitch stream is offline — clips need a live broadcast"},
        {json_status(429, "", {{"Ratelimit-Reset", std::to_string(kNow + 30)}}), "rate_limited:30"},
        {json_status(500, R"({"message":"busy"})"), "twitch clip failed: busy"},
        {json_status(503, "<html>"), "twitch clip failed: HTTP 503"},
        {json_status(200, "x"), "clip response parse: expected value at line 1 column 1"},
        {json_status(200, R"({"data":[]})"), "twitch returned no clip"},
        {json_status(200, R"({"data":[{"id":"a"}]} x)"), "clip response parse: trailing characters at line 1 column 23"},
    };
    for (const auto& [answer, text] : cases) EXPECT_EQ(create(answer), text) << answer.body;
}

TEST_F(TwitchHelixTest, AClipThatGetsNoReplyIsWordedAsBlocked) {
    // Both failures below share this text and differ only in the cause in brackets at the end.
    const std::string blocked =
        "Connection to Twitch was blocked before the request completed — usually antivirus/firewall HTTPS "
        "scanning, a VPN, or a proxy on your PC, not your Twitch login. Add Qivo (Qivo.exe) to your security "
        "software's exceptions, then try again. ";
    // Nothing listens on this port, so the connection is refused at once; 111 is the Linux error
    // number for that.
    chat::set_twitch_api_base("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
    EXPECT_EQ(error_of(clip()), blocked + "(os error 111)");
    // A peer that answers without a status line.
    testing::LoopbackServer garbage([](int fd) {
        // The request is read up to the blank line that ends its headers before the answer goes
        // out, so the failure comes from the reply and not from a connection closed too early.
        testing::read_until(fd, "\r\n\r\n");
        testing::write_all(fd, "hello there\r\n\r\n");
    });
    chat::set_twitch_api_base("http://127.0.0.1:" + std::to_string(garbage.port()));
    EXPECT_EQ(error_of(clip()), blocked + "(BadStatus)");
}

TEST_F(TwitchHelixTest, AReplyBodyOverOneMebibyteIsATransportFailure) {
    // The padding alone is as long as the limit, so the JSON around it pushes the body over. The
    // text is valid and holds a count of 1, so its size is the only reason to fail.
    std::string big = R"({"data":[{"viewer_count":1}],"pad":")" + std::string(chat::kPlatformReplyMaxBody, 'x') + "\"}";
    streams(json_status(200, big));
    EXPECT_TRUE(error_of(viewers()).starts_with("BodyTooLarge: ")) << error_of(viewers());
    // The same shape with short padding is read normally, which shows that the extra field was not
    // the problem.
    streams(json_status(200, R"({"data":[{"viewer_count":1}],"pad":")" + std::string(1000, 'x') + "\"}"));
    EXPECT_EQ(viewers(), chat::LiveViewers(std::optional<std::uint32_t>{1}));
}

// The strict readers of Twitch's replies.
TEST(TwitchRecords, StrictReading) {
    using chat::DeviceResp;
    using chat::TokenResp;
    // Absent and null are not the same: a missing refresh token is allowed, as the next part
    // shows, but a null one is refused. Numbers in quotes are not converted, and a repeated field
    // is an error instead of the last one winning. In the second text the JSON ends at column 20,
    // so the stray "x" is at 22.
    const std::pair<std::string, std::string> token_failures[] = {
        {"nope", "expected ident at line 1 column 2"},
        {R"({"access_token":"a"} x)", "trailing characters at line 1 column 22"},
        {R"({"refresh_token":"r"})", "missing field `access_token`"},
        {R"({"access_token":"a","refresh_token":null})", "invalid type: null, expected a string"},
        {R"({"access_token":"a","expires_in":"5"})", "invalid type: string \"5\", expected i64"},
        {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token`"},
        {R"({"access_token":"a","scope":[1]})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, error] : token_failures) {
        auto r = read_json_text<TokenResp>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), error) << text;
    }
    // Unknown fields are skipped however deeply they nest, and so are the spaces around the
    // object. Only the access token is required; the others fall back to empty or zero.
    auto bare = read_json_text<TokenResp>(R"( {"access_token":"a","extra":{"x":[1,{"y":2}]},"more":[[]]} )");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->access_token, "a");
    EXPECT_EQ(bare->refresh_token, "");
    EXPECT_EQ(bare->expires_in, 0);
    EXPECT_TRUE(bare->scope.empty());
    auto full = read_json_text<TokenResp>(
        R"({"access_token":"a","refresh_token":"r","expires_in":-3,"scope":["chat:read","user:write:chat"]})");
    ASSERT_TRUE(full);
    // The reader checks the type and not the range, so a negative lifetime comes through unchanged
    // and callers must be ready for it.
    EXPECT_EQ(full->expires_in, -3);
    EXPECT_EQ(full->scope, (std::vector<std::string>{"chat:read", "user:write:chat"}));

    // The closing brace is left off on purpose, so that each case below can add its own ending.
    const std::string device = R"({"device_code":"d","user_code":"U","verification_uri":"https://v","expires_in":1800)";
    auto no_interval = read_json_text<DeviceResp>(device + "}");
    ASSERT_TRUE(no_interval);
    // Without an interval in the reply, the value is 5.
    EXPECT_EQ(no_interval->interval, 5);
    auto fractional = read_json_text<DeviceResp>(device + R"(,"interval":5.0})");
    ASSERT_FALSE(fractional);
    // 5.0 is refused although its value is whole: an integer field takes no number written with a
    // fraction.
    EXPECT_EQ(fractional.error(), "invalid type: floating point `5.0`, expected i64");

    auto users = read_json_text<chat::UsersResp>(
        R"({"data":[{"id":"1","login":"a","profile_image_url":"x"},{"id":"2","login":"b","display_name":"B",)"
        R"("broadcaster_type":"affiliate"}],"pagination":{}})");
    ASSERT_TRUE(users);
    ASSERT_EQ(users->data.size(), 2u);
    // A missing display name becomes an empty string, so code that shows a name has to handle
    // that.
    EXPECT_EQ(users->data[0].display_name, "");
    EXPECT_EQ(users->data[1].broadcaster_type, "affiliate");
    EXPECT_TRUE(read_json_text<chat::UsersResp>(R"({"data":[]})")->data.empty());
    // The second list has a row and the first has none. Refusing the repeat avoids a silent choice
    // between them.
    auto repeated = read_json_text<chat::GamesResp>(R"({"data":[],"data":[{"id":"1"}]})");
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), "duplicate field `data`");
    auto games = read_json_text<chat::GamesResp>(R"({"data":[{"id":"509658","name":"Counter-Strike 2"}]})");
    ASSERT_TRUE(games);
    // The id stays text, even though it consists of digits.
    EXPECT_EQ(games->data.at(0).id, "509658");
}

}  // namespace
}  // namespace qivo::streaming::engine
