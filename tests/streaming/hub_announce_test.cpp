// The hub announcements on the tick and at a match start, the live match
// value, and the bridge that hands a viewer's hub-page command to the chat
// bot, with accounts in a real settings file and the ledger in a real
// stats.db.
#include "streaming/hub/hub_announce.hpp"

#include <gtest/gtest.h>

#include "game/gsi_shared.hpp"
#include "hub_fixture.hpp"
#include "support/eventually.hpp"

namespace qivo::streaming::hub {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using testing::eventually;

class HubAnnounceTest : public HubFixture {
protected:
    HubAnnounceTest() {
        put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}},
                 {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "kicker"}}}});
        // The hub page exists: the link is connected (one test takes it down).
        state_->hub_link_connected = true;
    }
    // What the tick is handed: the hub and its announcement on, for every
    // match, every `minutes`.
    static config::StreamingConfig announcing(std::int64_t minutes, std::string message = "Hub: {link}") {
        config::StreamingConfig cfg;
        cfg.automation_enabled = true;
        cfg.hub.enabled = true;
        cfg.hub.announce.enabled = true;
        cfg.hub.announce.scope = "always";
        cfg.hub.announce.interval_minutes = minutes;
        cfg.hub.announce.message = std::move(message);
        cfg.sender_mode = config::SenderIdentity::bot;
        return cfg;
    }
    void game_state(const json& state) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = state;
    }
    std::shared_ptr<game::GsiShared> gsi_ = [this] {
        auto gsi = std::make_shared<game::GsiShared>("t", 1, false);
        app_.states().put(gsi);
        return gsi;
    }();
    static json live_state(const std::string& phase = "live") {
        return json{{"map", {{"phase", phase}, {"name", "de_anubis"}, {"round", 3}}},
                    {"round", {{"phase", "live"}}}};
    }
};

TEST_F(HubAnnounceTest, TheIntervalIsAtLeastFiveMinutesAndTheFirstDueTickOnlyStartsIt) {
    struct Case {
        std::int64_t minutes;
        std::chrono::seconds interval;
    };
    for (const Case& c : {Case{1, 300s}, Case{0, 300s}, Case{-3, 300s}, Case{10, 600s}}) {
        {
            std::lock_guard lock(state_->hub_last_announce.mu);
            state_->hub_last_announce.value.reset();
        }
        const auto cfg = announcing(c.minutes);
        tick_hub_announce(app_, cfg);
        EXPECT_EQ(take_queued(), Lines{}) << c.minutes;
        clock_.advance(c.interval - 1s);
        tick_hub_announce(app_, cfg);
        EXPECT_EQ(take_queued(), Lines{}) << c.minutes << ": one second early";
        clock_.advance(1s);
        tick_hub_announce(app_, cfg);
        EXPECT_EQ(take_queued(), (Lines{R"(["Hub: https://qivo.app/@ann","hub_announce","twitch","bot",0])",
                                        R"(["Hub: https://qivo.app/@ann","hub_announce","kick","bot",0])"}))
            << c.minutes;
    }
    // An interval beyond any clock is never due.
    {
        std::lock_guard lock(state_->hub_last_announce.mu);
        state_->hub_last_announce.value.reset();
    }
    const auto forever = announcing(std::numeric_limits<std::int64_t>::max());
    tick_hub_announce(app_, forever);
    clock_.advance(std::chrono::hours{24 * 365});
    tick_hub_announce(app_, forever);
    EXPECT_EQ(take_queued(), Lines{});
    EXPECT_EQ(usage_events_settled(4), Lines(4, "hub_announce_posted"));
}

TEST_F(HubAnnounceTest, MessageTextsAndABlankOneThatStillCountsAndMovesTheTime) {
    struct Case {
        std::string message;
        Lines lines;
    };
    const std::string long_text(600, 'x');
    const Case cases[] = {
        {"no link here", {"no link here"}},
        {"{link} and {link}", {"https://qivo.app/@ann and https://qivo.app/@ann"}},
        {"  \u00e9" + long_text, {"\u00e9" + long_text.substr(0, 499)}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        auto cfg = announcing(5, c.message);
        cfg.outputs.kick = false;
        post_hub_announce(app_, cfg, "https://qivo.app/@ann", true, false);
        Lines texts;
        for (const auto& line : take_queued()) texts.push_back(json::parse(line)[0]);
        EXPECT_EQ(texts, c.lines) << c.message;
    }
    // Through the tick, the blank message is counted and moves the time.
    const auto blank = announcing(5, "   ");
    tick_hub_announce(app_, blank);
    const auto started = clock_.now();
    clock_.advance(300s);
    tick_hub_announce(app_, blank);
    EXPECT_EQ(take_queued(), Lines{});
    std::lock_guard lock(state_->hub_last_announce.mu);
    EXPECT_EQ(state_->hub_last_announce.value, started + 300s);
    EXPECT_EQ(usage_events_settled(1), Lines{"hub_announce_posted"});
}

TEST_F(HubAnnounceTest, ConditionsThatStopTheTickWithoutTouchingTheTime) {
    struct Case {
        const char* what;
        std::function<void(config::StreamingConfig&)> change;
        std::function<void()> world;
    };
    const Case cases[] = {
        {"automation off", [](auto& c) { c.automation_enabled = false; }, [] {}},
        {"hub off", [](auto& c) { c.hub.enabled = false; }, [] {}},
        {"announcement off", [](auto& c) { c.hub.announce.enabled = false; }, [] {}},
        {"flag off", [](auto&) {}, [] { flags({{"hub_announce", false}}); }},
        {"live_match, post 12 s old", [](auto& c) { c.hub.announce.scope = "live_match"; },
         [this] {
             game_state(live_state());
             game_posted(12);
         }},
        {"live_match, warm-up", [](auto& c) { c.hub.announce.scope = "live_match"; },
         [this] {
             game_state(live_state("warmup"));
             game_posted(0);
         }},
        {"Twitch output off, Kick not chosen",
         [](auto& c) {
             c.outputs.twitch = false;
             c.hub.announce.kick = false;
         },
         [] {}},
        {"an account stored without its login", [](auto&) {},
         [this] { put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}}}); }},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(state_->hub_last_announce.mu);
            state_->hub_last_announce.value.reset();
        }
        auto cfg = announcing(5);
        c.change(cfg);
        c.world();
        tick_hub_announce(app_, cfg);
        std::lock_guard lock(state_->hub_last_announce.mu);
        EXPECT_FALSE(state_->hub_last_announce.value) << c.what;
        flags({{"hub_announce", true}});
    }
    // A live map 11 s after its post passes.
    game_state(live_state());
    game_posted(11);
    auto cfg = announcing(5);
    cfg.hub.announce.scope = "live_match";
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}}});
    tick_hub_announce(app_, cfg);
    std::lock_guard lock(state_->hub_last_announce.mu);
    EXPECT_TRUE(state_->hub_last_announce.value);
}

TEST_F(HubAnnounceTest, MatchStartNeedsItsOwnSwitchAndWaitsThreeHundredSeconds) {
    hub_config([](config::StreamingConfig& c) {
        c.automation_enabled = true;
        c.hub.announce.enabled = false;  // not consulted
        c.hub.announce.on_match_start = true;
        c.hub.announce.message = "Start {link}";
    });
    const Lines both{R"(["Start https://qivo.app/@ann","hub_announce","twitch","streamer",0])",
                     R"(["Start https://qivo.app/@ann","hub_announce","kick","streamer",0])"};
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), both);
    clock_.advance(299s);
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), Lines{});
    clock_.advance(1s);
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), both) << "300 s after the first; the refused one moved nothing";
    EXPECT_EQ(usage_events_settled(2), Lines(2, "hub_announce_match_start"));
}

// While the hub link is not connected the page the link names does not
// exist: nothing is announced, on the tick or at a match start; the Hub
// view is told and shows why, until an announcement goes once connected.
TEST_F(HubAnnounceTest, NoAnnouncementWhileTheHubIsNotConnectedAndTheHubInfoSaysWhy) {
    hub_config([](config::StreamingConfig& c) {
        c.automation_enabled = true;
        c.hub.announce.on_match_start = true;
        c.hub.announce.message = "Start {link}";
    });
    state_->hub_link_connected = false;
    const auto info = [this] {
        const std::string answer = call("streaming_hub_info");
        return answer.starts_with("ok ") ? json::parse(answer.substr(3)) : json(answer);
    };
    const auto start = unix_now_secs(clock_);
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), Lines{});
    EXPECT_EQ(payloads(std::string(kHubAnnounceHeldEvent)), Lines{R"({"occasion":"match_start"})"});
    EXPECT_EQ(info()["announceHeld"], "match_start");
    EXPECT_EQ(info()["announceHeldAt"], start);

    // The periodic one, once due, is held too, without replacing the held
    // match start; once that is too old to post, the periodic one is held.
    const auto cfg = announcing(5);
    tick_hub_announce(app_, cfg);
    clock_.advance(300s);
    tick_hub_announce(app_, cfg);
    EXPECT_EQ(take_queued(), Lines{});
    EXPECT_EQ(info()["announceHeld"], "match_start");
    clock_.advance(std::chrono::seconds{kHeldAnnounceMaxSecs});
    tick_hub_announce(app_, cfg);
    EXPECT_EQ(info()["announceHeld"], "interval");
    EXPECT_EQ(info()["announceHeldAt"], start + 300 + kHeldAnnounceMaxSecs);

    // Connected: the match start goes (it was never stamped), and the held
    // note is gone.
    state_->hub_link_connected = true;
    announce_hub_on_match_start(app_);
    EXPECT_EQ(take_queued(), (Lines{R"(["Start https://qivo.app/@ann","hub_announce","twitch","streamer",0])",
                                    R"(["Start https://qivo.app/@ann","hub_announce","kick","streamer",0])"}));
    EXPECT_EQ(info()["announceHeld"], nullptr);
    EXPECT_EQ(usage_events_settled(1), Lines{"hub_announce_match_start"});
}

TEST_F(HubAnnounceTest, LiveMatchStateByAgeAndPhase) {
    struct Case {
        std::int64_t ago;
        std::string phase;
        bool live;
    };
    for (const Case& c : {Case{11, "live", true}, Case{12, "live", false}, Case{0, "warmup", true},
                         Case{0, "intermission", true}, Case{0, "gameover", false}}) {
        game_state(live_state(c.phase));
        game_posted(c.ago);
        const json got = live_match_state(app_);
        EXPECT_EQ(!got.is_null(), c.live) << c.ago << " " << c.phase;
        if (c.live) {
            EXPECT_EQ(got["phase"], c.phase);
        }
    }
    state_->last_gsi_post = 0;
    EXPECT_TRUE(live_match_state(app_).is_null()) << "no post yet";
}

TEST_F(HubAnnounceTest, TheBridgeHandsWellFormedCommandsToTheChatBot) {
    hub_config([](config::StreamingConfig& c) {
        c.automation_enabled = true;
        c.commands.enabled = true;
        c.tickets.enabled = true;
        c.betting.enabled = false;
        auto command = [](std::string name, config::CommandPermission permission) {
            config::ChatCommand cmd;
            cmd.id = name;
            cmd.name = name;
            cmd.response_template = "{user} ran " + name;
            cmd.permission = permission;
            cmd.cooldown_seconds = cmd.user_cooldown_seconds = 0;
            return cmd;
        };
        c.commands.list = {command("bet", config::CommandPermission::everyone),
                           command("mods", config::CommandPermission::moderator)};
    });
    // Dropped before the hand-over: bad viewer keys, no "!", too long, blank.
    for (auto [viewer, command] : std::vector<std::pair<std::string, std::string>>{
             {"Twitch:1", "!bet"}, {":1", "!bet"}, {"kick", "!bet"}, {"twitch:", "!bet"}, {"discord:1", "!bet"},
             {"twitch:1", "bet"}, {"twitch:1", "   "}, {"twitch:1", "!" + std::string(200, 'b')}})
        run_hub_viewer_command(app_, viewer, command, "x");
    // A command line registers its viewer whatever it answers: the refused
    // one first, so that the next one's name is the one kept.
    run_hub_viewer_command(app_, "twitch:a:b", "  !mods  ", "m");
    ASSERT_TRUE(eventually([&] { return rows("SELECT viewer_key, display FROM ledger_balance") == Lines{"twitch:a:b|m"}; }));
    run_hub_viewer_command(app_, "twitch:a:b", "  !bet win 10  ", "a\rb");
    ASSERT_TRUE(eventually([&] { return !queued().empty(); }));
    EXPECT_EQ(take_queued(), Lines{R"(["a b ran bet","command","twitch","streamer",0])"})
        << "the moderators' command was refused";
    EXPECT_TRUE(eventually([&] { return rows("SELECT viewer_key, display FROM ledger_balance") == Lines{"twitch:a:b|a b"}; }))
        << "the user id keeps its further colon";

    // A display name of line breaks and blanks is the user id; a long one is
    // cut to 40 characters; a 200-byte command is passed on.
    run_hub_viewer_command(app_, "kick:77", "!bet " + std::string(195, 'z'), " \n\r ");
    run_hub_viewer_command(app_, "kick:78", "!bet", std::string(50, 'd'));
    ASSERT_TRUE(eventually([&] { return queued().size() == 2; }));
    Lines texts;
    for (const auto& line : take_queued()) texts.push_back(json::parse(line)[0]);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (Lines{"77 ran bet", std::string(40, 'd') + " ran bet"}));

    // With hub betting off, "!bet" and "!betmatch" stop here, "!BET" and
    // others go on.
    flags({{"hub_betting", false}});
    run_hub_viewer_command(app_, "twitch:5", "!bet win 1", "five");
    run_hub_viewer_command(app_, "twitch:5", "!betmatch win 1", "five");
    run_hub_viewer_command(app_, "twitch:5", "!BET", "five");
    ASSERT_TRUE(eventually([&] { return queued().size() == 1; }));
    EXPECT_EQ(take_queued(), Lines{R"(["five ran bet","command","twitch","streamer",0])"})
        << "the chat bot reads the upper-case word as its own";
    // Counted before the viewer key is read: the five "!bet" of bad keys too.
    EXPECT_EQ(usage_events_settled(8), Lines(8, "hub_bet_placed"));
}

}  // namespace
}  // namespace qivo::streaming::hub
