// The streaming configuration document and its rules: reading in object and
// array form with the exact failure texts, the two written forms, the copy,
// and a stored document reloaded from a real settings file.
#include "streaming/config/streaming_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace qivo::streaming::config {
namespace {

constexpr std::string_view kAllEvents =
    "`triple_kill`, `quad_kill`, `ace`, `match_start`, `match_win`, `match_loss`, `round_win`, `round_loss`, "
    "`mvp`, `death`, `bomb_planted`, `bomb_defused`, `comeback`, `match_point`, `overtime`, `pistol_win`, "
    "`pistol_loss`, `flawless`, `rank_up`, `rank_down`, `win_streak`, `loss_streak`, `personal_best`";

Result<StreamingConfig> read_text(std::string_view text) {
    return streaming_config_from_json_value(json::parse(text));
}

// The text form up to the first feature section: the root's own keys.
std::string head(const StreamingConfig& c) {
    const std::string text = serialize_streaming_config(c);
    return text.substr(0, text.find(R"(,"clips":)")) + "}";
}

// "ok <head>" or the failure text.
std::string outcome(std::string_view text) {
    auto r = read_text(text);
    return r ? "ok " + head(*r) : r.error();
}

constexpr std::string_view kR1 =
    R"({"id":"r1","event":"ace","messageTemplate":"GG","messageVariants":[],"platforms":["twitch"],"enabled":true,)"
    R"("cooldownSeconds":0,"conditions":[]})";

std::string rules_head(std::string_view rules) {
    return "ok {\"rules\":" + std::string(rules) +
           R"(,"senderMode":"streamer","maxPostsPerMatch":10,"automationEnabled":true,)"
           R"("outputs":{"twitch":true,"kick":true}})";
}

TEST(StreamingConfigDocument, EmptyFormsAndUnknownKeysReadAsTheDefaultDocument) {
    for (const char* text : {"{}", "[]", R"({"Rules":1})", R"({"theme":{"dark":true}})"}) {
        auto r = read_text(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(*r, StreamingConfig{}) << text;
    }

    const json value = streaming_config_to_json_value(StreamingConfig{});
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"automationEnabled", "betting", "channel", "clips", "commands",
                                              "discord", "effects", "giphy", "hub", "kickClips", "lenses", "markers",
                                              "maxPostsPerMatch", "outputs", "polls", "predictions", "rules",
                                              "scheduledMessages", "senderMode", "telegram", "tickets"}));
    EXPECT_EQ(value["scheduledMessages"], json::array());
    EXPECT_EQ(value["hub"], to_json_value(default_hub_config()));
    EXPECT_EQ(value["commands"]["list"].size(), 13u);
    EXPECT_EQ(value["effects"]["specs"].size(), 13u);

    const std::string text = serialize_streaming_config(StreamingConfig{});
    EXPECT_TRUE(text.starts_with(R"({"rules":[],"senderMode":"streamer","maxPostsPerMatch":10,)"
                                 R"("automationEnabled":true,"outputs":{"twitch":true,"kick":true},"clips":)"))
        << text;
    EXPECT_NE(text.find(R"(,"primed":false},"hub":{"enabled":false,"tagline":"",)"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(R"("recap":{"enabled":true},"lenses":{"enabled":true}}})")) << text;
}

TEST(StreamingConfigDocument, ReadsRootValuesAndRulesInBothForms) {
    const std::string r1(kR1);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"senderMode":"bot"})", R"(ok {"rules":[],"senderMode":"bot",)"},
        {R"({"senderMode":{"bot":null}})", R"(ok {"rules":[],"senderMode":"bot",)"},
        {R"([[],"bot",3])", R"(ok {"rules":[],"senderMode":"bot","maxPostsPerMatch":3,)"},
        {R"({"maxPostsPerMatch":0})", R"(ok {"rules":[],"senderMode":"streamer","maxPostsPerMatch":0,)"},
        {R"({"maxPostsPerMatch":-3})", R"(ok {"rules":[],"senderMode":"streamer","maxPostsPerMatch":-3,)"},
        {R"({"rules":[{"id":"r1","event":"ace","messageTemplate":"GG","platforms":["twitch"],"enabled":true}]})",
         rules_head("[" + r1 + "]")},
        // Array form: an empty variants list, then Kick chosen; six elements complete a rule.
        {R"({"rules":[["r1","ace","GG",[],["kick"],true]]})",
         rules_head(R"([{"id":"r1","event":"ace","messageTemplate":"GG","messageVariants":[],"platforms":["kick"],)"
                    R"("enabled":true,"cooldownSeconds":0,"conditions":[]}])")},
        // An enum as an object of its one name; a platform listed twice stays
        // twice; an unknown key is dropped; a negative cooldown and a
        // condition in array form read; two rules of one id both stay.
        {R"({"rules":[{"id":"r1","event":{"ace":null},"messageTemplate":"","platforms":["twitch","twitch"],)"
         R"("enabled":false,"cooldownSeconds":-1,"note":"x","conditions":[["kills","gte","3"]]},)"
         R"({"id":"r1","event":"mvp","messageTemplate":"b","platforms":[],"enabled":true}]})",
         rules_head(R"([{"id":"r1","event":"ace","messageTemplate":"","messageVariants":[],)"
                    R"("platforms":["twitch","twitch"],"enabled":false,"cooldownSeconds":-1,)"
                    R"("conditions":[{"field":"kills","op":"gte","value":"3"}]},)"
                    R"({"id":"r1","event":"mvp","messageTemplate":"b","messageVariants":[],"platforms":[],)"
                    R"("enabled":true,"cooldownSeconds":0,"conditions":[]}])")},
    };
    for (const auto& [text, want] : rows) {
        const std::string got = outcome(text);
        EXPECT_TRUE(got.starts_with(want)) << text << "\n  got:  " << got << "\n  want: " << want;
    }
    auto outputs = read_text(R"({"outputs":{"kick":false}})");
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->outputs, (PlatformOutputs{.twitch = true, .kick = false}));
    auto outputs_array = read_text(R"({"outputs":[false]})");
    ASSERT_TRUE(outputs_array);
    EXPECT_EQ(outputs_array->outputs, (PlatformOutputs{.twitch = false, .kick = true}));

    // The rule's own text form, as the front end receives it.
    auto rule = read_json<TriggerRule>(JsonView(json::parse(r1)));
    ASSERT_TRUE(rule);
    EXPECT_EQ(write_json_text(*rule), kR1);
}

TEST(StreamingConfigDocument, AnyValueThatDoesNotReadFailsTheWholeDocumentWithItsText) {
    const std::string rule_start = R"({"rules":[{"id":"r1","messageTemplate":"GG","enabled":true,)";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"([[],"streamer",10,true,{},{},{},{},{},{},{},[],{},{},{},{},{},{},{},{},{},0])",
         "invalid length 22, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct StreamingConfig"},
        {"null", "invalid type: null, expected struct StreamingConfig"},
        {R"({"maxPostsPerMatch":10.0})", "invalid type: floating point `10.0`, expected i64"},
        {R"({"maxPostsPerMatch":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"senderMode":"Bot"})", "unknown variant `Bot`, expected `streamer` or `bot`"},
        {R"({"senderMode":{"bot":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"senderMode":{}})", "invalid value: map, expected map with a single key"},
        {R"({"senderMode":{"bot":null,"streamer":null}})", "invalid value: map, expected map with a single key"},
        {R"({"senderMode":1})", "invalid type: integer `1`, expected string or map"},
        {R"({"automationEnabled":null})", "invalid type: null, expected a boolean"},
        {R"({"automationEnabled":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"rules":null})", "invalid type: null, expected a sequence"},
        {R"({"outputs":null})", "invalid type: null, expected struct PlatformOutputs"},
        {R"({"outputs":[true,true,true]})", "invalid length 3, expected fewer elements in array"},
        {R"({"scheduledMessages":null})", "invalid type: null, expected a sequence"},
        {R"({"rules":[["r1","ace","GG"]]})", "invalid length 4, expected struct TriggerRule with 8 elements"},
        {R"({"rules":[["r1","ace","GG",[],[],true,0,[],9]]})", "invalid length 9, expected fewer elements in array"},
        // `event` is visited before `platforms`.
        {rule_start + R"("event":"bogus","platforms":[5]}]})",
         "unknown variant `bogus`, expected one of " + std::string(kAllEvents)},
        {rule_start + R"("event":"Ace","platforms":[]}]})",
         "unknown variant `Ace`, expected one of " + std::string(kAllEvents)},
        {rule_start + R"("event":{"ace":1},"platforms":[]}]})", "invalid type: integer `1`, expected unit"},
        {rule_start + R"("event":"ace","platforms":["Twitch"]}]})",
         "unknown variant `Twitch`, expected `twitch` or `kick`"},
        {rule_start + R"("event":"ace"}]})", "missing field `platforms`"},
        {R"({"rules":[{"event":"ace","messageTemplate":"GG","platforms":[]}]})", "missing field `id`"},
        {R"({"rules":[{"id":"r","event":"ace","messageTemplate":"GG","platforms":[]}]})",
         "missing field `enabled`"},
        {rule_start + R"("event":"ace","platforms":[],"cooldownSeconds":1.5}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {rule_start + R"("event":"ace","platforms":[],"messageVariants":["a",null]}]})",
         "invalid type: null, expected a string"},
        {rule_start + R"("event":"ace","platforms":[],"conditions":[{"field":"k","op":">","value":"3"}]}]})",
         "unknown variant `>`, expected one of `gt`, `gte`, `lt`, `lte`, `eq`, `neq`"},
        {rule_start + R"("event":"ace","platforms":[],"conditions":[{"field":"k","op":"gt","value":3}]}]})",
         "invalid type: integer `3`, expected a string"},
        {rule_start + R"("event":"ace","platforms":[],"conditions":[["k","gt"]]}]})",
         "invalid length 2, expected struct RuleCondition with 3 elements"},
    };
    for (const auto& [text, want] : rows) EXPECT_EQ(outcome(text), want) << text;
}

TEST(StreamingConfigEnums, CommandPermissionReadsItsFiveLowerCaseNamesInRankOrder) {
    auto moderator = read_json<CommandPermission>(JsonView(json("moderator")));
    ASSERT_TRUE(moderator);
    EXPECT_EQ(static_cast<int>(*moderator), 3);
    EXPECT_EQ(write_json_text(CommandPermission::broadcaster), R"("broadcaster")");
    EXPECT_EQ(read_json<CommandPermission>(JsonView(json("Moderator"))).error(),
              "unknown variant `Moderator`, expected one of `everyone`, `subscriber`, `vip`, `moderator`, "
              "`broadcaster`");
    EXPECT_EQ(read_json<PlatformId>(JsonView(json("kick"))), PlatformId::Kick);
    EXPECT_EQ(platform_id_name(PlatformId::Twitch), "twitch");
}

StreamingConfig sample_config() {
    StreamingConfig c;
    c.rules.push_back(TriggerRule{.id = "r1",
                                  .event = TriggerEvent::personal_best,
                                  .message_template = "GG {kills} \"quoted\" é",
                                  .message_variants = {"a", "tab\there"},
                                  .platforms = {PlatformId::Kick, PlatformId::Twitch, PlatformId::Kick},
                                  .enabled = true,
                                  .cooldown_seconds = -9223372036854775807 - 1,
                                  .conditions = {{"kills", CondOp::neq, "3"}, {"map", CondOp::eq, "de_nuke"}}});
    TriggerRule plain;
    plain.id = "r2";
    c.rules.push_back(plain);
    c.sender_mode = SenderIdentity::bot;
    c.max_posts_per_match = 9223372036854775807;
    c.automation_enabled = false;
    c.outputs = {.twitch = false, .kick = true};
    c.clips.enabled = true;
    c.clips.events = {TriggerEvent::triple_kill, TriggerEvent::ace};
    c.kick_clips.bot_filter = "clipbot";
    c.predictions.window_seconds = -1;
    c.polls.choices = {};
    c.markers.events = {TriggerEvent::comeback, TriggerEvent::comeback};
    c.channel.set_category = true;
    c.scheduled_messages = {{.id = "s1", .message = "hi", .interval_minutes = 0, .enabled = true},
                            {.id = "s1", .message = "", .interval_minutes = 15, .enabled = false}};
    c.commands.list = {};
    c.commands.wallet_seeded = true;
    c.discord.clip_source = ClipLinkSource::both;
    c.telegram.banner_variant = "";
    c.effects.specs.resize(2);
    c.effects.specs[1].params["count"] = "7";
    c.hub.enabled = true;
    c.hub.theme.accent_hue = 12.5;
    c.hub.command_web_overrides["clip"] = false;
    c.hub.sections.pop_back();
    return c;
}

TEST(StreamingConfigDocument, BothWrittenFormsAndTheSettingsFileGiveEveryValueBack) {
    const StreamingConfig c = sample_config();
    auto from_value = streaming_config_from_json_value(streaming_config_to_json_value(c));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, c);
    auto from_text = read_text(serialize_streaming_config(c));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, c);

    testing::TempDir tmp;
    const auto path = tmp.path() / "data" / "qivo.json";
    std::filesystem::create_directories(path.parent_path());
    {
        auto store = platform::SettingsStore::load(path);
        store->set(kStreamingConfigKey, streaming_config_to_json_value(c));
        ASSERT_TRUE(store->save());
    }
    auto reopened = platform::SettingsStore::load(path);
    auto stored = reopened->get(kStreamingConfigKey);
    ASSERT_TRUE(stored);
    auto reloaded = streaming_config_from_json_value(*stored);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(*reloaded, c);
}

TEST(StreamingConfigDocument, ACopySharesNothingWithItsSource) {
    const StreamingConfig source = sample_config();
    StreamingConfig copy = clone_streaming_config(source);
    EXPECT_EQ(copy, source);
    copy.rules[0].message_variants[0] = "changed";
    copy.rules[0].conditions[1].value = "de_dust2";
    copy.clips.events.clear();
    copy.scheduled_messages[0].message = "bye";
    copy.commands.list.push_back(default_chat_commands()[0]);
    copy.effects.specs[1].params["count"] = "8";
    copy.hub.command_web_overrides["clip"] = true;
    EXPECT_EQ(source, sample_config());
    EXPECT_NE(copy, source);
}

}  // namespace
}  // namespace qivo::streaming::config
