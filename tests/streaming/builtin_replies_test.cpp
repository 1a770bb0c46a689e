// The replies of the built-in chat commands with the default templates: the
// stats from a real stats.db, the uptime from a Twitch fake on 127.0.0.1,
// the stored crosshair, the command lists and the clip.
#include "streaming/bot/builtin_replies.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "engage_fixture.hpp"
#include "support/clip_jobs.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {
namespace {

using Lines = std::vector<std::string>;
using config::ChatCommand;

// The reply as the handler gets it: at once, or (the uptime) once Twitch
// answered.
std::string rendered(app::App& app, const std::vector<ChatCommand>& commands, const ChatCommand& command,
                     const bot::IncomingChatMessage& message) {
    // The callback shares ownership of the promise, so an answer that arrives after the timeout
    // still finds it alive. A promise takes one value, so a second answer would throw.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    bot::render_builtin_reply(app, commands, command, message, [answer](std::string text) { answer->set_value(text); });
    // A lost answer becomes a visible mismatch in the test instead of a hang.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<no reply>";
    return future.get();
}

// commands_ and twitch_ are built before the constructor body runs, so the fake Twitch is already
// there when install() is called.
class BuiltinRepliesTest : public EngageFixture {
protected:
    BuiltinRepliesTest() {
        config_.commands.enabled = true;
        install();
    }

    // Looks up by the builtin key, not by the chat name. The reference points into commands_, so a
    // push_back can invalidate it; an unknown key throws and fails the test.
    const ChatCommand& command(std::string_view key) {
        for (const auto& c : commands_)
            if (c.builtin == key) return c;
        throw std::runtime_error("no such command");
    }
    // The command is picked by key, so the message text "!x" has no say in which one runs. The
    // chatter is "ann" with id 1 on Twitch, and only the permission level varies.
    std::string reply(std::string_view key, std::uint8_t level = 0) {
        return rendered(app_, commands_, command(key), {"1", "ann", "!x", config::PlatformId::Twitch, level});
    }
    // The values are pasted into the SQL as they stand: text needs its own quotes, a missing value
    // is written NULL, and the order is that of the column list.
    void add_match(const std::string& values) {
        exec("INSERT INTO matches (map, mode, started_at, result, score_self, score_enemy, kills, deaths, total_dmg, "
             "rounds_played, hs_kills, cs_rating, cs_rating_delta, session_id) VALUES (" + values + ")");
    }

    std::vector<ChatCommand> commands_ = config::default_chat_commands();
    testing::FakeTwitch twitch_;
};

TEST_F(BuiltinRepliesTest, StatsKeysReadTheDatabase) {
    exec("INSERT INTO sessions (id, started_at, net_result) VALUES (1, 1699990000, 25)");
    add_match("'de_inferno', 'premier', 1699990100, 'loss', 10, 13, 12, 8, 1000, 11, 3, 1500, -30, 1");
    // The older match has the higher rating, so the rank must take the latest value, 1234, and the
    // peak the highest, 1500. Damage per round is 2012 / 22 = 91.45, shown as 91.5.
    add_match("'de_mirage', 'premier', 1699990200, 'win', 13, 9, 18, 12, 1012, 11, 9, 1234, 25, 1");
    EXPECT_EQ(reply("rank"), "\U0001F3C6 Premier 1234 (1W-1L today) \u00B7 peak 1500");
    EXPECT_EQ(reply("peak"), "\U0001F3D4\uFE0F Peak CS Rating: 1500");
    EXPECT_EQ(reply("lastmatch"), "Last: de_mirage 13-9 (W) \u00B7 18-12 K-D \u00B7 +25");
    // 30 kills, 20 deaths, 12 headshots, 2012 damage in 22 rounds.
    EXPECT_EQ(reply("stats"), "K/D 1.50 \u00B7 HS 40.0% \u00B7 ADR 91.5 today");
    // The letters run from oldest to newest: the loss, then the win.
    EXPECT_EQ(reply("session"), "\U0001F4CA Today: 1W-1L (LW) \u00B7 K/D 1.50");

    // A draw without scores or rating: "T" and dashes.
    add_match("'de_nuke', 'premier', 1699990300, 'draw', NULL, NULL, 0, 0, 0, 0, 0, NULL, NULL, NULL");
    // Kills and deaths are stored as 0 and print as numbers, while the two NULL scores shrink to a
    // single dash.
    EXPECT_EQ(reply("lastmatch"), "Last: de_nuke \u2014 (T) \u00B7 0-0 K-D \u00B7 \u2014");
}

TEST_F(BuiltinRepliesTest, EmptyAndMissingStats) {
    // Counts with nothing to count are 0, but a rating that was never stored is a dash.
    EXPECT_EQ(reply("rank"), "\U0001F3C6 Premier \u2014 (0W-0L today) \u00B7 peak \u2014");
    // With no match at all each field gets its own dash, kills and deaths included, unlike the
    // stored zeros of the draw above.
    EXPECT_EQ(reply("lastmatch"),
              "Last: \u2014 \u2014 (\u2014) \u00B7 \u2014-\u2014 K-D \u00B7 \u2014");
    // K/D without deaths is 0.00 rather than a division by zero; the headshot share and damage per
    // round have nothing to divide by and show dashes.
    EXPECT_EQ(reply("stats"), "K/D 0.00 \u00B7 HS \u2014% \u00B7 ADR \u2014 today");
    EXPECT_EQ(reply("session"), "\U0001F4CA Today: 0W-0L (\u2014) \u00B7 K/D 0.00");
}

// Without stats.db only {rating} is filled and every balance is 0.
class NoStatsDbReplies : public EngineFixture {};

TEST_F(NoStatsDbReplies, FillOnlyTheRating) {
    auto commands = config::default_chat_commands();
    // This fixture has no config_ or install() in use, so the changed config goes straight into
    // the cache. The inner block gives up the lock before rendering starts, which may read that
    // cache.
    auto cfg = engine_effective_config(app_);
    cfg.tickets.enabled = true;
    {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = cfg;
    }
    const bot::IncomingChatMessage ann{"1", "ann", "!x", config::PlatformId::Twitch, 0};
    // Indexes 0 and 11 are the rank and wallet commands in the default list, so reordering that
    // list breaks this test. Placeholders without a value stay in the text, braces and all.
    EXPECT_EQ(rendered(app_, commands, commands[0], ann),
              "\U0001F3C6 Premier \u2014 ({sessionWins}W-{sessionLosses}L today) \u00B7 peak {peakRating}");
    EXPECT_EQ(rendered(app_, commands, commands[11], ann), "\U0001F4B0 @ann you have 0 coins");
}

TEST_F(BuiltinRepliesTest, UptimeFromTheStream) {
    // The fixture's clock stands at 1700000000, which is 22:13:20 UTC, so a start at 20:08:20 is
    // 7500 seconds ago: 2h 05m.
    twitch_.on("GET", "/helix/streams",
               testing::reply(200, R"({"data":[{"started_at":"2023-11-14T20:08:20Z"}]})",
                              {{"Content-Type", "application/json"}}));
    EXPECT_EQ(reply("uptime"), "\u23F1\uFE0F Live for 2h 05m");
    // Registering the same route again replaces its answer. An empty list is a definite "offline",
    // while the failed request after it leaves the uptime unknown and gives a dash.
    twitch_.on("GET", "/helix/streams", testing::reply(200, R"({"data":[]})", {{"Content-Type", "application/json"}}));
    EXPECT_EQ(reply("uptime"), "\u23F1\uFE0F Live for offline");
    twitch_.on("GET", "/helix/streams", testing::reply(500, "{}", {{"Content-Type", "application/json"}}));
    EXPECT_EQ(reply("uptime"), "\u23F1\uFE0F Live for \u2014");
    // Only a Kick account is stored now. The fake would still answer 500, which gives a dash, so
    // "offline" shows that the missing account decides.
    put(nlohmann::json{{"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    EXPECT_EQ(reply("uptime"), "\u23F1\uFE0F Live for offline") << "Twitch not connected";

    // Seconds are cut, not rounded: 3599 is 59m. Hours appear from 3600 on, with the minutes then
    // padded to two digits, and a negative time counts as 0.
    for (auto [secs, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {3599, "59m"}, {3600, "1h 00m"}, {-5, "0m"}, {7500, "2h 05m"}, {0, "0m"}})
        EXPECT_EQ(bot::format_uptime(secs), text) << secs;
    // Zero gets a plus-minus sign, and a negative number brings its own minus.
    EXPECT_EQ(bot::format_signed_delta(0), "\u00b10");
    EXPECT_EQ(bot::format_signed_delta(-18), "-18");
}

TEST_F(BuiltinRepliesTest, CrosshairListsWalletAndClip) {
    EXPECT_EQ(reply("crosshair"), "\U0001F3AF Crosshair: not set \u2014 pick a crosshair in Qivo");
    // A copy, so the changed template doesn't touch the list the later replies use.
    auto custom = command("crosshair");
    custom.builtin = "crosshair";
    custom.response_template = "{crosshairCode} / {crosshairProfile}";
    {
        std::lock_guard lock(state_->crosshair_code.mu);
        state_->crosshair_code.value = CrosshairCode{"  ", "CSGO-abc"};
    }
    // The profile of two spaces counts as missing and shows as a dash.
    EXPECT_EQ(rendered(app_, commands_, custom, {"1", "ann", "!x", config::PlatformId::Kick, 0}),
              "CSGO-abc / \u2014");

    // help: what the chatter may use; a moderator also sees !clip.
    const std::string everyone =
        "Commands: !rank !session !map !score !crosshair !lastmatch !stats !peak !uptime !help !wallet !tickethelp";
    // Level 2 is still below what the clip command asks for; level 3 reaches it.
    EXPECT_EQ(reply("help", 2), everyone);
    EXPECT_EQ(reply("help", 3),
              "Commands: !rank !session !map !score !crosshair !lastmatch !stats !peak !uptime !clip !help !wallet "
              "!tickethelp");

    // tickethelp lists the effect commands; priced ones only while tickets are on.
    config_.effects.specs.resize(2);
    config_.effects.specs[0].id = "boom";
    config_.effects.specs[1].id = "zap";
    install();
    for (auto [name, price] : {std::pair{"boom", 50u}, std::pair{"zap", 0u}}) {
        ChatCommand c = config::builtin_chat_command(name, "", config::CommandPermission::everyone);
        // Without its builtin key the command is an ordinary one, run through its action.
        c.builtin.reset();
        // The leading space is deliberate input: " boom" must still match the effect id "boom".
        c.action = std::string(" ") + name;
        c.price = price;
        commands_.push_back(c);
    }
    // A price of 0 is left out instead of being shown as "(0 coins)".
    EXPECT_EQ(reply("tickethelp"), "\U0001F39F\uFE0F Effect commands: !boom (50 coins) \u00B7 !zap");
    config_.tickets.enabled = false;
    install();
    // With tickets off !boom stays listed and loses only its price.
    EXPECT_EQ(reply("tickethelp"), "\U0001F39F\uFE0F Effect commands: !boom \u00B7 !zap");
    EXPECT_EQ(reply("wallet"), "") << "no wallet while tickets are off";
    config_.effects.enabled = false;
    install();
    EXPECT_EQ(reply("tickethelp"), "");

    config_.tickets.enabled = true;
    install();
    credit(twitch("1", "ann"), 42);
    EXPECT_EQ(reply("wallet"), "\U0001F4B0 @ann you have 42 coins");

    config_.clips.enabled = true;
    install();
    // Rendering this reply also starts the clip, so the queue is checked right after it.
    EXPECT_EQ(reply("clip", 3), "\U0001F3AC Clipping the last 30s\u2026");
    const auto clips = testing::take_clip_jobs(*state_);
    ASSERT_EQ(clips.size(), 1u) << "a clip on every platform: Twitch's is queued";
    EXPECT_EQ(clips[0].first, "manual");
}

}  // namespace
}  // namespace qivo::streaming::engine
