// The Discord and Telegram commands through the dispatcher, against a
// webhook and two Telegram relays on 127.0.0.1.
#include "streaming/commands/post_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "streaming/clients/discord_webhook.hpp"
#include "relay_fixture.hpp"
#include "support/settled_requests.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::commands {
namespace {

using nlohmann::json;

const char* const kMatch =
    R"({"map":"de_nuke","result":"win","scoreSelf":13,"scoreEnemy":9,"kills":20,"deaths":10,"assists":3,)"
    R"("sessionWins":2,"sessionLosses":1,"sessionForm":"WLW"})";

class PostCommands : public engine::RelayFixture {
protected:
    PostCommands() {
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }
    // "ok <json>" or the failure text.
    std::string call(const std::string& name, const std::string& args = "{}") {
        auto a = shell_.invoke(name, args);
        return a.ok ? "ok " + a.json : a.text();
    }
    // An asynchronous command answers, not refused, while the webhook still
    // holds all `held` posts: it waited for none of them.
    void expect_a_prompt_command(std::size_t held) {
        const auto answer = call("streaming_giphy_test_pick", R"({"args":[{"kind":"collection"},{}]})");
        EXPECT_NE(answer, app::commands_busy_text("streaming_giphy_test_pick"));
        EXPECT_EQ(webhook_.waiting(), held) << "the command waited until the webhook let its posts go: " << answer;
    }
    // Holds the webhook's answers until the test lets them go, the returned
    // guard ends, or a minute has passed: a command stuck behind a held post
    // then fails the test instead of hanging it.
    std::jthread hold_webhook() {
        webhook_.hold();
        return std::jthread([this](std::stop_token stop) {
            std::mutex mu;
            std::condition_variable_any cv;
            std::unique_lock lock(mu);
            cv.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; });
            webhook_.release();
        });
    }
    std::size_t auth_statuses() const {
        std::size_t n = 0;
        for (const auto& name : event_names()) n += name == "streaming:auth_status";
        return n;
    }

    std::shared_ptr<app::Dispatcher> dispatcher_;
};

TEST_F(PostCommands, NothingConnected) {
    EXPECT_EQ(call("streaming_discord_test"), kNoDiscordWebhook);
    EXPECT_EQ(call("streaming_discord_test_banner", R"({"args":["GG",[]]})"), kNoDiscordWebhook);
    EXPECT_EQ(call("streaming_telegram_test"), kTelegramNotConnected);
    store_install(install(false));
    EXPECT_EQ(call("streaming_telegram_test"), kTelegramNotConnected) << "stored but not paired";
    EXPECT_EQ(call("streaming_telegram_test_banner", R"({"args":["GG",[1]]})"), kTelegramNotConnected);
    // The match posts answer null and post nothing.
    EXPECT_EQ(call("streaming_discord_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()), "ok null");
    EXPECT_EQ(call("streaming_telegram_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()), "ok null");
    app_.runtime().shutdown();
    EXPECT_EQ(webhook_.count() + relay_.count() + fallback_.count(), 0u);
}

TEST_F(PostCommands, TheTelegramTestAndBannerReachTheRelay) {
    store_install(install());
    EXPECT_EQ(call("streaming_telegram_test"), "ok null");
    auto sent = relay_.wait_for(1);
    EXPECT_EQ(sent.target, "/tg/post/message");
    auto body = json::parse(sent.body);
    EXPECT_TRUE(body["text"].get<std::string>().starts_with(
        "✅ <b>Qivo connected</b> — match results and clip links will land here.\n\n🌐 <a href=\""));
    EXPECT_EQ(body["linkPreview"], false);

    EXPECT_EQ(call("streaming_telegram_test_banner", R"({"args":["GG",[]]})"), kBannerNotRendered);
    relay_.script({testing::reply(403, R"({"error":"bot was kicked"})")});
    EXPECT_EQ(call("streaming_telegram_test"), "bot was kicked");
    EXPECT_EQ(relay_.count(), 2u);
}

TEST_F(PostCommands, DiscordWebhookTestAndBanner) {
    EXPECT_EQ(call("streaming_discord_set_webhook", R"({"args":{"url":"https://example.test/x"}})"),
              std::string(alerts::kDiscordWebhookRefused));
    store_webhook(webhook_url());
    EXPECT_EQ(call("streaming_discord_test"), "ok null");
    EXPECT_TRUE(webhook_.wait_for(1).target.starts_with("/api/webhooks/123/tok"));
    EXPECT_EQ(call("streaming_discord_test_banner", R"({"args":["GG",[]]})"), kBannerNotRendered);
    EXPECT_EQ(call("streaming_discord_test_banner", json{{"args", {std::string(40, 'x'), {137, 80}}}}.dump()),
              "ok null");
    const auto banner = webhook_.wait_for(2);
    EXPECT_NE(banner.body.find("Banner preview — " + std::string(32, 'x') + "\""), std::string::npos);
    // Clearing: null, then a status event.
    const auto before = auth_statuses();
    EXPECT_EQ(call("streaming_discord_set_webhook", R"({"args":{"url":"   "}})"), "ok null");
    EXPECT_EQ(auth_statuses(), before + 1);
    EXPECT_EQ(call("streaming_discord_test"), kNoDiscordWebhook);
}

TEST_F(PostCommands, MatchPostsRunInTheBackgroundWhenEverythingIsOn) {
    store_webhook(webhook_url());
    store_install(install());
    // Off: nothing.
    set_config([](config::StreamingConfig& c) { c.discord.post_match_results = false; });
    EXPECT_EQ(call("streaming_discord_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()), "ok null");
    set_config([](config::StreamingConfig& c) { c.automation_enabled = false; });
    EXPECT_EQ(call("streaming_telegram_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()), "ok null");
    set_config([](config::StreamingConfig&) {});
    // On: JSON without a picture, multipart with one.
    EXPECT_EQ(call("streaming_discord_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()), "ok null");
    const auto plain = webhook_.wait_for(1);
    EXPECT_EQ(plain.header("Content-Type"), "application/json");
    EXPECT_EQ(call("streaming_discord_post_match",
                   json{{"args", {{"data", json::parse(kMatch)}, {"png", {137, 80, 78, 71}}}}}.dump()),
              "ok null");
    EXPECT_TRUE(webhook_.wait_for(2).header("Content-Type").value_or("").starts_with("multipart/form-data"));
    EXPECT_EQ(call("streaming_telegram_post_match", json{{"args", {{"data", json::parse(kMatch)}}}}.dump()),
              "ok null");
    EXPECT_EQ(relay_.wait_for(1).target, "/tg/post/message");
    app_.runtime().shutdown();
    EXPECT_EQ(webhook_.count(), 2u);
    EXPECT_EQ(relay_.count(), 1u);
}

TEST_F(PostCommands, PairingAnswersTheRelayAndAnnouncesTheStatus) {
    relay_.script({testing::reply(200, R"({"code":"AB12","botUsername":"qivo_bot","expiresIn":600})")});
    EXPECT_EQ(call("streaming_telegram_pair_start"),
              R"(ok {"code":"AB12","botUsername":"qivo_bot","expiresIn":600})");
    EXPECT_EQ(auth_statuses(), 1u);
    relay_.script({testing::reply(200, R"({"status":"paired","title":"Chat"})")});
    EXPECT_EQ(call("streaming_telegram_pair_status"), R"(ok {"status":"paired","title":"Chat"})");
    EXPECT_EQ(auth_statuses(), 2u);
    relay_.script({testing::reply(500, R"({"error":"down"})")});
    fallback_.script({testing::reply(500, R"({"error":"down"})")});
    EXPECT_EQ(call("streaming_telegram_pair_status"), "down");
    EXPECT_EQ(auth_statuses(), 2u) << "a failure announces nothing";
}

}  // namespace
}  // namespace qivo::streaming::commands

namespace qivo::streaming::commands {
namespace {

// Twelve match posts to a webhook that holds its answers hold no thread:
// an asynchronous command answers while all twelve are still held. Then 150
// rapid posts all reach the webhook.
TEST_F(PostCommands, ASlowWebhookDelaysNoCommandAndRapidPostsAllArrive) {
    store_webhook(webhook_url());
    auto guard = hold_webhook();
    const std::string post = json{{"args", {{"data", json::parse(kMatch)}}}}.dump();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(call("streaming_discord_post_match", post), "ok null");
    webhook_.wait_for(12);
    ASSERT_TRUE(testing::eventually([&] { return webhook_.waiting() == 12; }));
    expect_a_prompt_command(12);

    webhook_.release();
    for (int i = 0; i < 150; ++i) ASSERT_EQ(call("streaming_discord_post_match", post), "ok null");
    EXPECT_TRUE(testing::settle_requests(app_));
    EXPECT_EQ(webhook_.count(), 162u);
}

// Twelve connection and banner tests to a webhook that holds its answers:
// every delivery returns with none answered, all twelve posts are held by
// the webhook together (none waits for a thread), a GIF test meanwhile
// answers, and the tests answer only once the webhook lets their posts go
// (or, on a machine so loaded that the hold outlasted a post's own time-out,
// with that failure: never that the test worked).
TEST_F(PostCommands, SlowTestPostsHoldNoThreadAndAnswerWhenThePeerDoes) {
    // The time-out of a webhook post of JSON.
    constexpr auto kPostTimeOut = std::chrono::seconds(10);
    store_webhook(webhook_url());
    auto guard = hold_webhook();
    const auto first_sent = std::chrono::steady_clock::now();
    struct Answers {
        std::atomic<int> answered{0};
        std::atomic<int> ok{0};
    };
    auto answers = std::make_shared<Answers>();
    for (int i = 0; i < 12; ++i) {
        platform::CommandCall call;
        call.name = i % 2 ? "streaming_discord_test_banner" : "streaming_discord_test";
        call.args_json = i % 2 ? R"({"args":["GG",[1]]})" : "{}";
        call.window = "main";
        call.responder = platform::CommandResponder([answers](platform::CommandAnswer a) {
            answers->ok += a.ok ? 1 : 0;
            ++answers->answered;
        });
        shell_.deliver_command(std::move(call));
    }
    ASSERT_TRUE(testing::eventually([&] { return webhook_.waiting() == 12; }, std::chrono::seconds(50)))
        << "the posts did not all reach the webhook together: " << webhook_.waiting() << " held";
    expect_a_prompt_command(12);
    const int early = answers->answered.load();
    EXPECT_EQ(answers->ok.load(), 0) << "a test answered that it worked before its post was answered";
    if (std::chrono::steady_clock::now() - first_sent < kPostTimeOut) {
        EXPECT_EQ(early, 0) << "a test answered before its post did";
    }

    webhook_.release();
    EXPECT_TRUE(testing::eventually([&] { return answers->answered.load() == 12; }, std::chrono::seconds(60)));
    EXPECT_EQ(answers->answered.load(), 12);
    EXPECT_EQ(answers->ok.load(), 12 - early) << early << " timed out while held";
}

}  // namespace
}  // namespace qivo::streaming::commands
