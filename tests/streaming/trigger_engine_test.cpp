// The trigger engine with accounts in a real settings file: the hooks it
// hands an event to, the rule posts it queues, and the per-match cap,
// cooldowns and template rotation, cleared by the match reset.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "gif_proxy_fixture.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/trigger_engine.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/bot/engagement.hpp"
#include "support/clip_jobs.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using config::PlatformId;
using config::TriggerEvent;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Every test goes through engine_fire on the fixture's app_. Accounts come from put, while the
// rules come from configure, which writes them straight into the config cache. No post is sent
// here: what a rule produces is read back from the queue through posts, and twitch_ answers the
// requests that the hooks make.
class TriggerEngineTest : public EngineFixture {
protected:
    // The scope is the one Twitch asks for to create stream markers. An empty token makes an
    // account that is stored but cannot post, which the platforms test relies on.
    static json twitch_account(std::string token = "s") {
        return {{"accessToken", std::move(token)},
                {"userId", "100"},
                {"scopes", json::array({"channel:manage:broadcast"})}};
    }
    void connect_both() { put({{"twitchStreamer", twitch_account()}, {"kick", {{"accessToken", "k"}, {"userId", "9"}}}}); }

    // Gives a rule that fires on an ace with no condition or cooldown set, so a test changes only
    // the field it is about. Both platforms are listed, but that list does not choose where a post
    // goes.
    static config::TriggerRule rule(std::string id, std::string tmpl, std::vector<std::string> variants = {}) {
        config::TriggerRule r;
        r.id = std::move(id);
        r.event = TriggerEvent::ace;
        r.message_template = std::move(tmpl);
        r.message_variants = std::move(variants);
        r.platforms = {PlatformId::Twitch, PlatformId::Kick};
        r.enabled = true;
        return r;
    }
    // The effective document: the given rules, everything else as stored.
    template <class Edit>
    void configure(std::vector<config::TriggerRule> rules, Edit edit) {
        // The document is built and edited on a local copy, so the lock is held only for the swap.
        // The swap replaces the whole cached value: a test that edits the cache directly has to do
        // so after configure, or its edit is lost.
        auto cfg = engine_effective_config(app_);
        cfg.rules = std::move(rules);
        edit(cfg);
        {
            std::lock_guard lock(state_->config_cache.mu);
            state_->config_cache.value = std::move(cfg);
        }
    }
    void configure(std::vector<config::TriggerRule> rules) {
        configure(std::move(rules), [](config::StreamingConfig&) {});
    }

    // The two values set here are what templates and conditions see: "{kills} down on {map}"
    // becomes "5 down on de_nuke", and a condition of kills at least 6 fails.
    void fire(std::string_view event = "ace") {
        game::EventContext context;
        context.kills = 5;
        context.map = "de_nuke";
        engine_fire(app_, event, context);
    }
    // The queued messages since the last call, as [text, event, platform,
    // sender, attempts] texts.
    Lines posts() {
        return take_queued();
    }

    testing::FakeTwitch twitch_;
};

TEST_F(TriggerEngineTest, UnknownEventsAndAutomationOffDoNothing) {
    connect_both();
    configure({rule("r", "gg")}, [](config::StreamingConfig& c) {
        c.markers.enabled = true;
        c.markers.events = {TriggerEvent::ace};
    });
    // Event names match exactly. "ACE" differs from "ace" by case and "ace " by one trailing
    // space, and neither is trimmed or folded into the known name.
    for (const char* name : {"kill", "ACE", "ace ", ""}) {
        fire(name);
        EXPECT_EQ(posts(), Lines{}) << name;
    }
    configure({rule("r", "gg")}, [](config::StreamingConfig& c) {
        c.automation_enabled = false;
        c.markers.enabled = true;
        c.markers.events = {TriggerEvent::ace};
    });
    // The name is valid this time and both the rule and the markers are on, so the automation
    // switch alone has to hold everything back.
    fire();
    // The shutdown lets a started job finish, so an empty request list means that none was
    // started. It covers the unknown names above as well, since nothing has read the requests
    // before.
    app_.runtime().shutdown();  // no marker job either
    EXPECT_TRUE(twitch_.requests().empty());
    EXPECT_TRUE(payloads("streaming:action_result").empty());
}

TEST_F(TriggerEngineTest, HooksRunInOrderThenTheRulePostsToTwitchWhateverItsPlatformsList) {
    put({{"twitchStreamer", twitch_account()}});
    auto r = rule("r", "{kills} down on {map}");
    // Only a Twitch account is stored and the list names only Kick, yet the post expected below is
    // for Twitch: the account decides, not this list.
    r.platforms = {PlatformId::Kick};
    configure({r}, [](config::StreamingConfig& c) {
        // The sender mode ends up in the queued post as its fourth item, "bot" instead of the
        // "streamer" seen in the other tests.
        c.sender_mode = config::SenderIdentity::bot;
        c.markers.enabled = true;
        c.markers.events = {TriggerEvent::ace};
        // A GIF trigger on the event, drawing from the library.
        c.giphy.enabled = true;
        c.giphy.library = {testing::gif_item("g", "https://media/g.gif")};
        alerts::GiphyCs2Trigger gif;
        gif.id = "ace-gif";
        gif.enabled = true;
        gif.event = TriggerEvent::ace;
        // The library holds a single item, so a draw from it has one possible result and the test
        // needs no fixed random seed.
        gif.pick.kind = alerts::GiphyPickKind::collection;
        c.giphy.cs2_triggers = {gif};
        testing::clip_every_event(c);
    });
    // A lens trigger on the event, with a page listening.
    auto hub = lens::new_lens_hub("tok", false, clock_);
    // The hub is put among the app's states so that the lens hook can find it there. No real page
    // connects, so the client count is set by hand.
    app_.states().put(hub);
    hub->clients = 1;
    // Taken before the event fires, so that the message from the hook is waiting when try_receive
    // looks for it.
    auto page = hub->page_channel.subscribe();
    {
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        // The ids tie the setup together: the trigger below picks lens "L", and its category "g"
        // is declared with the lens settings.
        state_->lens_catalog.entries.value = {{"L", "g", "Lens", "", ""}};
    }
    {
        // Edits the cached document in place. It relies on the configure call above, which has
        // filled the value that is dereferenced here and would overwrite these settings if it ran
        // later.
        std::lock_guard lock(state_->config_cache.mu);
        auto& lenses = state_->config_cache.value->lenses;
        lenses.categories = {{"g", "G", 0, false, false}};
        lens::LensCs2Trigger on_ace;
        on_ace.id = "ace-lens";
        on_ace.enabled = true;
        on_ace.event = TriggerEvent::ace;
        on_ace.pick = {lens::LensPickKind::specific, "L", ""};
        lenses.cs2_triggers = {on_ace};
    }
    twitch_.on("POST", "/helix/streams/markers", testing::reply(200, R"({"data":[{"id":"m"}]})"));
    fire();
    app_.runtime().shutdown();  // lets the marker job finish
    // The marker job runs on the blocking pool, at its own pace.
    EXPECT_EQ(twitch_.requests("POST", "/helix/streams/markers").size(), 1u);
    // The clip hook queued the event's clip, with the context.
    const auto clips = testing::take_clip_jobs(*state_);
    // An assertion that stops the test, because the next lines index the first clip and an empty
    // list would be read out of bounds.
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].first, "ace");
    EXPECT_EQ(json::parse(clips[0].second)["map"], "de_nuke") << "the hooks get the context";
    // The lens hook put the trigger's lens on the page.
    auto applied = page.try_receive();
    ASSERT_TRUE(applied.is_message());
    EXPECT_EQ(json::parse(applied.message->text)["payload"]["lensId"], "L");
    const auto gifs = payloads("overlay:giphy");
    ASSERT_EQ(gifs.size(), 1u) << "the GIF trigger played";
    EXPECT_EQ(json::parse(gifs[0])["commandId"], "ace-gif");
    EXPECT_EQ(json::parse(gifs[0])["sourceKind"], "cs2");
    // The poll hook queues nothing with automatic polls off; the flash
    // raffle notes the round's moment.
    EXPECT_EQ(state_->part<bot::EngagementParts>().engagement_jobs->size(), 0u);
    {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        EXPECT_EQ(state_->part<bot::EngagementParts>().engage_state.value.round_moments, Lines{"ace"});
    }
    // The attempts count is 0 because nothing has tried to send the post. The shutdown above
    // leaves the queue as it was.
    EXPECT_EQ(posts(), Lines{R"(["5 down on de_nuke","ace","twitch","bot",0])"});
    EXPECT_EQ(payloads("streaming:action_result"), Lines{R"({"kind":"marker","platform":"twitch","ok":true,"event":"ace"})"});
}

TEST_F(TriggerEngineTest, PlatformsFollowTheStoredAccountsAndTheOutputs) {
    // The platforms are compared as an ordered list, so a post for Twitch has to be queued ahead
    // of the one for Kick.
    struct Case {
        const char* what;
        json accounts;
        bool twitch_out, kick_out;
        Lines platforms;
    };
    const json kick = {{"accessToken", "k"}, {"userId", "9"}};
    const Case cases[] = {
        {"both", {{"twitchStreamer", twitch_account()}, {"kick", kick}}, true, true, {"twitch", "kick"}},
        {"no streamer token: none to Twitch", {{"kick", kick}}, true, true, {"kick"}},
        {"an empty streamer token", {{"twitchStreamer", twitch_account("")}, {"kick", kick}}, true, true, {"kick"}},
        {"Twitch output off", {{"twitchStreamer", twitch_account()}, {"kick", kick}}, false, true, {"kick"}},
        {"Kick output off", {{"twitchStreamer", twitch_account()}, {"kick", kick}}, true, false, {"twitch"}},
        {"nothing stored", json::object(), true, true, {}},
    };
    // The cases share one match with no reset between them, so their posts add up against one cap:
    // 2 + 1 + 1 + 1 + 1 + 0, six in all. A lower default cap or a default cooldown would break the
    // later cases. The last case also needs put to replace the stored accounts as a whole, since
    // it stores an empty object and expects no post.
    for (const auto& c : cases) {
        put(c.accounts);
        configure({rule("r", "gg")}, [&](config::StreamingConfig& cfg) {
            cfg.outputs.twitch = c.twitch_out;
            cfg.outputs.kick = c.kick_out;
        });
        fire();
        Lines got;
        for (const auto& p : posts()) got.push_back(json::parse(p)[2]);
        EXPECT_EQ(got, c.platforms) << c.what;
    }
}

TEST_F(TriggerEngineTest, CapStopsTheMatchUntilTheResetWhichCallsItsResetsInOrder) {
    connect_both();
    // Two rules on two platforms would make four posts. The cap counts single posts, not events or
    // rules, so it is used up by the first rule's Twitch post, and that rule's own Kick post is
    // already too many.
    configure({rule("a", "first"), rule("b", "second")}, [](config::StreamingConfig& c) { c.max_posts_per_match = 1; });
    fire();
    EXPECT_EQ(posts(), Lines{R"(["first","ace","twitch","streamer",0])"}) << "the Kick post is over the cap";
    fire();
    fire("ace");
    EXPECT_EQ(posts(), Lines{});

    // The reset clears every per-match part, then calls the other resets.
    {
        std::lock_guard lock(state_->round_moments.mu);
        // Each part gets a value other than its default, so the checks after the reset fail for a
        // part that was left alone.
        state_->round_moments.value = {7, true, true, true, true};
    }
    {
        std::lock_guard lock(state_->twitch_clips_this_match.mu);
        state_->twitch_clips_this_match.value = 3;
    }
    {
        std::lock_guard lock(state_->kick_last_clip.mu);
        state_->kick_last_clip.value = clock_.now();
    }
    {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        state_->part<bot::EngagementParts>().engage_state.value.flash_raffles_this_match = 2;
    }
    {
        std::lock_guard lock(state_->part<alerts::ClipParts>().clip_schedule.mu);
        auto& schedule = state_->part<alerts::ClipParts>().clip_schedule.value;
        // The pending clip and the last clipped round sit in different slots, and both must be
        // emptied. The 6 and the 4 below are there to survive the reset.
        schedule.pending[1] = alerts::PendingClip{{}, 4, 0, 2};
        schedule.last_clipped_round[0] = 6;
        schedule.round_counter = 6;
        schedule.pending_sequence = 4;
    }
    // Read before the reset, which has to raise it by exactly one.
    const auto generation = state_->clip_generation.load();
    // The hub link's match-start announcement is on, for a streamer with a
    // login.
    {
        std::lock_guard lock(state_->config_cache.mu);
        auto& hub = state_->config_cache.value->hub;
        hub.enabled = true;
        hub.announce.on_match_start = true;
        hub.announce.message = "Hub: {link}";
    }
    state_->hub_link_connected = true;  // the hub page exists
    auto named = twitch_account();
    named["login"] = "ann";
    // put replaces the accounts, so the Kick one is given again. The login is needed for the link:
    // "ann" becomes the end of the announced address.
    put({{"twitchStreamer", named}, {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    engine_reset_match(app_);
    // Two announcements are queued although the cap is one post per match, so they are not held to
    // it.
    EXPECT_EQ(posts(), (Lines{R"(["Hub: https://qivo.app/@ann","hub_announce","twitch","streamer",0])",
                              R"(["Hub: https://qivo.app/@ann","hub_announce","kick","streamer",0])"}));
    {
        std::lock_guard lock(state_->part<alerts::ClipParts>().clip_schedule.mu);
        const auto& schedule = state_->part<alerts::ClipParts>().clip_schedule.value;
        EXPECT_FALSE(schedule.pending[1]) << "the pending clip is dropped unmade";
        EXPECT_FALSE(schedule.last_clipped_round[0]);
        EXPECT_EQ(schedule.round_counter, 6u) << "the round counter and sequence run on";
        EXPECT_EQ(schedule.pending_sequence, 4u);
    }
    {
        std::lock_guard lock(state_->part<bot::EngagementParts>().engage_state.mu);
        EXPECT_EQ(state_->part<bot::EngagementParts>().engage_state.value.flash_raffles_this_match, 0u);
        EXPECT_TRUE(state_->part<bot::EngagementParts>().engage_state.value.round_moments.empty()) << "the fired ace was forgotten";
    }
    EXPECT_EQ(state_->round_moments.value, RoundMoments{});
    EXPECT_EQ(state_->twitch_clips_this_match.value, 0u);
    EXPECT_FALSE(state_->kick_last_clip.value);
    EXPECT_EQ(state_->clip_generation.load(), generation + 1);
    // One rule post goes out again. That also shows that the two announcements did not use up the
    // new match's single post.
    fire();
    EXPECT_EQ(posts(), Lines{R"(["first","ace","twitch","streamer",0])"});

    // Zero and negative caps both mean no posts; -1 is not a way to say unlimited. The reset comes
    // first, so that the empty queue is due to the cap and not to the post made above.
    for (std::int64_t cap : {0, -1}) {
        engine_reset_match(app_);
        configure({rule("a", "first")}, [&](config::StreamingConfig& c) { c.max_posts_per_match = cap; });
        fire();
        EXPECT_EQ(posts(), Lines{}) << cap;
    }
}

TEST_F(TriggerEngineTest, ConcurrentEventsNeverQueueMoreThanTheCap) {
    put({{"twitchStreamer", twitch_account()}});
    configure({rule("a", "gg")}, [](config::StreamingConfig& c) { c.max_posts_per_match = 5; });
    std::vector<std::thread> threads;
    // Eight events want one post each against a cap of five. Checking the cap and counting the
    // post must be one step: if two threads could both read a count of 4, both would post and the
    // total would reach six.
    for (int i = 0; i < 8; ++i) threads.emplace_back([this] { fire(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(posts().size(), 5u);
}

TEST_F(TriggerEngineTest, CooldownCountsWholeSecondsAndOnlyPostsStampIt) {
    put({{"twitchStreamer", twitch_account()}});
    auto r = rule("a", "gg");
    r.cooldown_seconds = 30;
    configure({r});
    fire();
    EXPECT_EQ(posts().size(), 1u);
    // 29.9 seconds are cut to 29 whole seconds, which is less than 30, so this firing is skipped.
    clock_.advance(29'900ms);
    fire();
    EXPECT_EQ(posts().size(), 0u) << "29 whole seconds";
    // Now exactly 30 seconds have passed since the post. Had the skipped firing stamped the
    // cooldown, only a tenth of a second would have passed.
    clock_.advance(100ms);
    fire();
    EXPECT_EQ(posts().size(), 1u) << "30 seconds after the post, not after the skipped firing";

    // Rules with one id share the cooldown; a rule skipped by its condition
    // stamps nothing.
    engine_reset_match(app_);
    // The context has 5 kills, so this rule's condition fails and leaves the shared cooldown
    // unstamped. The twin then posts and stamps it, and the third rule finds zero seconds elapsed
    // and stays silent. Without the reset just before, the post made above would have blocked the
    // twin too.
    auto held = rule("a", "held");
    held.cooldown_seconds = 30;
    held.conditions = {{"kills", config::CondOp::gte, "6"}};
    auto twin = rule("a", "twin");
    twin.cooldown_seconds = 30;
    auto third = rule("a", "third");
    third.cooldown_seconds = 30;
    configure({held, twin, third});
    fire();
    EXPECT_EQ(posts(), Lines{R"(["twin","ace","twitch","streamer",0])"});
}

TEST_F(TriggerEngineTest, TemplatesRotateSkipBlanksAndConditionsFilter) {
    put({{"twitchStreamer", twitch_account()}});
    // Reading the texts empties the queue, so each call gives only the posts since the previous
    // one.
    auto texts = [&] {
        Lines out;
        for (const auto& p : posts()) out.push_back(json::parse(p)[0]);
        return out;
    };
    // The rotation runs over the template followed by its variants that are not blank, here A, B
    // and C. The fourth firing wraps round to A.
    configure({rule("r", "A", {"", "B", "C"})});
    for (int i = 0; i < 4; ++i) fire();
    EXPECT_EQ(texts(), (Lines{"A", "B", "C", "A"}));
    engine_reset_match(app_);
    fire();
    EXPECT_EQ(texts(), Lines{"A"}) << "the reset starts the rotation again";

    struct Case {
        const char* what;
        config::TriggerRule rule;
        Lines texts;
    };
    auto with_conditions = [](config::TriggerRule r, std::vector<config::RuleCondition> c) {
        r.conditions = std::move(c);
        return r;
    };
    auto disabled = rule("d", "off");
    disabled.enabled = false;
    auto other_event = rule("o", "round");
    other_event.event = TriggerEvent::round_win;
    // A condition with a blank field or an empty value is passed over instead of failing, so those
    // rules still post. A complete one is checked: kills below 5 does not hold for 5, and the rule
    // stays silent. When every text is blank, the template goes out as it stands, spaces included.
    const Case cases[] = {
        {"a blank template with blank variants is queued as written", rule("b", "   ", {"", " "}), {"   "}},
        {"one usable variant", rule("v", " ", {"only {kills}"}), {"only 5"}},
        {"a condition without a field is ignored", with_conditions(rule("c", "x"), {{" ", config::CondOp::eq, "1"}}),
         {"x"}},
        {"a condition without a value is ignored", with_conditions(rule("c", "x"), {{"kills", config::CondOp::eq, ""}}),
         {"x"}},
        {"a condition that holds", with_conditions(rule("c", "x"), {{"map", config::CondOp::eq, "de_nuke"}}), {"x"}},
        {"a condition that fails", with_conditions(rule("c", "x"), {{"kills", config::CondOp::lt, "5"}}), {}},
        {"disabled", disabled, {}},
        {"another event", other_event, {}},
    };
    for (const auto& c : cases) {
        // Several cases reuse the rule id "c", so the reset keeps the rotation, cooldown and post
        // count of one case from reaching the next.
        engine_reset_match(app_);
        configure({c.rule});
        fire();
        EXPECT_EQ(texts(), c.texts) << c.what;
    }
}

}  // namespace
}  // namespace qivo::streaming::engine
