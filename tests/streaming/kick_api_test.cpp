// Kick's public interface against the loopback Kick: the channel's live
// state and the event subscriptions.
#include <gtest/gtest.h>

#include "platform_fixture.hpp"
#include "streaming/clients/kick_api.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

constexpr const char* kSubscriptions = "/public/v1/events/subscriptions";

class KickApiTest : public PlatformFixture {
protected:
    template <class T>
    static std::string error_of(const Result<T>& r) {
        // Folds success and failure into one text, so a call that wrongly succeeds shows up as
        // "ok" in the comparison.
        return r ? "ok" : r.error();
    }
    chat::LiveViewers live(std::string_view user = "9") { return chat::kick_get_channel_live(app_, "ktok", user); }
    void listed(const json& data) { kick_.on("GET", kSubscriptions, json_status(200, json{{"data", data}}.dump())); }
    // A nullopt method leaves the key out altogether, which the chat check treats differently from
    // a method with another text.
    static json event(std::string name, std::optional<std::string> method = "webhook") {
        json e = {{"id", "01J"}, {"event", std::move(name)}, {"version", 1}};
        if (method) e["method"] = *method;
        return e;
    }
};

TEST_F(KickApiTest, LiveStateOfTheChannel) {
    struct Case {
        const char* first;  // the first element of "data"
        // Empty means offline; 0 means live without a usable count.
        std::optional<std::uint32_t> live;
    };
    // The rows fix the precedence. A "stream" key, even null, stops the fallback to "livestream",
    // and a null viewer_count stops the fallback to "viewers". A negative or fractional count is
    // not used: 3.5 alone reads as offline, but as 0 when is_live is true. is_live false beats a
    // count of 57, while an is_live that is no boolean is ignored, so the count 4 stands.
    const Case cases[] = {
        {R"({"stream":{"is_live":true}})", 0},
        {R"({"stream":{"viewer_count":57}})", 57},
        {R"({"stream":{"viewer_count":57,"is_live":false}})", std::nullopt},
        {R"({"stream":null,"livestream":{"viewer_count":57}})", std::nullopt},
        {R"({"livestream":{"viewer_count":57}})", 57},
        {R"({"stream":{"viewers":12}})", 12},
        {R"({"stream":{"viewer_count_total":8}})", 8},
        {R"({"stream":{"viewer_count":null,"viewers":12}})", std::nullopt},
        {R"({"stream":{"viewer_count":-1}})", std::nullopt},
        {R"({"stream":{"viewer_count":3.5}})", std::nullopt},
        {R"({"stream":{"viewer_count":3.5,"is_live":true}})", 0},
        {R"({"stream":{"viewer_count":4,"is_live":"no"}})", 4},
        {R"({"slug":"x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        kick_.on("GET", "/public/v1/channels",
                 json_status(200, std::string(R"({"data":[)") + c.first + R"(],"message":"OK"})"));
        auto got = live();
        // This has to be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(got) << c.first << ": " << got.error();
        EXPECT_EQ(*got, c.live) << c.first;
    }
    // A readable answer that holds no channel is a success with an empty value, not an error.
    for (const char* body : {R"({"data":[]})", R"({"data":{}})", "{}"}) {
        kick_.on("GET", "/public/v1/channels", json_status(200, body));
        EXPECT_EQ(live(), chat::LiveViewers(std::optional<std::uint32_t>{})) << body;
    }
    // A 404 is read as offline too, while a 503 is an error whose text gives the URL without its
    // query.
    kick_.on("GET", "/public/v1/channels", json_status(404, "{}"));
    EXPECT_EQ(live(), chat::LiveViewers(std::optional<std::uint32_t>{}));
    kick_.on("GET", "/public/v1/channels", json_status(503, "{}"));
    EXPECT_EQ(error_of(live()), kick_.base() + "/public/v1/channels: status code 503");

    kick_.on("GET", "/public/v1/channels", json_status(200, R"({"data":[]})"));
    // Unescaped, the & would split this id into two parameters, broadcaster_user_id=9 and x=1.
    // Finding a single pair shows that it was encoded.
    ASSERT_TRUE(live("9&x=1"));
    auto seen = kick_.requests("GET", "/public/v1/channels").back();
    EXPECT_EQ(seen.query(), (std::vector<std::pair<std::string, std::string>>{{"broadcaster_user_id", "9&x=1"}}));
    EXPECT_EQ(seen.header("Authorization"), "Bearer ktok");
}

TEST_F(KickApiTest, SubscriptionChecks) {
    struct Case {
        const char* what;
        json data;
        bool chat, funding;
    };
    // The methods are webhook, other, none and webhook, which shows that the funding check goes by
    // event names and needs all four.
    const json all_funding = {event("channel.subscription.new"), event("channel.subscription.renewal", "other"),
                              event("channel.subscription.gifts", std::nullopt), event("kicks.gifted")};
    // For chat, a method that is missing or no text still counts, and a different text rules the
    // entry out. Data that is not a list gives false from both checks, not an error.
    const Case cases[] = {
        {"chat by webhook", {event("chat.message.sent")}, true, false},
        {"chat without a method", {event("chat.message.sent", std::nullopt)}, true, false},
        {"chat by another method only", {event("chat.message.sent", "other")}, false, false},
        {"chat with a method that is no text", {json{{"event", "chat.message.sent"}, {"method", 1}}}, true, false},
        {"three of the four funding events", {all_funding[0], all_funding[1], all_funding[2]}, false, false},
        {"all four, whatever their methods", all_funding, false, true},
        {"none", json::array(), false, false},
        {"not a list", json::object(), false, false},
    };
    for (const auto& c : cases) {
        listed(c.data);
        EXPECT_EQ(chat::kick_chat_subscription_exists(app_, "ktok"), c.chat) << c.what;
        EXPECT_EQ(chat::kick_funding_subscriptions_exist(app_, "ktok"), c.funding) << c.what;
    }
    auto seen = kick_.requests("GET", kSubscriptions).back();
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Authorization"), "Bearer ktok");

    // The chat check words a refused token or scope; the funding check passes
    // the client's text on.
    const std::string status = kick_.base() + std::string(kSubscriptions) + ": status code ";
    // Each row holds the status, the chat check's text and the funding check's text.
    const std::tuple<int, std::string, std::string> refusals[] = {
        {401, "Kick authorization expired — reconnect Kick", status + "401"},
        {403, "Kick events permission missing — reconnect Kick to enable chat commands", status + "403"},
        {500, status + "500", status + "500"},
    };
    for (const auto& [code, chat_text, funding_text] : refusals) {
        kick_.on("GET", kSubscriptions, json_status(code, "{}"));
        EXPECT_EQ(error_of(chat::kick_chat_subscription_exists(app_, "ktok")), chat_text);
        EXPECT_EQ(error_of(chat::kick_funding_subscriptions_exist(app_, "ktok")), funding_text);
    }
    // A 200 whose body is not JSON passes on the parser's message, since "<" cannot start a value.
    kick_.on("GET", kSubscriptions, json_status(200, "<html>"));
    EXPECT_EQ(error_of(chat::kick_chat_subscription_exists(app_, "ktok")), "expected value at line 1 column 1");
}

TEST_F(KickApiTest, SubscribingPostsTheWholeList) {
    kick_.on("POST", kSubscriptions, json_status(200, R"({"data":[]})"));
    ASSERT_TRUE(chat::kick_subscribe_chat_events(app_, "ktok"));
    ASSERT_TRUE(chat::kick_subscribe_funding_events(app_, "ktok"));
    const auto v1 = [](const char* name) { return json{{"name", name}, {"version", 1}}; };
    // Two calls must give exactly two bodies, in call order, so the four funding events travel in
    // one request rather than four.
    EXPECT_EQ(kick_.bodies("POST", kSubscriptions),
              (std::vector<json>{{{"events", {v1("chat.message.sent")}}, {"method", "webhook"}},
                                 {{"events",
                                   {v1("channel.subscription.new"), v1("channel.subscription.renewal"),
                                    v1("channel.subscription.gifts"), v1("kicks.gifted")}},
                                  {"method", "webhook"}}}));
    EXPECT_EQ(kick_.requests("POST", kSubscriptions).at(0).header("Content-Type"), "application/json");

    // "é" takes two bytes in UTF-8, so the first 199 + 2 = 201 bytes are 200 characters. Expecting
    // substr(0, 201) below therefore means that the quoted body is cut by characters; a cut at 200
    // bytes would split the "é".
    const std::string long_body = std::string(199, 'a') + "é" + std::string(100, 'b');
    struct Case {
        testing::Reply answer;
        std::string chat, funding;
    };
    // Both calls share the 401 text, but the 403 text names the feature affected. Other statuses
    // quote the body: an empty one leaves a trailing space after 500, and the invalid byte \xff
    // becomes the replacement character U+FFFD.
    const Case cases[] = {
        {json_status(401, "{}"), "Kick authorization expired — reconnect Kick",
         "Kick authorization expired — reconnect Kick"},
        {json_status(403, "{}"), "Kick events permission missing — reconnect Kick to enable chat commands",
         "Kick events permission missing — reconnect Kick to enable funding events"},
        {json_status(422, long_body), "kick event subscribe failed: HTTP 422 " + long_body.substr(0, 201),
         "kick funding subscribe failed: HTTP 422 " + long_body.substr(0, 201)},
        {json_status(500, ""), "kick event subscribe failed: HTTP 500 ", "kick funding subscribe failed: HTTP 500 "},
        {json_status(400, "bad\xff"), "kick event subscribe failed: HTTP 400 bad\xef\xbf\xbd",
         "kick funding subscribe failed: HTTP 400 bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        kick_.on("POST", kSubscriptions, c.answer);
        EXPECT_EQ(error_of(chat::kick_subscribe_chat_events(app_, "ktok")), c.chat);
        EXPECT_EQ(error_of(chat::kick_subscribe_funding_events(app_, "ktok")), c.funding);
    }
}

}  // namespace
}  // namespace qivo::streaming::engine
