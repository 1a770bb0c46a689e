// The streaming tick: viewer numbers and their event, scheduled messages and
// the periodic jobs, with accounts in a real settings file and the platforms
// on loopback.
#include "streaming/streaming_tick.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/streaming_start.hpp"
#include "streaming/bot/engagement.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Accounts go into the settings, the configuration straight into the cache, and both platforms
// answer from fakes. Apart from the loop test at the end, the tests call the tick themselves and
// move the clock by hand, so each interval is exact and takes no real time.
class StreamingTickTest : public EngineFixture {
protected:
    // Stores no Twitch login. Tests that need the hub's link, which contains the login, store
    // their own accounts.
    void connect_both() {
        put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
                 {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    }
    // Starts from the configuration in force and replaces the cached one as a whole, without
    // writing the settings file. Anything set in the cache before this call, such as the hub's
    // switches, must be part of that configuration to survive.
    void configure(bool automation, std::vector<config::ScheduledMessage> messages) {
        auto cfg = engine_effective_config(app_);
        cfg.automation_enabled = automation;
        cfg.scheduled_messages = std::move(messages);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    // The game posted `ago` seconds ago.
    void game_posted(std::int64_t ago = 0) {
        // Counted back from the test's clock, so the stamp ages when the clock is advanced. Tests
        // that need a game in progress therefore stamp it again after each step.
        state_->last_gsi_post = static_cast<std::uint64_t>(unix_now_secs(clock_) - ago);
    }
    // Each line is a JSON array that starts with the text, the kind of post and the platform.
    std::vector<std::string> sent() { return queued(); }
    // The hub and its periodic announcement on, for every match.
    void hub_announce_on() {
        // Needs a cached configuration, so `configure` has to run first: the optional is followed
        // without a check.
        std::lock_guard lock(state_->config_cache.mu);
        auto& hub = state_->config_cache.value->hub;
        hub.enabled = true;
        hub.announce.enabled = true;
        hub.announce.scope = "always";
        hub.announce.interval_minutes = 5;
        hub.announce.message = "Hub: {link}";
        // The hub page exists: the link is connected.
        state_->hub_link_connected = true;
    }
    // The periodic hub announcement has started its interval.
    bool hub_announce_started() {
        // An empty value means that no tick has yet found the announcement due. The first one that
        // does only sets the time and sends nothing.
        std::lock_guard lock(state_->hub_last_announce.mu);
        return state_->hub_last_announce.value.has_value();
    }
    // A later call replaces the answer given before, which is how a test changes the numbers
    // between two ticks.
    void twitch_viewers(int status, std::string body) {
        twitch_.on("GET", "/helix/streams", testing::reply(status, std::move(body)));
    }
    // The usual answer: one live stream with this many viewers.
    void twitch_viewers(int count) {
        twitch_viewers(200, R"({"data":[{"type":"live","viewer_count":)" + std::to_string(count) + "}]}");
    }

    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
};

TEST_F(StreamingTickTest, ViewerCountEventsOnlyOnChange) {
    // Before any account or tick, the command answers with both platforms signed out and the count
    // null, not 0.
    EXPECT_EQ(call("streaming_viewer_counts"),
              R"(ok {"twitch":{"connected":false,"live":false,"count":null},)"
              R"("kick":{"connected":false,"live":false,"count":null}})");
    connect_both();
    kick_.on("GET", "/public/v1/channels", testing::reply(200, R"({"data":[{"stream":{"is_live":false}}]})"));
    // Three ticks but two events: the first 10 is new, the second 10 changes nothing, and 12 is
    // new again.
    for (int count : {10, 10, 12}) {
        twitch_viewers(count);
        streaming_tick(app_);
    }
    auto asked = twitch_.requests("GET", "/helix/streams").at(0);
    EXPECT_EQ(asked.query_value("user_id"), "100");
    EXPECT_EQ(asked.header("Authorization"), "Bearer s");
    EXPECT_EQ(kick_.requests("GET", "/public/v1/channels").at(0).query_value("broadcaster_user_id"), "9");
    auto events = payloads(kViewerCountEvent);
    ASSERT_EQ(events.size(), 2u);
    // Kick is signed in but not live, so it is connected with a null count.
    EXPECT_EQ(events[0], R"({"twitch":{"connected":true,"live":true,"count":10},)"
                         R"("kick":{"connected":true,"live":false,"count":null}})");
    EXPECT_EQ(json::parse(events[1])["twitch"]["count"], 12);

    // An unknown answer keeps the last numbers silently.
    twitch_viewers(503, "{}");
    // The 503 says nothing about the viewers. Were it taken as offline or zero, a short outage
    // would show as a lost audience, so 12 stays and no event goes out.
    streaming_tick(app_);
    EXPECT_EQ(payloads(kViewerCountEvent).size(), 2u);
    EXPECT_EQ(current_viewer_counts(app_).twitch, (PlatformViewers{true, true, 12}));

    // Kick signed out between two ticks.
    ASSERT_TRUE(update_streaming_store_key(app_, [](StreamingStoreKey& k) {
        k.kick.reset();
        return true;
    }));
    // Twitch still answers 503 here, so the third event comes from Kick alone, which falls back to
    // the signed-out values.
    streaming_tick(app_);
    EXPECT_EQ(current_viewer_counts(app_).kick, PlatformViewers{});
    EXPECT_EQ(payloads(kViewerCountEvent).size(), 3u);
    // The command and the last event must agree, as a window may learn the numbers from either.
    EXPECT_EQ(json::parse(call("streaming_viewer_counts").substr(3)), json::parse(payloads(kViewerCountEvent).back()));
}

TEST_F(StreamingTickTest, AutomationOffRunsViewerCountsOnly) {
    connect_both();
    // Everything else a post needs is in place: accounts, a message with a one-minute interval,
    // the hub's announcement and a playing game. The automation switch alone holds them back.
    configure(false, {{"m", "hello", 1, true}});
    hub_announce_on();
    game_posted();
    twitch_viewers(5);
    // The ticks come at 0, 60 and 120 seconds, so with automation on the message would have gone
    // out by the second one.
    for (int i = 0; i < 3; ++i) {
        streaming_tick(app_);
        clock_.advance(60s);
        game_posted();
    }
    // The numbers are still fetched, but the count stays at 5, so one event covers all three
    // ticks.
    EXPECT_EQ(payloads(kViewerCountEvent).size(), 1u);
    EXPECT_TRUE(sent().empty());
    // The announcement's interval is not even started, so turning automation on later begins with
    // a full wait.
    EXPECT_FALSE(hub_announce_started());
}

TEST_F(StreamingTickTest, TheHubAnnouncementGoesOutOnTheTick) {
    // This account carries a login, which the expected text shows as the end of the hub's link.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    twitch_viewers(5);
    configure(true, {});
    hub_announce_on();
    streaming_tick(app_);
    EXPECT_TRUE(hub_announce_started()) << "the first due tick starts the interval";
    EXPECT_TRUE(sent().empty());
    // Exactly the configured interval: the announcement is due when the five minutes are reached,
    // not one tick later. The game never posted in this test, so the announcement does not depend
    // on it.
    clock_.advance(5min);
    streaming_tick(app_);
    EXPECT_EQ(sent(), (std::vector<std::string>{R"(["Hub: https://qivo.app/@ann","hub_announce","twitch","streamer",0])",
                                                R"(["Hub: https://qivo.app/@ann","hub_announce","kick","streamer",0])"}));
}

TEST_F(StreamingTickTest, TheLensCommandAnnouncementGoesOutOnTheTick) {
    connect_both();
    configure(true, {});
    auto hub = lens::new_lens_hub("tok", false, clock_);
    app_.states().put(hub);
    // Set by hand in place of a real camera connection.
    hub->clients = 1;  // the lens camera is online
    {
        std::lock_guard lock(state_->config_cache.mu);
        auto& lenses = state_->config_cache.value->lenses;
        // A single command with price 0, so the placeholder becomes a list of free commands that
        // holds only "!face".
        lenses.commands.resize(1);
        lenses.commands[0].enabled = true;
        lenses.commands[0].trigger = "face";
        lenses.commands[0].price = 0;
        lenses.help.announce.message_template = "{lens-commands}";
        lenses.help.announce.interval_minutes = 1;
        // Twitch is switched off for this announcement alone, so the one expected line also proves
        // that the platform switch is respected.
        lenses.help.announce.twitch = false;
    }
    twitch_viewers(5);
    streaming_tick(app_);  // arms the interval
    // Read without the lock, which is fine here because the tick runs on this thread and has
    // returned.
    EXPECT_TRUE(state_->lens_last_announce.value.has_value());
    clock_.advance(60s);
    streaming_tick(app_);
    std::vector<std::string> lines;
    // Picks out this announcement by its kind, so other posts queued by the same two ticks do not
    // matter.
    for (const auto& line : sent())
        if (line.find("lenses_announce") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{R"(["Free Commands: !face","lenses_announce","kick","streamer",0])"});
}

TEST_F(StreamingTickTest, TheGifCommandAnnouncementGoesOutOnTheTick) {
    connect_both();
    configure(true, {});
    {
        std::lock_guard lock(state_->config_cache.mu);
        auto& giphy = state_->config_cache.value->giphy;
        // Mirrors the lens test with the platforms swapped: here Kick is switched off, and the
        // single line must be for Twitch.
        giphy.enabled = true;
        giphy.commands.resize(1);
        giphy.commands[0].id = "g";
        giphy.commands[0].enabled = true;
        giphy.commands[0].trigger = "hi";
        giphy.commands[0].pick.kind = alerts::GiphyPickKind::collection;
        giphy.announce.message_template = "{gif-commands}";
        giphy.announce.interval_minutes = 1;
        giphy.announce.kick = false;
    }
    twitch_viewers(5);
    streaming_tick(app_);  // starts the interval
    clock_.advance(60s);
    streaming_tick(app_);
    std::vector<std::string> gifs;
    // Filtered by kind as well, so the comparison covers the GIF announcement alone.
    for (const auto& line : sent())
        if (line.find("giphy_announce") != std::string::npos) gifs.push_back(line);
    EXPECT_EQ(gifs, std::vector<std::string>{R"(["Free Commands: !hi","giphy_announce","twitch","streamer",0])"});
}

TEST_F(StreamingTickTest, TheRaffleAndThePokeComeDueOnTheTick) {
    // Both stamps are copied under one lock, so the pair belongs to a single moment.
    auto raffle_stamps = [&] {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        return std::pair{state_->part<bot::EngagementParts>().engage_state.value.last_scheduled_raffle, state_->part<bot::EngagementParts>().engage_state.value.last_poke_tick};
    };
    configure(true, {});
    {
        std::lock_guard lock(state_->config_cache.mu);
        auto& tickets = state_->config_cache.value->tickets;
        tickets.enabled = tickets.raffle.enabled = tickets.poke.enabled = true;
        state_->config_cache.value->effects.enabled = true;
        // The output is switched on but no account is stored yet. An enabled output without an
        // account is not ready, so the next tick must leave both stamps empty.
        state_->config_cache.value->outputs.twitch = true;
    }
    // No chat output ready: neither comes due.
    streaming_tick(app_);
    EXPECT_EQ(raffle_stamps(), (std::pair<std::optional<TimePoint>, std::optional<TimePoint>>{}));
    // The first eligible tick stamps both; the draw and the poke come an
    // interval later.
    connect_both();
    streaming_tick(app_);
    // The clock has not moved since the tick, so both stamps can be compared with the present time
    // exactly.
    EXPECT_EQ(raffle_stamps(), (std::pair<std::optional<TimePoint>, std::optional<TimePoint>>{clock_.now(), clock_.now()}));
}

TEST_F(StreamingTickTest, AMessageGoesOneIntervalAfterItWasFirstSeen) {
    connect_both();
    configure(true, {{"m", "hello chat", 0, true}});  // 0 minutes counts as one
    game_posted();
    streaming_tick(app_);
    // One second short of the minute that the configured 0 is raised to. Nothing may go out yet;
    // the second added below makes it 60.
    clock_.advance(59s);
    game_posted();
    streaming_tick(app_);
    EXPECT_TRUE(sent().empty());
    clock_.advance(1s);
    game_posted();
    streaming_tick(app_);
    EXPECT_EQ(sent(), (std::vector<std::string>{R"(["hello chat","scheduled","twitch","streamer",0])",
                                                R"(["hello chat","scheduled","kick","streamer",0])"}));
}

TEST_F(StreamingTickTest, AQuietGameHoldsMessagesAndKeepsTheirTimes) {
    connect_both();
    configure(true, {{"m", "hello", 1, true}});
    // Without any post from the game the message is not even noted as seen, so its interval does
    // not begin.
    streaming_tick(app_);  // the game never posted
    EXPECT_TRUE(state_->scheduled_last_post.value.empty());
    game_posted();
    streaming_tick(app_);
    // Using at() makes the test fail here if the tick did not note the message.
    const auto first_seen = state_->scheduled_last_post.value.at("m");
    clock_.advance(5min);
    // The message has been due for four minutes, but the last post is 181 seconds old, one second
    // beyond what still counts as playing.
    game_posted(181);
    streaming_tick(app_);
    EXPECT_TRUE(sent().empty());
    // The held message keeps its first time. A renewed one would make it wait another interval
    // once the game is back.
    EXPECT_EQ(state_->scheduled_last_post.value.at("m"), first_seen);
    // 180 seconds is still accepted, so the limit itself belongs to the playing side. The message
    // goes to both platforms on this very tick.
    game_posted(180);  // overdue: sent at once
    streaming_tick(app_);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(StreamingTickTest, TwoDueMessagesAlternatePlatformsAndOnlyReadyOnesGet) {
    connect_both();
    // Two messages become due together and the third is switched off. Each message goes to Twitch
    // and then to Kick before the next one has its turn, in the order of the configuration.
    configure(true, {{"a", "first", 1, true}, {"b", "second", 1, true}, {"c", "off", 1, false}});
    game_posted();
    streaming_tick(app_);
    clock_.advance(60s);
    game_posted();
    streaming_tick(app_);
    EXPECT_EQ(sent(), (std::vector<std::string>{R"(["first","scheduled","twitch","streamer",0])",
                                                R"(["first","scheduled","kick","streamer",0])",
                                                R"(["second","scheduled","twitch","streamer",0])",
                                                R"(["second","scheduled","kick","streamer",0])"}));
    // A disabled message gets no time, so enabling it later starts a full interval.
    EXPECT_FALSE(state_->scheduled_last_post.value.contains("c"));
}

TEST_F(StreamingTickTest, AMessageRenderingBlankWaitsAFullIntervalAgain) {
    // The player's name is what {streamer} becomes. Three spaces make the whole message blank.
    auto gsi = std::make_shared<game::GsiShared>("tok", 0, false);
    *gsi->state = json{{"player", {{"name", "   "}}}};
    app_.states().put(gsi);
    connect_both();
    configure(true, {{"m", "{streamer}", 1, true}});
    game_posted();
    streaming_tick(app_);
    clock_.advance(60s);
    game_posted();
    streaming_tick(app_);
    // The message was due at 60 seconds but came out blank, so nothing is queued and its time
    // moves to 60.
    EXPECT_TRUE(sent().empty());
    {
        // The game state is shared through the app by now, so it is replaced under its own lock.
        std::lock_guard lock(gsi->state_mu);
        *gsi->state = json{{"player", {{"name", "pro"}}}};
    }
    // Now at 90 seconds. The name is good, but only 30 seconds have passed since the blank turn.
    clock_.advance(30s);
    game_posted();
    streaming_tick(app_);
    EXPECT_TRUE(sent().empty());  // the blank turn renewed its time
    // At 120 seconds the full minute since the blank turn is over, and the message goes to both
    // platforms.
    clock_.advance(30s);
    game_posted();
    streaming_tick(app_);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0], R"(["pro","scheduled","twitch","streamer",0])");
}

TEST_F(StreamingTickTest, NoReadyPlatformTouchesNothing) {
    // Kick has an account but its output is switched off below, and Twitch has no account, so
    // neither is ready.
    put(json{{"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    auto cfg = engine_effective_config(app_);
    cfg.outputs.kick = false;
    cfg.scheduled_messages = {{"m", "hello", 1, true}};
    {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = cfg;
    }
    game_posted();
    streaming_tick(app_);
    // The message's time is not started either, so a platform that becomes ready later does not
    // meet an overdue message.
    EXPECT_TRUE(state_->scheduled_last_post.value.empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(StreamingTickTest, TheLoopTicksEveryThirtySecondsAfterASleep) {
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}}});
    // The hub's announcement serves as the sign that a tick ran: its time is set by the first
    // tick, with no need to wait for a post.
    configure(true, {});
    hub_announce_on();
    ASSERT_TRUE(spawn_viewer_poll_thread(app_));
    // The loop runs on its own thread. Advancing the clock before it sleeps would leave it waiting
    // for a time thirty seconds later than the test expects.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // The loop sleeps first and ticks afterwards, so nothing has happened yet.
    EXPECT_FALSE(hub_announce_started());
    clock_.advance(30s);
    // The loop goes back to sleep after its tick, so this wait comes before the result is read.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_TRUE(hub_announce_started());
}

}  // namespace
}  // namespace qivo::streaming::engine
