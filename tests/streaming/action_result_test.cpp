/*
 * Checks the JSON form of an action's result and the events the engine sends to the front end for
 * action results and notices. The Notices fixture runs an app on a headless shell that records
 * events, with a manual clock that stands still so that payloads can be compared exactly. The
 * tests call an emit function on the app, then read the events back from the shell, through
 * notices() where the streaming:notify ones matter. The last test also puts an overlay hub into
 * the app's states and reads a notice from the hub's channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;

TEST(ActionResultRecord, DetailAndEventAreLeftOutWhenUnset) {
    // An unset optional leaves its key out, but an empty text is still written, as in the poll
    // row. Key order counts in the text form; the value form is compared parsed, where order does
    // not matter.
    struct Case {
        ActionResult result;
        std::string text;
    } cases[] = {
        {{"chat", "twitch", true, std::nullopt, std::nullopt}, R"({"kind":"chat","platform":"twitch","ok":true})"},
        {{"marker", "twitch", false, "no stream", "ace"},
         R"({"kind":"marker","platform":"twitch","ok":false,"detail":"no stream","event":"ace"})"},
        {{"clip", "kick", true, std::nullopt, "ace"}, R"({"kind":"clip","platform":"kick","ok":true,"event":"ace"})"},
        {{"poll", "twitch", true, "", std::nullopt}, R"({"kind":"poll","platform":"twitch","ok":true,"detail":""})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_json_text(c.result), c.text);
        EXPECT_EQ(to_json_value(c.result), json::parse(c.text));
        auto back = read_json_text<ActionResult>(c.text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.result);
    }
}

struct Notices : ::testing::Test {
    platform::HeadlessShell shell;
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1'700'000'123}}};
    // Members are built in the order declared, so shell and clock must stand before the app that
    // takes them.
    app::App app{shell, web::AppContext{}, clock};


    std::vector<json> notices() const {
        std::vector<json> out;
        for (const auto& e : shell.events())
            if (e.event == "streaming:notify") out.push_back(json::parse(e.payload));
        return out;
    }
};

TEST_F(Notices, ActionResultsReachTheFrontEnd) {
    emit_action_result(app, {"chat", "kick", false, "kick not connected", std::nullopt});
    auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "streaming:action_result");
    EXPECT_EQ(events[0].payload, R"({"kind":"chat","platform":"kick","ok":false,"detail":"kick not connected"})");
}

TEST_F(Notices, TextsAreCutByCharactersAndAnAmountOfZeroHasNoCurrency) {
    std::string long_name;
    for (int i = 0; i < 60; ++i) long_name += "\xc3\xa9";  // é, two bytes each
    // The name's 60 characters (120 bytes) are cut to 48, which is 96 bytes. The platform keeps 12
    // characters and the label 64.
    emit_streaming_notify(app, NotifyKind::lens, "twitch-and-more", long_name, std::string(70, 'L'), 0, "coins");
    emit_streaming_notify(app, NotifyKind::grant, "kick", "bob", "bonus", 25, "coins");

    auto sent = notices();
    ASSERT_EQ(sent.size(), 2u);
    const json& first = sent[0];
    EXPECT_EQ(first["kind"], "lens");
    EXPECT_EQ(first["user"], long_name.substr(0, 96));
    EXPECT_EQ(first["platform"], "twitch-and-m");
    EXPECT_EQ(first["label"], std::string(64, 'L'));
    EXPECT_EQ(first["amount"], 0);
    EXPECT_EQ(first["currency"], "");
    EXPECT_EQ(first["ts"], 1'700'000'123);
    // Keys in their fixed order.
    const std::string text = shell.events()[0].payload;
    std::vector<std::size_t> at;
    for (const char* key : {"kind", "user", "platform", "label", "amount", "currency", "nonce", "ts"})
        at.push_back(text.find('"' + std::string(key) + "\":"));
    // A missing key gives npos, the largest size_t, which would still pass as sorted in last
    // place, so npos is counted as well.
    EXPECT_TRUE(std::ranges::is_sorted(at)) << text;
    EXPECT_EQ(std::ranges::count(at, std::string::npos), 0) << text;
    EXPECT_EQ(first.size(), 8u);

    EXPECT_EQ(sent[1]["kind"], "grant");
    EXPECT_EQ(sent[1]["currency"], "coins");
    EXPECT_EQ(sent[1]["amount"], 25);
}

TEST_F(Notices, EqualNoticesCarryDifferentNonces) {
    emit_streaming_notify(app, NotifyKind::effect, "twitch", "ann", "Confetti", 5, "coins");
    emit_streaming_notify(app, NotifyKind::effect, "twitch", "ann", "Confetti", 5, "coins");
    auto sent = notices();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]["nonce"].get<std::string>().empty());
    EXPECT_NE(sent[0]["nonce"], sent[1]["nonce"]);
    sent[0].erase("nonce");
    sent[1].erase("nonce");
    EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(Notices, TheOverlayGetsTheNoticeOnlyWhenAPageListens) {
    auto hub = std::make_shared<obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(hub);
    emit_streaming_notify(app, NotifyKind::clip, "twitch", "ann", "Ace clip", 0);
    EXPECT_EQ(notices().size(), 1u);

    // The page subscribes after the first notice and receives just the second: a notice sent
    // earlier is not kept for later pages.
    auto page = hub->channel.subscribe();
    emit_streaming_notify(app, NotifyKind::earn, "kick", "ann", "sub", 3, "coins");
    auto sent = notices();
    ASSERT_EQ(sent.size(), 2u);
    auto got = page.try_receive();
    ASSERT_TRUE(got.is_message());
    // Plain json sorts its keys, so payload comes before type, and the notice's own fields are
    // sorted too.
    EXPECT_EQ(*got.message, (json{{"payload", sent[1]}, {"type", "notify"}}).dump());
    EXPECT_TRUE(page.try_receive().is_empty());
}

}  // namespace
}  // namespace qivo::streaming::engine
