// The Telegram relay client against two relays on 127.0.0.1 (the configured
// base and the fallback): request bodies, the order of the bases, relay
// failures as texts, and the pairing with its stored installation.
#include "streaming/alerts/telegram_relay.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/dispatcher.hpp"
#include "app/proxy_client.hpp"
#include "relay_fixture.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::alerts {
namespace {

using nlohmann::json;

// Drives the relay client against a first relay, `relay_`, and a second one, `fallback_`, and
// checks the bytes sent, the error returned and the installation stored. A test typically scripts
// a reply, makes the call and then reads the recorded request or the store through read(). Pairing
// creates the installation unpaired, status replies set or clear its paired state and title, and
// unpairing keeps its id and secret for the next pairing. A test that needs an unreachable relay
// replaces the base addresses before its call.
class TelegramRelay : public engine::RelayFixture {
protected:
    // Nothing listens on the port, so the connection is refused and the client sees a transport
    // failure, not an HTTP reply.
    std::string closed_base() { return "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()); }
    void first_base(const std::string& base) {
        app::load_runtime_keys(json{{"runtime_keys", {{app::kTelegramProxyUrlKey, base}}}});
    }
    // Success reads "ok", which stays distinct from a failure whose text is empty, as two of the
    // refusal cases below expect.
    std::string error_of(const RelayResult<void>& r) { return r ? "ok" : commands::streaming_error_message(r.error()); }
};

TEST_F(TelegramRelay, MessageAndPhotoBodiesGoOutByteForByte) {
    const auto i = install();
    ASSERT_TRUE(post_telegram_message(i, "<b>GG</b> \xc3\xa9", false));
    auto req = relay_.wait_for(1);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/tg/post/message");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // Compared as raw text, not as parsed JSON, to pin the key order and to show that the UTF-8
    // bytes and the HTML go out unescaped.
    EXPECT_EQ(req.body, R"({"installId":")" + i.id + R"(","linkPreview":false,"secret":")" + i.secret +
                            "\",\"text\":\"<b>GG</b> \xc3\xa9\"}");

    // Holds a line break, a zero and 0xff, so treating the image as text or as a C string would
    // change the body.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0, 0xff};
    ASSERT_TRUE(post_telegram_photo(i, "<b>cap</b>", png));
    req = relay_.wait_for(2);
    const std::string b = "QivoTgBoundary7c1f93a2b8";
    EXPECT_EQ(req.target, "/tg/post/photo");
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(req.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"installId\"\r\n\r\n" + i.id + "\r\n--" +
                            b + "\r\nContent-Disposition: form-data; name=\"secret\"\r\n\r\n" + i.secret + "\r\n--" +
                            b + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n<b>cap</b>\r\n--" + b +
                            "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"qivo.png\"\r\n"
                            "Content-Type: image/png\r\n\r\n" +
                            std::string(png.begin(), png.end()) + "\r\n--" + b + "--\r\n");
    EXPECT_EQ(fallback_.count(), 0u);
}

TEST_F(TelegramRelay, CaptionHoldingTheBoundaryIsSentWithAnother) {
    const std::string fixed = "QivoTgBoundary7c1f93a2b8";
    // With the fixed boundary this caption would end its own part early and begin a second
    // `secret` part, so the client has to choose a boundary the caption does not contain.
    const std::string caption = "<b>x</b>\r\n--" + fixed + "\r\nContent-Disposition: form-data; name=\"secret\"";
    const std::vector<std::uint8_t> png = {7, 8};
    ASSERT_TRUE(post_telegram_photo(install(), caption, png));
    auto req = relay_.wait_for(1);
    const std::string type = req.header("Content-Type").value_or("");
    const std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_NE(boundary, fixed);
    EXPECT_EQ(caption.find(boundary), std::string::npos);
    // The caption part reads back whole, up to the next delimiter.
    const std::string head = "name=\"caption\"\r\n\r\n";
    const auto start = req.body.find(head) + head.size();
    // The search begins at the caption, since the same delimiter also stands before the earlier
    // parts; the difference of the two positions is the caption's length.
    EXPECT_EQ(req.body.substr(start, req.body.find("\r\n--" + boundary, start) - start), caption);
    EXPECT_TRUE(req.body.ends_with("\x07\x08\r\n--" + boundary + "--\r\n"));
}

TEST_F(TelegramRelay, BasesAreTriedInTurnAndFailuresBecomeTexts) {
    const auto i = install();
    // The configured base refuses the connection: the fallback takes it.
    first_base(closed_base() + "//");
    ASSERT_TRUE(post_telegram_message(i, "t", true));
    EXPECT_EQ(fallback_.wait_for(1).target, "/tg/post/message");

    // Both refuse: the last one's transport text.
    const std::string second = closed_base();
    set_telegram_fallback_relay_base(second);
    auto both = post_telegram_message(i, "t", true);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().kind, StreamingError::Kind::Relay);
    // The expected text comes from sending to the second address directly; the elapsed time can
    // differ between the two runs and is removed from both.
    EXPECT_EQ(testing::without_elapsed_ms(both.error().text),
              testing::without_elapsed_ms(app::proxied_post(second + "/tg/post/message").send().error().text()));

    // A refusal ends the request at the first base.
    first_base(relay_.url());
    set_telegram_fallback_relay_base(fallback_.url());
    // 300 bytes, 6 of tag and 294 of filler; a body that is not JSON is cut to its first 160
    // bytes.
    const std::string page = "<html>" + std::string(294, 'p');
    // A string in `error` is used even when empty; a value of another kind, such as 5, leaves the
    // raw body as the text, and a body that is not UTF-8 gives an empty one.
    struct Case {
        testing::Reply reply;
        std::string text;
    } cases[] = {
        {testing::reply(403, R"({"error":"install not paired"})"), "install not paired"},
        {testing::reply(403, R"({"error":""})"), ""},
        {testing::reply(502, page), page.substr(0, 160)},
        {testing::reply(400, R"({"error":5})"), R"({"error":5})"},
        {testing::reply(500, "\xff\xfe"), ""},
    };
    for (const auto& c : cases) {
        relay_.script({c.reply});
        EXPECT_EQ(error_of(post_telegram_message(i, "t", false)), c.text) << c.reply.body;
    }
    // One request per case and no new one at the fallback, whose single request is from the start
    // of the test: an HTTP refusal, even a 502, does not move on to the next base.
    EXPECT_EQ(relay_.count(), std::size(cases));
    EXPECT_EQ(fallback_.count(), 1u);

    // A success whose body is not text fails the JSON request.
    relay_.script({testing::reply(200, "\xff")});
    EXPECT_NE(error_of(post_telegram_message(i, "t", false)), "ok");
}

TEST_F(TelegramRelay, PairingStoresOneInstallationAndAnswersTheCode) {
    relay_.script({testing::reply(200, R"({"expiresIn":600,"botUsername":"qivo_bot","code":"AB12","more":[1]})")});
    auto code = request_telegram_pair_code(app_);
    ASSERT_TRUE(code) << code.error().text;
    // The answer has its own key order and drops `more`, whatever the relay sent.
    EXPECT_EQ(write_json_text(*code), R"({"code":"AB12","botUsername":"qivo_bot","expiresIn":600})");
    const auto stored = read().telegram;
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::regex_match(stored->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(stored->secret.size(), 72u);
    // A code alone does not pair; that takes a `paired` status reply.
    EXPECT_FALSE(stored->paired);
    auto req = relay_.wait_for(1);
    EXPECT_EQ(req.target, "/tg/pair/new");
    EXPECT_EQ(json::parse(req.body), (json{{"installId", stored->id}, {"secret", stored->secret}}));

    // Replies of the wrong shape are parse failures; the installation stays.
    struct Case {
        std::string reply;
        std::string text;
    } cases[] = {
        {R"({"code":"AB12","botUsername":"b"})", "missing field `expiresIn`"},
        {R"({"code":"AB12","botUsername":"b","expiresIn":"600"})", R"(invalid type: string "600", expected i64)"},
        {R"("AB12")", R"(invalid type: string "AB12", expected struct PairCode)"},
    };
    for (const auto& c : cases) {
        relay_.script({testing::reply(200, c.reply)});
        auto bad = request_telegram_pair_code(app_);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, StreamingError::Kind::Parse);
        EXPECT_EQ(bad.error().text, c.text);
    }
    // Covers all four calls: the first creates the secret and the three failed ones send it again.
    for (const auto& r : relay_.requests()) EXPECT_EQ(json::parse(r.body)["secret"], stored->secret);
    EXPECT_EQ(read().telegram->secret, stored->secret);
    EXPECT_EQ(read().telegram->id, stored->id);
}

TEST_F(TelegramRelay, PairingWithAStoreThatCannotBeWrittenSendsNothing) {
    testing::write_file(tmp_ / "blocked", "x");
    // `blocked` is a plain file, so a key file below it cannot be created and sealing the secret
    // fails.
    auto blocked = std::make_shared<platform::KeyFileSealer>(tmp_ / "blocked" / "seal.key");
    platform::set_secret_sealer(blocked);
    auto code = request_telegram_pair_code(app_);
    // Put back before the first ASSERT, which on failure would leave the test with the broken
    // sealer still set.
    platform::set_secret_sealer(sealer_);
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().kind, StreamingError::Kind::Relay);
    EXPECT_EQ(code.error().text, blocked->seal("x", "streaming.telegram.secret").error());
    // The installation is stored before the request, so the relay is not told of one that could
    // not be kept.
    EXPECT_EQ(relay_.count() + fallback_.count(), 0u);
    EXPECT_FALSE(read().telegram);
}

TEST_F(TelegramRelay, StatusRepliesMoveThePairingState) {
    // No installation: unpaired, without a request.
    auto none = check_telegram_pair_status(app_);
    ASSERT_TRUE(none);
    EXPECT_EQ(write_json_text(*none), R"({"status":"unpaired","title":null})");
    EXPECT_EQ(relay_.count(), 0u);

    store_install(install(false, std::nullopt));
    // Each step starts from what the one before stored, so the order matters: the fifth clears the
    // title, and the last pairs again from the unpaired state, which makes the second usage event.
    struct Step {
        std::string reply;
        bool paired;
        std::optional<std::string> title;
    } steps[] = {
        {R"({"status":"paired","title":"My chat"})", true, "My chat"},
        {R"({"status":"paired"})", true, "My chat"},             // no title: the stored one stays
        {R"({"status":"paired","title":null})", true, "My chat"},
        {R"({"status":"expired","title":"x"})", true, "My chat"},  // passed on, nothing changes
        {R"({"status":"unpaired"})", false, std::nullopt},       // the relay dropped the pairing
        {R"({"status":"unpaired","title":"y"})", false, std::nullopt},
        {R"({"status":"paired","title":"Again"})", true, "Again"},
    };
    for (const auto& s : steps) {
        relay_.script({testing::reply(200, s.reply)});
        auto state = check_telegram_pair_status(app_);
        ASSERT_TRUE(state) << s.reply;
        EXPECT_EQ(state->status, json::parse(s.reply)["status"]);
        const auto stored = read().telegram;
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->paired, s.paired) << s.reply;
        EXPECT_EQ(stored->title, s.title) << s.reply;
        EXPECT_EQ(stored->id, std::string(36, 'i'));
    }
    EXPECT_EQ(relay_.requests().back().target, "/tg/pair/status");

    relay_.script({testing::reply(200, "{}")});
    auto bad = check_telegram_pair_status(app_);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, StreamingError::Kind::Parse);
    EXPECT_EQ(bad.error().text, "missing field `status`");

    // Counted on each move to paired: twice, not on every "paired".
    EXPECT_EQ(usage_events_settled(2), (std::vector<std::string>{"telegram_paired", "telegram_paired"}));
}

TEST_F(TelegramRelay, UnpairAlwaysSucceedsAndTheCommandAnnouncesIt) {
    store_install(install(true, "Chat"));
    first_base(closed_base());
    // With both bases closed the relay cannot be told, yet the command must still succeed and
    // clear the local pairing.
    set_telegram_fallback_relay_base(closed_base());

    auto dispatcher = std::make_shared<app::Dispatcher>(app_);
    program::bind_all_commands(*dispatcher);
    app::install_dispatcher(app_, dispatcher);
    auto answer = shell_.invoke("streaming_telegram_unpair", "{}");
    ASSERT_TRUE(answer.ok) << answer.text();
    EXPECT_EQ(answer.json, "null");
    const auto stored = read().telegram;
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->paired);
    EXPECT_FALSE(stored->title);
    EXPECT_EQ(stored->secret, std::string(72, 's'));
    ASSERT_FALSE(shell_.events().empty());
    EXPECT_EQ(shell_.events().back().event, "streaming:auth_status");

    // The relay is told when it can be reached; the next pairing reuses the
    // same installation.
    first_base(relay_.url());
    // The installation is already unpaired here, and the relay is told all the same.
    streaming_telegram_unpair(app_);
    // Waited for before the next reply is scripted, so the unpair request cannot take the pairing
    // code meant for the call after it.
    EXPECT_EQ(relay_.wait_for(1).target, "/tg/unpair");
    relay_.script({testing::reply(200, R"({"code":"c","botUsername":"b","expiresIn":1})")});
    ASSERT_TRUE(request_telegram_pair_code(app_));
    EXPECT_EQ(json::parse(relay_.wait_for(2).body), (json{{"installId", std::string(36, 'i')},
                                                          {"secret", std::string(72, 's')}}));
    dispatcher.reset();
}

}  // namespace
}  // namespace qivo::streaming::alerts
