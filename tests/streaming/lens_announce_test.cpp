// The chat lens commands: their list text, the camera-online rule, the
// command resolution, the announce-now errors in their order and the
// periodic announcement's interval on a manual clock, with accounts in a
// real settings file and the messages read off the real outgoing chat queue.
#include "lens/lens_announce.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "app/remote_config.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/engine/effective_config.hpp"
#include "support/scripted_service.hpp"

namespace qivo::lens {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

LensCommand command(std::string trigger, std::uint32_t price, bool enabled = true) {
    LensCommand c;
    // The id is built before the trigger is moved away below; after the move the string can no
    // longer be relied on to hold its text.
    c.id = "id-" + trigger;
    c.enabled = enabled;
    c.trigger = std::move(trigger);
    c.price = price;
    return c;
}

LensesConfig listed(std::vector<LensCommand> commands, bool generic = false) {
    LensesConfig l;
    // Only g yields lenses in the tests below: a catalogue whose sole entry belongs to hid counts
    // as having nothing to offer.
    l.categories = {{"g", "G", 5, false, false}, {"hid", "H", 1, true, false}};
    l.commands = std::move(commands);
    l.generic.enabled = generic;
    l.generic.price = 0;
    return l;
}

// Free commands share one heading and are joined by commas; priced ones follow after middle dots.
// Without a free one the heading is dropped, and disabled commands or blank triggers are left out,
// down to an empty text. The generic !lens appears only when the catalogue has a lens in a usable
// category; at price 0 it stands among the free commands, with a price it goes to the end.
TEST(LensCommandList, FreeFirstThenPricedThenTheGenericCommand) {
    const std::vector<LensCatalogEntry> catalog = {{"a", "g", "A", "", ""}};
    const std::vector<LensCatalogEntry> hidden = {{"a", "hid", "A", "", ""}};
    struct Case {
        LensesConfig config;
        std::vector<LensCatalogEntry> catalog;
        std::string text;
    } cases[] = {
        {listed({command("face", 0), command("cat", 0), command("spin", 50)}), {},
         "Free Commands: !face, !cat \u00B7 !spin (50 coins)"},
        {listed({command("a", 5), command("b", 7)}), {}, "!a (5 coins) \u00B7 !b (7 coins)"},
        {listed({command("off", 0, false), command("  ", 3)}), {}, ""},
        {listed({command("spin", 50)}, true), catalog, "Free Commands: !lens \"name\" \u00B7 !spin (50 coins)"},
        {listed({command("spin", 50)}, true), hidden, "!spin (50 coins)"},
        {listed({command("spin", 50)}, true), {}, "!spin (50 coins)"},
    };
    for (const auto& c : cases) EXPECT_EQ(lens_commands_list_text(c.config, c.catalog, "coins"), c.text);
    LensesConfig priced_generic = listed({command("face", 0)}, true);
    priced_generic.generic.price = 9;
    EXPECT_EQ(lens_commands_list_text(priced_generic, catalog, "coins"),
              "Free Commands: !face \u00B7 !lens \"name\" (9 coins)");
}

class LensAnnounceTest : public streaming::engine::EngineFixture {
protected:
    LensAnnounceTest() {
        app_.states().put(hub_);
        hub_->clients = 1;
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
        edit([](streaming::config::StreamingConfig& c) {
            c.lenses = listed({command("face", 0)});
            c.lenses.help.announce.message_template = " Lenses: {lens-commands} ";
            c.lenses.help.announce.interval_minutes = 15;
        });
    }
    template <class Edit>
    void edit(Edit e) {
        // Each edit starts from the current settings, so edits in one test add up. The copy is
        // changed without the lock, which is held only while the result goes into the cache that
        // later ticks read.
        auto cfg = streaming::engine::engine_effective_config(app_);
        e(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    std::string now() {
        auto st = streaming_lenses_announce_now(app_);
        return st ? "ok" : st.error();
    }
    void tick() { announce_lens_commands(app_, streaming::engine::engine_effective_config(app_)); }

    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", false, clock_);
    testing::FakeTwitch twitch_;
};

// The camera is online when there are more clients than relay sources, or when there is at least
// one client and a remote viewer. Two clients with one relay leave one real page; a lone relay
// counts only once a viewer is there.
TEST_F(LensAnnounceTest, CameraOnlineCountsRelayPagesOnlyForRemoteViewers) {
    struct Case {
        std::uint64_t clients, relays, viewers;
        bool online;
    } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {1, 1, 0, false}, {2, 1, 0, true},
                 {1, 1, 1, true},  {0, 0, 1, false}};
    for (const auto& c : cases) {
        hub_->clients = c.clients;
        hub_->relay_sources = c.relays;
        hub_->viewers = c.viewers;
        EXPECT_EQ(lens_cam_connected(app_), c.online) << c.clients << " " << c.relays << " " << c.viewers;
    }
}

TEST_F(LensAnnounceTest, NowPostsToTwitchThenKickOrNamesTheFirstUnmetNeed) {
    EXPECT_EQ(call("streaming_lenses_announce_now"), "ok null");
    EXPECT_EQ(take_queued(), (Lines{R"(["Lenses: Free Commands: !face","lenses_announce","twitch","streamer",0])",
                                    R"(["Lenses: Free Commands: !face","lenses_announce","kick","streamer",0])"}));
    // The first case has lenses off and the camera offline together and expects the lenses
    // message, which fixes that order. The later cases each leave one need unmet.
    struct Case {
        std::string what;
        void (*edit)(streaming::config::StreamingConfig&);
        std::uint64_t clients;
        std::string error;
    } cases[] = {
        {"lenses off", [](auto& c) { c.lenses.enabled = false; }, 0, "Turn Lenses on first"},
        {"camera offline", [](auto&) {}, 0,
         "Lens cam is offline \u2014 connect it (Setup) before announcing commands"},
        {"no command", [](auto& c) { c.lenses.commands[0].enabled = false; }, 1, "No enabled lens commands to announce"},
        {"outputs off",
         [](auto& c) {
             // The two outputs are closed by different switches, Twitch by its platform output and
             // Kick by the announcement's own choice, so both kinds must be honoured.
             c.outputs.twitch = false;
             c.lenses.help.announce.kick = false;
         },
         1, "No connected chat output to post to (check the platform toggles + Post-to)"},
        {"blank message", [](auto& c) { c.lenses.help.announce.message_template = " "; }, 1,
         "Set an announce message first"},
    };
    for (const auto& c : cases) {
        edit([&](streaming::config::StreamingConfig& cfg) {
            cfg.lenses = listed({command("face", 0)});
            cfg.outputs.twitch = cfg.outputs.kick = true;
            c.edit(cfg);
        });
        hub_->clients = c.clients;
        EXPECT_EQ(now(), c.error) << c.what;
    }
    EXPECT_TRUE(take_queued().empty());
    // The command ignores the switches and leaves the periodic clock alone.
    edit([](streaming::config::StreamingConfig& c) {
        c.lenses = listed({command("face", 0)});
        c.automation_enabled = false;
        c.lenses.help.announce.enabled = false;
    });
    hub_->clients = 1;
    EXPECT_EQ(now(), "ok");
    // Still empty after two successful announcements, so the first tick after a manual post only
    // arms the interval, as if nothing had been posted.
    EXPECT_FALSE(state_->lens_last_announce.value);
}

TEST_F(LensAnnounceTest, TheTemplateIsFilledTrimmedAndCut) {
    std::string s;
    // Each character takes two bytes, so 600 of them make 1200, and the expected 1000 bytes are
    // 500 whole characters. The two leading spaces do not count towards that, so trimming comes
    // before the cut.
    for (int i = 0; i < 600; ++i) s += "\xC3\xA9";
    edit([&](streaming::config::StreamingConfig& c) { c.lenses.help.announce.message_template = "  " + s; });
    EXPECT_EQ(now(), "ok");
    const std::string text = json::parse(take_queued().at(0))[0];
    EXPECT_EQ(text.size(), 1000u);
}

TEST_F(LensAnnounceTest, TheTickArmsThenPostsOnceAnInterval) {
    tick();
    EXPECT_TRUE(take_queued().empty()) << "the first qualifying tick only arms";
    // The arming tick is at 0:00 and these 29 reach 14:30, still short of the 15 minutes. The next
    // one, at 15:00, posts to Twitch and Kick.
    for (int i = 0; i < 29; ++i) {
        clock_.advance(30s);
        tick();
    }
    EXPECT_TRUE(take_queued().empty());
    clock_.advance(30s);
    tick();
    EXPECT_EQ(take_queued().size(), 2u);
    clock_.advance(30s);
    tick();
    EXPECT_TRUE(take_queued().empty());
    edit([](streaming::config::StreamingConfig& c) { c.lenses.help.announce.interval_minutes = 0; });
    clock_.advance(30s);
    tick();
    EXPECT_EQ(take_queued().size(), 2u) << "interval 0 is one minute";
    clock_.advance(30s);
    tick();
    EXPECT_TRUE(take_queued().empty());
    // Offline camera, the flag off, automation off: nothing, the clock kept.
    hub_->clients = 0;
    // The offline tick neither posts nor restarts the interval, and the tick with the flag off
    // does the same. The interval is long over by the last tick, so it posts at once; a restart
    // would have made it silent.
    clock_.advance(5min);
    tick();
    hub_->clients = 1;
    app::load_feature_flags(json{{"feature_flags", {{"lenses", false}}}});
    tick();
    app::load_feature_flags(json{{"feature_flags", {{"lenses", true}}}});
    EXPECT_TRUE(take_queued().empty());
    tick();
    EXPECT_EQ(take_queued().size(), 2u);
}

TEST_F(LensAnnounceTest, CatalogueFireAndUsageCommandsAreBound) {
    const std::string starter = "92386888-cff3-4cad-b0a6-7238f9c27d33";
    edit([](streaming::config::StreamingConfig& c) { seed_lens_categories(c.lenses); });
    // The first entry is stored with its id trimmed, and b, which names no group, is dropped.
    // Fields that were not sent read back as empty texts.
    EXPECT_EQ(call("streaming_lenses_sync_catalog", R"({"args":{"entries":[{"id":" a ","groupId":")" + starter +
                                                        R"("},{"id":"b"}]}})"),
              "ok null");
    EXPECT_EQ(call("streaming_lenses_get_catalog"),
              R"(ok [{"id":"a","groupId":")" + starter + R"(","name":"","iconUrl":"","previewImageUrl":""}])");
    EXPECT_NE(call("streaming_lenses_sync_catalog", "{}"), "ok null");
    // An unknown id is no error and a null requestId is accepted, but a call with no id fails. The
    // empty usage counts below show that nothing was counted for it.
    EXPECT_EQ(call("streaming_lenses_fire_manual", R"({"args":{"id":"none","requestId":null}})"), "ok null");
    EXPECT_NE(call("streaming_lenses_fire_manual", R"({"args":{}})"), "ok null");
    EXPECT_EQ(call("lens_usage_counts"), "ok {}");
}

TEST_F(LensAnnounceTest, ChatCommandsDrawWithoutRepeatingUnderTheirKey) {
    {
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        // Two lenses in one category make the rule strict: the draws must alternate. Without a
        // memory, ten fair draws would do so only once in 512 runs.
        state_->lens_catalog.entries.value = {{"a", "g", "A", "", ""}, {"b", "g", "B", "", ""}};
    }
    const auto config = streaming::engine::engine_effective_config(app_).lenses;
    std::string last;
    for (int i = 0; i < 10; ++i) {
        auto lens = resolve_chat_lens_command(app_, config, {LensPickKind::random_category, "", "g"}, "chat:spin");
        ASSERT_TRUE(lens);
        EXPECT_NE(lens->reference.id, last);
        last = lens->reference.id;
    }
    EXPECT_EQ(last_lens_for("chat:spin"), last);
    EXPECT_FALSE(resolve_chat_lens_command(app_, config, {LensPickKind::random_category, "", "hid"}, "chat:x"));
    EXPECT_FALSE(last_lens_for("chat:x"));
}

}  // namespace
}  // namespace qivo::lens
