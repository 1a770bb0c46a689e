// The announcement of the chat GIF commands: the list text, the command's
// errors in their order, the periodic road's interval on a manual clock,
// with accounts in a real settings file and the messages read off the real
// outgoing chat queue.
#include "streaming/alerts/giphy_announce.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "streaming/engine/effective_config.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::alerts {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Builds a command with just the parts the list text depends on: its trigger, kind, price and
// switch. The id is derived from the trigger, so two commands with one trigger would share an id.
GiphyCommand command(std::string trigger, GiphyPickKind kind, std::uint32_t price, bool enabled = true) {
    GiphyCommand c;
    c.id = "id-" + trigger;
    c.enabled = enabled;
    c.trigger = std::move(trigger);
    c.price = price;
    c.pick.kind = kind;
    return c;
}

// The announcement rests on this text: when it comes out empty there is nothing to post.
TEST(GifCommandList, FreeCommandsFirstThenEachPricedOne) {
    using K = GiphyPickKind;
    struct Case {
        std::vector<GiphyCommand> commands;
        std::string list;
    } cases[] = {
        {{command("hi", K::collection, 0), command("gif", K::search, 0), command("dance", K::term_pool, 50)},
         "Free Commands: !hi, !gif \"anything\" \u00B7 !dance (50 coins)"},
        {{command("a", K::collection, 5), command("b", K::search, 7)}, "!a (5 coins) \u00B7 !b \"anything\" (7 coins)"},
        {{command("off", K::collection, 0, false), command("  ", K::collection, 0)}, ""},
        {{}, ""},
    };
    // Free commands share one heading and are joined by commas, while each priced one stands alone
    // after a middle dot. Only the search kind gets the "anything" hint, as it takes words from
    // the viewer. Disabled commands and those with a blank trigger are left out, and with none
    // left the text is empty, without a heading.
    for (const auto& c : cases) EXPECT_EQ(render_gif_command_list(c.commands, "coins"), c.list);
}

// Both accounts are connected and the announcement is ready to post, so a test has only to switch
// off what it is about.
class GiphyAnnounceTest : public engine::EngineFixture {
protected:
    GiphyAnnounceTest() {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
        edit([](config::StreamingConfig& c) {
            c.giphy.enabled = true;
            c.giphy.commands = {command("hi", GiphyPickKind::collection, 0)};
            // The spaces around the text are there on purpose: the expected messages have none,
            // which shows the trimming.
            c.giphy.announce.message_template = " GIFs: {gif-commands} ";
            c.giphy.announce.interval_minutes = 15;
        });
    }
    // Changes the effective settings by copying them, editing the copy and storing it in the
    // config cache. Edits add up: what one call leaves changed is still changed in the next.
    template <class Edit>
    void edit(Edit e) {
        auto cfg = engine::engine_effective_config(app_);
        e(cfg);
        // The cache is shared with the engine, so its value is replaced under its mutex. The edit
        // itself has already run on the private copy.
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    std::string now() {
        auto st = announce_gif_commands_now(app_);
        return st ? "ok" : st.error();
    }
    // Reads the settings anew each time, so an edit() takes effect on the next tick.
    void tick() { run_giphy_announce_tick(app_, engine::engine_effective_config(app_)); }

    testing::FakeTwitch twitch_;
};

TEST_F(GiphyAnnounceTest, TheCommandPostsToTwitchThenKickOrNamesTheFirstUnmetNeed) {
    EXPECT_EQ(call("streaming_giphy_announce_now"), "ok null");
    EXPECT_EQ(take_queued(), (Lines{R"(["GIFs: Free Commands: !hi","giphy_announce","twitch","streamer",0])",
                                    R"(["GIFs: Free Commands: !hi","giphy_announce","kick","streamer",0])"}));
    // It posts whatever the announcement's own switch and automation say.
    edit([](config::StreamingConfig& c) {
        c.giphy.announce.enabled = false;
        c.automation_enabled = false;
        c.giphy.announce.kick = false;
    });
    EXPECT_EQ(now(), "ok");
    // One message, not two: the announcement's own Kick switch is off, so only Twitch is left.
    EXPECT_EQ(take_queued().size(), 1u);

    struct Case {
        std::string what;
        void (*edit)(config::StreamingConfig&);
        std::string error;
    } cases[] = {
        {"GIFs off", [](auto& c) { c.giphy.enabled = false; }, "Turn GIPHY on first"},
        {"only a disabled command", [](auto& c) { c.giphy.commands[0].enabled = false; },
         "No enabled GIF commands to announce"},
        {"Twitch output off, Kick output off",
         [](auto& c) {
             c.outputs.twitch = false;
             c.outputs.kick = false;
         },
         "No connected chat output to post to (check the platform toggles + Post-to)"},
        {"a blank message", [](auto& c) { c.giphy.announce.message_template = "   "; }, "Set an announce message first"},
        {"GIFs off and a blank message",
         [](auto& c) {
             c.giphy.enabled = false;
             c.giphy.announce.message_template = "";
         },
         "Turn GIPHY on first"},
    };
    for (const auto& c : cases) {
        // Restores what the rows break before applying the next row. The switches turned off above
        // (the announcement's own, its Kick target and automation) stay off through the whole
        // loop. The last row breaks two needs at once to show that GIFs being off is reported
        // before the blank message.
        edit([&](config::StreamingConfig& cfg) {
            cfg.giphy.enabled = true;
            cfg.outputs.twitch = cfg.outputs.kick = true;
            cfg.giphy.commands = {command("hi", GiphyPickKind::collection, 0)};
            cfg.giphy.announce.message_template = "{gif-commands}";
            c.edit(cfg);
        });
        EXPECT_EQ(now(), c.error) << c.what;
        // The command gives the same text as the direct call, with nothing added.
        EXPECT_EQ(call("streaming_giphy_announce_now"), c.error) << c.what;
    }
    EXPECT_TRUE(take_queued().empty());
}

TEST_F(GiphyAnnounceTest, TheTemplateIsFilledTrimmedAndCutToFiveHundredCharacters) {
    edit([](config::StreamingConfig& c) {
        c.giphy.announce.message_template = "{gif-commands} / {gif-commands} {user}";
    });
    EXPECT_EQ(now(), "ok");
    // Each {gif-commands} is filled, but a name the template does not know, such as {user}, stays
    // as written.
    EXPECT_EQ(json::parse(take_queued().at(0))[0], "Free Commands: !hi / Free Commands: !hi {user}");
    // 600 two-byte characters: cut to 500 characters, never in one.
    edit([](config::StreamingConfig& c) {
        std::string s;
        for (int i = 0; i < 600; ++i) s += "\xC3\xA9";
        c.giphy.announce.message_template = "  " + s;
    });
    EXPECT_EQ(now(), "ok");
    const std::string text = json::parse(take_queued().at(0))[0];
    // 500 characters of 2 bytes each. The trimming comes before the cut: the other way round, the
    // two leading spaces would use up two places and leave 498 characters, 996 bytes.
    EXPECT_EQ(text.size(), 1000u);
}

TEST_F(GiphyAnnounceTest, TheTickStartsTheIntervalThenPostsOnTheFirstTickAtOrAfterIt) {
    tick();
    EXPECT_TRUE(take_queued().empty()) << "the first eligible tick only starts the interval";
    // 29 steps of 30 s are 870 s, one step short of the 900 s interval.
    for (int i = 0; i < 29; ++i) {
        clock_.advance(30s);
        tick();
    }
    EXPECT_TRUE(take_queued().empty()) << "14.5 minutes";
    clock_.advance(30s);
    tick();
    EXPECT_EQ(take_queued().size(), 2u) << "15 minutes: Twitch and Kick";
    clock_.advance(30s);
    tick();
    // The post has started a new interval, so 30 s later nothing is due.
    EXPECT_TRUE(take_queued().empty());

    // An interval of 0 is one minute; a blank template or automation off skips.
    edit([](config::StreamingConfig& c) { c.giphy.announce.interval_minutes = 0; });
    // The last post was at 15:00 and the previous tick at 15:30; this makes 16:00. The new
    // interval is measured from the last post, without a fresh start.
    clock_.advance(30s);
    tick();
    EXPECT_EQ(take_queued().size(), 2u) << "a minute after the last post";
    clock_.advance(30s);
    tick();
    EXPECT_TRUE(take_queued().empty());
    clock_.advance(30s);
    tick();
    EXPECT_EQ(take_queued().size(), 2u);
    // The unary plus makes the three lambdas one function pointer type, which the braced list
    // needs.
    for (auto off : {+[](config::StreamingConfig& c) { c.automation_enabled = false; },
                     +[](config::StreamingConfig& c) { c.giphy.announce.enabled = false; },
                     +[](config::StreamingConfig& c) { c.giphy.announce.message_template = " "; }}) {
        edit([&](config::StreamingConfig& c) {
            // Turns everything on again first, so each pass has a single reason to stay silent.
            c.automation_enabled = c.giphy.announce.enabled = true;
            c.giphy.announce.message_template = "{gif-commands}";
            off(c);
        });
        // Five minutes is far past the one-minute interval, so the silence comes from the switch
        // and not from the clock.
        clock_.advance(5min);
        tick();
        EXPECT_TRUE(take_queued().empty());
    }
}

}  // namespace
}  // namespace qivo::streaming::alerts
