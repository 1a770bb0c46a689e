// The GIF alert engine with the commands bound as in the program: the play
// rules, the payload sent to the overlay window and the OBS pages, manual
// and game-event triggers with their cooldowns, the OBS test and the test
// media, with searches answered by a GIF proxy on 127.0.0.1.
#include "streaming/alerts/giphy_fire.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_fixture.hpp"
#include "gif_proxy_fixture.hpp"
#include "support/settled_requests.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::alerts {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Tests enter the engine at three depths: play calls the player directly, fire_ace goes through
// the game-event triggers, and fire_manual goes through the bound command. Whatever the way in,
// the outcome is read with plays, which also holds the OBS copy against the overlay event.
class GiphyFireTest : public engine::EngineFixture {
protected:
    GiphyFireTest() {
        // GIFs are off in the default settings, so without this the manual and automatic plays of
        // these tests would be refused.
        edit([](config::StreamingConfig& c) { c.giphy.enabled = true; });
    }
    // Installs a changed copy of the effective configuration in the cache. It takes effect for
    // code that reads the configuration afterwards, and later edits build on it.
    template <class Edit>
    void edit(Edit e) {
        auto cfg = engine::engine_effective_config(app_);
        e(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    // The overlay window's plays since the last call, with the OBS pages'
    // copy checked against each.
    std::vector<json> plays() {
        const auto events = payloads(std::string(kGiphyPlayEvent));
        const auto obs = overlay();
        std::vector<json> out;
        for (std::size_t i = seen_events_; i < events.size(); ++i) out.push_back(json::parse(events[i]));
        // The two outputs must have grown by the same number. A mismatch is reported without
        // stopping, so the loop below is bounded by both lists and cannot run past the shorter
        // one.
        EXPECT_EQ(obs.size() - seen_obs_, out.size());
        for (std::size_t i = 0; seen_obs_ + i < obs.size() && i < out.size(); ++i)
            EXPECT_EQ(json::parse(obs[seen_obs_ + i]), (json{{"type", "giphy_play"}, {"payload", out[i]}}));
        // Both marks move together; if one lagged behind, the next call would pair an overlay
        // event with the wrong OBS message.
        seen_events_ = events.size();
        seen_obs_ = obs.size();
        return out;
    }
    // The newest play's event text.
    std::string last_play_text() { return payloads(std::string(kGiphyPlayEvent)).back(); }
    std::size_t seen_events_ = 0;
    std::size_t seen_obs_ = 0;
    // Reads through plays, so it uses up the new plays as well. A test that needs more than the
    // ids has to call plays instead.
    std::vector<std::string> play_ids() {
        std::vector<std::string> out;
        for (const auto& p : plays()) out.push_back(p["commandId"]);
        return out;
    }
    static GiphyMediaItem item(const std::string& id) { return testing::gif_item(id, "https://media/" + id + ".gif"); }
    static GiphyPick collection() {
        GiphyPick pick;
        pick.kind = GiphyPickKind::collection;
        return pick;
    }
    static GiphyManualTrigger manual(std::string id, std::uint32_t cooldown = 0) {
        GiphyManualTrigger t;
        t.id = std::move(id);
        t.enabled = true;
        t.cooldown_seconds = cooldown;
        t.pick = collection();
        return t;
    }
    // Builds an enabled trigger for the ace event, the one fire_ace reports. Tests replace the
    // event to get a trigger that must stay quiet.
    static GiphyCs2Trigger cs2(std::string id, std::vector<config::RuleCondition> conditions = {}) {
        GiphyCs2Trigger t;
        t.id = std::move(id);
        t.enabled = true;
        t.event = config::TriggerEvent::ace;
        t.conditions = std::move(conditions);
        t.pick = collection();
        return t;
    }
    // The settings are read afresh for each firing, so an edit made just before counts. Only the
    // kills of the context are filled in, which is why the conditions under test are about kills.
    void fire_ace(std::int64_t kills = 5) {
        game::EventContext context;
        context.kills = kills;
        fire_giphy_cs2_triggers(app_, config::TriggerEvent::ace, context, engine::engine_effective_config(app_).giphy);
    }
    // Returns the command's answer as text, for instance "ok true" when the trigger fired and "ok
    // false" when it did not.
    std::string fire_manual(const std::string& id) {
        return call("streaming_giphy_fire_manual", json{{"args", {{"id", id}}}}.dump());
    }
    // Skips triggers and cooldowns, so the result depends on the source class, the visual and the
    // current switches alone.
    bool play(GiphySourceClass cls, const GiphyVisual& visual = GiphyVisual{}) {
        return play_giphy_media(app_, {"c", "https://m/x.gif", GiphyMediaType::gif, visual}, {cls, "u", "k", ""});
    }
};

TEST_F(GiphyFireTest, ThePlayRulesOfEachClass) {
    // The three flags say whether a play of each source class gets through. The panic switch stops
    // all three, GIFs being off still lets tests through, and the automation and pause settings
    // hold back automatic plays alone.
    struct Case {
        std::string what;
        void (*setup)(config::StreamingConfig&, engine::StreamingState&);
        bool automatic, manual, test;
    } cases[] = {
        {"all on", [](auto&, auto&) {}, true, true, true},
        {"effects panic", [](auto&, auto& s) { s.effects_panic = true; }, false, false, false},
        {"GIFs off", [](auto& c, auto&) { c.giphy.enabled = false; }, false, false, true},
        {"automation off", [](auto& c, auto&) { c.automation_enabled = false; }, false, true, true},
        {"ranked, paused in ranked",
         [](auto& c, auto& s) {
             c.effects.pause_in_ranked = true;
             s.ranked = true;
         },
         false, true, true},
        {"ranked, not paused", [](auto&, auto& s) { s.ranked = true; }, true, true, true},
        {"tense, paused in tense",
         [](auto& c, auto& s) {
             c.effects.pause_in_tense = true;
             s.tense = true;
         },
         false, true, true},
    };
    for (const auto& c : cases) {
        // State and settings are put back before each row, so a row differs from the open case by
        // its own setup and nothing left over from the row before.
        state_->effects_panic = state_->ranked = state_->tense = false;
        edit([&](config::StreamingConfig& cfg) {
            cfg.giphy.enabled = cfg.automation_enabled = true;
            cfg.effects.pause_in_ranked = cfg.effects.pause_in_tense = false;
            c.setup(cfg, *state_);
        });
        EXPECT_EQ(play(GiphySourceClass::automatic), c.automatic) << c.what;
        EXPECT_EQ(play(GiphySourceClass::manual), c.manual) << c.what;
        EXPECT_EQ(play(GiphySourceClass::test), c.test) << c.what;
        // Adding the flags gives the number of plays expected: with automation off that is 0 + 1 +
        // 1 = 2. This ties the returned answers to events that were really sent.
        EXPECT_EQ(plays().size(), std::size_t(c.automatic + c.manual + c.test)) << c.what;
    }
}

TEST_F(GiphyFireTest, ThePayloadKeepsTheVisualAndClampsOnlyTheDuration) {
    // Zero is sent as it is and not raised to the minimum. Other durations are held between 250
    // and 15000 ms: 1 becomes 250, 251 stays and 20000 becomes 15000.
    struct Case {
        std::uint32_t given, sent;
    } durations[] = {{0, 0}, {1, 250}, {250, 250}, {251, 251}, {20000, 15000}};
    std::uint64_t last_nonce = 0;
    for (const auto& d : durations) {
        GiphyVisual visual;
        visual.duration_ms = d.given;
        visual.size_pct = 420;  // not normalised here
        ASSERT_TRUE(play(GiphySourceClass::test, visual));
        const json p = plays().at(0);
        EXPECT_EQ(p["durationMs"], d.sent);
        EXPECT_EQ(p["sizePct"], 420.0);
        // The number follows a prefix of four characters and must grow by one with each play. The
        // value it starts from is not fixed, so the first round has nothing to compare with, which
        // last_nonce being 0 stands for.
        const std::uint64_t nonce = std::stoull(p["nonce"].get<std::string>().substr(4));
        if (last_nonce) {
            EXPECT_EQ(nonce, last_nonce + 1);
        }
        last_nonce = nonce;
    }
    // The event carries the keys in their declared order.
    ASSERT_TRUE(play(GiphySourceClass::test));
    // The raw event text is needed here, since plays parses into a JSON type that sorts its keys.
    // The ordered type below keeps them as they were sent.
    const auto text = last_play_text();
    Lines keys;
    const auto ordered = nlohmann::ordered_json::parse(text);
    for (const auto& [k, v] : ordered.items()) keys.push_back(k);
    EXPECT_EQ(keys, (Lines{"nonce", "commandId", "mediaUrl", "mediaType", "durationMs", "placement", "sizePct",
                           "opacity", "filters", "sound", "sourceUser", "sourceKind", "sourceCommand"}));
    // The comparison starts at commandId because the nonce in front of it changes from play to
    // play.
    EXPECT_EQ(text.substr(text.find("\"commandId\"")),
              R"("commandId":"c","mediaUrl":"https://m/x.gif","mediaType":"gif","durationMs":5000,)"
              R"("placement":{"anchor":"top-right","order":0,"dx":0,"dy":0,"random":false},"sizePct":100.0,)"
              R"("opacity":100.0,"filters":{"grayscale":false,"blur":0.0,"hueRotate":0.0,"invert":false,"rounded":8.0,)"
              R"("borderGlow":false,"glowBright":1.0,"glowColor":"#16f2b3"},"sound":{"enabled":true,"volume":70.0},)"
              R"("sourceUser":"u","sourceKind":"k","sourceCommand":""})");
}

TEST_F(GiphyFireTest, ManualTriggersFireByExactIdAndCoolDownEvenWhenNothingIsFound) {
    edit([](config::StreamingConfig& c) {
        c.giphy.library = {item("one")};
        auto off = manual("off");
        off.enabled = false;
        auto empty = manual("empty", 5);
        // A group that no item belongs to leaves the pick with nothing to show, while the trigger
        // itself stays valid and enabled.
        empty.pick.group_id = "no-such-group";
        c.giphy.manual_triggers = {off, manual("a", 10), manual("free"), empty};
    });
    EXPECT_EQ(fire_manual("a"), "ok true");
    const auto first = plays();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["sourceUser"], "Manual");
    EXPECT_EQ(first[0]["sourceKind"], "manual");
    EXPECT_EQ(first[0]["mediaUrl"], "https://media/one.gif");
    clock_.advance(9s);
    EXPECT_EQ(fire_manual("a"), "ok false") << "the answer says nothing fired";
    EXPECT_TRUE(plays().empty()) << "still cooling after 9 s";
    clock_.advance(1s);
    fire_manual("a");
    EXPECT_EQ(play_ids(), Lines{"a"}) << "fires again at 10 s";

    fire_manual("free");
    fire_manual("free");
    EXPECT_EQ(play_ids(), (Lines{"free", "free"})) << "no cooldown";

    for (const char* id : {" a", "off", "nope"}) {
        // The minute that passes rules out the 10 s cooldown of "a" as the reason for the refusal.
        // The id " a" fails because ids are not trimmed here.
        clock_.advance(60s);
        EXPECT_EQ(fire_manual(id), "ok false") << id;
    }
    EXPECT_TRUE(plays().empty());

    // True means that the trigger was accepted, not that something played. The clock stands still
    // until the second call, so that one falls inside the 5 s cooldown.
    EXPECT_TRUE(fire_giphy_manual_trigger(app_, "empty"));
    EXPECT_TRUE(plays().empty());
    EXPECT_FALSE(fire_giphy_manual_trigger(app_, "empty")) << "the cooldown started although nothing played";

    // A result of 0 from find means that the answer begins with this text; a missing id is refused
    // while the arguments are read.
    EXPECT_EQ(call("streaming_giphy_fire_manual", R"({"args":{}})").find("invalid args"), 0u);
}

TEST_F(GiphyFireTest, GameEventTriggersCheckConditionsAndKeepTheirOwnCooldowns) {
    using config::CondOp;
    edit([](config::StreamingConfig& c) {
        c.giphy.library = {item("one")};
        auto other_event = cs2("round");
        other_event.event = config::TriggerEvent::round_win;
        auto cooling = cs2("shared");
        cooling.cooldown_seconds = 30;
        // A condition with a blank field or a blank value does not hold its trigger back, so
        // "blank" fires. With 5 kills "four" passes and "six" does not, and "round" waits for
        // another event.
        c.giphy.cs2_triggers = {cs2("blank", {{" ", CondOp::eq, "x"}, {"kills", CondOp::gte, "  "}}),
                                cs2("four", {{"kills", CondOp::gte, "4"}}), cs2("six", {{"kills", CondOp::gte, "6"}}),
                                other_event, cooling};
        c.giphy.manual_triggers = {manual("shared", 30)};
    });
    fire_ace(5);
    EXPECT_EQ(play_ids(), (Lines{"blank", "four", "shared"}));
    // The second firing leaves "shared" cooling, and the first new play is the one from "blank".
    // Reading it here also uses up the others, so the manual check below starts with none pending.
    const json cs2_play = [&] {
        fire_ace(5);  // "shared" cools; the others have no cooldown
        return plays().at(0);
    }();
    EXPECT_EQ(cs2_play["sourceUser"], "CS2");
    EXPECT_EQ(cs2_play["sourceKind"], "cs2");
    // The manual trigger of the same id has its own key.
    fire_manual("shared");
    EXPECT_EQ(play_ids(), Lines{"shared"});
    {
        // The cooldown table is shared state, so the test takes its lock to look inside. The
        // prefixes cs2: and manual: keep two triggers with the same id from blocking each other.
        std::lock_guard lock(state_->giphy_command_cooldowns.mu);
        EXPECT_TRUE(state_->giphy_command_cooldowns.value.contains("cs2:shared"));
        EXPECT_TRUE(state_->giphy_command_cooldowns.value.contains("manual:shared"));
        EXPECT_FALSE(state_->giphy_command_cooldowns.value.contains("shared"));
    }
    edit([](config::StreamingConfig& c) { c.giphy.enabled = false; });
    fire_ace(5);
    EXPECT_TRUE(plays().empty());
}

TEST_F(GiphyFireTest, ACollectionTriggerNeverRepeatsItsLastItemRightAway) {
    edit([](config::StreamingConfig& c) {
        c.giphy.library = {item("x"), item("y")};
        c.giphy.manual_triggers = {manual("m")};
    });
    std::string last;
    // With two items and a draw that would always land on the same one, the URLs have to
    // alternate. The first round has an empty string to compare with and just needs a play.
    for (int i = 0; i < 6; ++i) {
        // Hold the counter still between firings: the draw lands on the same
        // index each time, and only the last-medium memory moves it on.
        giphy_play_counter() = 2;
        fire_manual("m");
        const std::string url = plays().at(0)["mediaUrl"];
        EXPECT_NE(url, last) << i;
        last = url;
    }
}

TEST_F(GiphyFireTest, TheObsTestSearchesOneDogTermOnItsOwnJob) {
    testing::FakeGifProxy proxy;
    proxy.hits(R"([{"id":"d1","url":"https://media/dog.gif"}])");
    // The command answers before its search is done. The requests must be settled first, or the
    // proxy's targets and the play could be read too early.
    EXPECT_EQ(call("obs_send_test"), "ok null");
    EXPECT_TRUE(testing::settle_requests(app_));  // the search answered and its play sent
    const auto targets = proxy.targets();
    ASSERT_EQ(targets.size(), 1u);
    const std::string& t = targets[0];
    EXPECT_TRUE(t.ends_with("&rating=pg&limit=25&type=gif")) << t;
    const Lines terms = {"dog", "puppy", "happy%20dog", "corgi", "golden%20retriever"};
    // Cuts out the value between "q=" and the first ampersand. This relies on q being the first
    // parameter: in /giphy/search?q=corgi&rating=pg the positions are 14 and 21, which gives 5
    // characters from position 16.
    const std::string q = t.substr(t.find("q=") + 2, t.find('&') - t.find("q=") - 2);
    EXPECT_NE(std::find(terms.begin(), terms.end(), q), terms.end()) << q;

    const auto p = plays().at(0);
    EXPECT_EQ(p["commandId"], "obs-test");
    EXPECT_EQ(p["sourceUser"], "Qivo");
    EXPECT_EQ(p["sourceKind"], "test");
    EXPECT_EQ(p["mediaUrl"], "https://media/dog.gif");
    EXPECT_EQ(p["sizePct"], 60.0);
    EXPECT_EQ(p["filters"]["borderGlow"], true);
    EXPECT_EQ(p["filters"]["glowColor"], "#22d3ee");
    EXPECT_EQ(p["filters"]["rounded"], 12.0);
    EXPECT_EQ(p["sound"], (json{{"enabled", false}, {"volume", 50.0}}));
    EXPECT_EQ(p["durationMs"], 4000);
    // The OBS test keeps the default placement, unlike the library preview, which is shown above
    // the crosshair.
    EXPECT_EQ(p["placement"], json::parse(write_json_text(GiphyPlacement{})));
}

TEST_F(GiphyFireTest, TestMediaPlaysTheTrimmedUrlInTheTestLook) {
    edit([](config::StreamingConfig& c) { c.giphy.enabled = false; });  // tests play all the same
    // Without a visual in the arguments, the preview uses a look of its own. The blanks around the
    // URL are removed before it is played.
    EXPECT_EQ(call("streaming_giphy_test_media", R"({"args":{"url":" u "}})"), "ok null");
    auto p = plays().at(0);
    EXPECT_EQ(p["mediaUrl"], "u");
    EXPECT_EQ(p["mediaType"], "gif");
    EXPECT_EQ(p["commandId"], "library_preview");
    EXPECT_EQ(p["sourceUser"], "You");
    EXPECT_EQ(p["placement"]["anchor"], "above-crosshair");
    EXPECT_EQ(call("streaming_giphy_test_media",
                   R"({"args":{"url":"v.webm","mediaType":"clip","visual":{"sizePct":300,"durationMs":1}}})"),
              "ok null");
    // A size of 300 goes through unchanged, but the duration of 1 ms still becomes 250, because
    // that limit is applied when the play is sent.
    p = plays().at(0);
    EXPECT_EQ(p["mediaType"], "clip");
    EXPECT_EQ(p["sizePct"], 300.0) << "the given visual is not normalised";
    EXPECT_EQ(p["durationMs"], 250);
    // A URL of blanks is empty once trimmed. The command then answers no_result and sends nothing.
    EXPECT_EQ(call("streaming_giphy_test_media", R"({"args":{"url":"   "}})"), "no_result");
    EXPECT_TRUE(plays().empty());
}

// The front end's GIF command tests, bound as in the program: what they
// play, and the texts of their failures.
TEST_F(GiphyFireTest, TheGifCommandTestsPlayAsTestsAndWordTheirFailures) {
    testing::FakeGifProxy proxy;
    GiphyCommand dance;
    dance.id = "dance";
    dance.pick.kind = GiphyPickKind::search;
    edit([&](config::StreamingConfig& c) {
        c.giphy.enabled = false;  // tests play all the same
        c.giphy.library = {item("a")};
        c.giphy.commands = {dance};
    });
    // The arguments are given by position here: the pick first, then the visual, whose empty
    // object stands for the defaults.
    const std::string pick_args = R"({"args":[{"kind":"collection"},{}]})";
    EXPECT_EQ(call("streaming_giphy_test_pick", pick_args), "ok null");
    auto p = plays().at(0);
    EXPECT_EQ(p["commandId"], "trigger_test");
    EXPECT_EQ(p["sourceUser"], "You");
    EXPECT_EQ(p["sourceKind"], "test");
    EXPECT_EQ(p["sourceCommand"], "");
    EXPECT_EQ(p["mediaUrl"], "https://media/a.gif");

    proxy.hits(R"([{"id":"d1","url":"https://media/dog.gif"}])");
    EXPECT_EQ(call("streaming_giphy_test_fire", R"({"args":{"commandId":"dance","term":" dog "}})"), "ok null");
    p = plays().at(0);
    EXPECT_EQ(p["commandId"], "dance");
    EXPECT_EQ(p["mediaUrl"], "https://media/dog.gif");
    // The preview returns the proxy's hits themselves and plays nothing; a play from it would show
    // up in the empty check further down.
    auto preview = call("streaming_giphy_search_preview", R"({"args":["dance","dog"]})");
    ASSERT_TRUE(preview.starts_with("ok ")) << preview;
    EXPECT_EQ(json::parse(preview.substr(3)), json::parse(R"([{"id":"d1","url":"https://media/dog.gif"}])"));

    struct Case {
        const char* name;
        const char* args;
        std::string answer;
    };
    // Ids are matched with their case, so "Dance" is not found. A search without a term gives
    // no_result. The preview words an unknown command in its own way, and the item id "a b" with
    // its space answers giphy_failed.
    const Case lookups[] = {
        {"streaming_giphy_test_fire", R"({"args":{"commandId":"Dance"}})", "not_found"},
        {"streaming_giphy_test_fire", R"({"args":{"commandId":"dance"}})", "no_result"},
        {"streaming_giphy_test_pick", R"({"args":[{"kind":"search"},{}]})", "no_result"},
        {"streaming_giphy_search_preview", R"({"args":["nope","dog"]})", "command not found"},
        {"streaming_giphy_resolve_item", R"({"args":["a b"]})", "giphy_failed"},
    };
    for (const auto& c : lookups) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;

    // Status 429 keeps a text of its own, so that a caller can tell a rate limit from a failure,
    // while 500 gives the general one. Both proxy routes are replaced each time, because the item
    // lookup uses another path than the searches.
    for (const auto& [status, text] : {std::pair{429, "rate_limited"}, std::pair{500, "giphy_failed"}}) {
        proxy.service().on("GET", "/giphy/search", testing::reply(status, "{}"));
        proxy.service().on("GET", "/giphy/byid", testing::reply(status, "{}"));
        EXPECT_EQ(call("streaming_giphy_test_fire", R"({"args":["dance","dog"]})"), text);
        EXPECT_EQ(call("streaming_giphy_test_pick", R"({"args":[{"kind":"term_pool","terms":["dog"]},{}]})"), text);
        EXPECT_EQ(call("streaming_giphy_search_preview", R"({"args":["dance","dog"]})"), text);
        EXPECT_EQ(call("streaming_giphy_resolve_item", R"({"args":["abc"]})"), text);
    }
    EXPECT_TRUE(plays().empty());

    // The effects panic switch: null, nothing shown.
    state_->effects_panic = true;
    // The answer is the same "ok null" as for the call that played earlier, so the missing play is
    // the one sign that the switch worked.
    EXPECT_EQ(call("streaming_giphy_test_pick", pick_args), "ok null");
    EXPECT_TRUE(plays().empty());
}

}  // namespace
}  // namespace qivo::streaming::alerts
