// The feature sections of the streaming configuration: clips, Kick clips,
// predictions, polls, scheduled messages, markers, the stream title and the
// Discord and Telegram posts. Their values when absent in both reading
// forms, their exact failure texts, and both written forms read back.
#include "streaming/config/feature_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "streaming/config/streaming_config.hpp"

namespace qivo::streaming::config {
namespace {

// The record's text form, or the failure text.
template <class T>
std::string outcome(std::string_view text) {
    auto r = read_json<T>(JsonView(json::parse(text)));
    return r ? write_json_text(*r) : r.error();
}

constexpr std::string_view kDefaultClipText =
    R"({"enabled":false,"events":["ace","quad_kill","triple_kill"],"maxPerMatch":5,"cooldownSeconds":60,)"
    R"("delaySeconds":5,"postLink":true,"linkTemplate":"🎬 Clip: {clipUrl}"})";

TEST(FeatureConfigRecords, EmptyFormsGiveTheDefaults) {
    EXPECT_EQ(kClipLinkText.size(), 20u);
    EXPECT_EQ(kChannelTitleText.size(), 47u);
    for (const char* form : {"{}", "[]"}) {
        EXPECT_EQ(outcome<ClipConfig>(form), kDefaultClipText) << form;
        EXPECT_EQ(outcome<KickClipConfig>(form),
                  R"({"enabled":false,"events":["ace","quad_kill","triple_kill"],"maxPerMatch":5,)"
                  R"("cooldownSeconds":60,"delaySeconds":5,"command":"!clip","readLink":true,"botFilter":""})")
            << form;
        EXPECT_EQ(outcome<PredictionConfig>(form),
                  R"({"autoEnabled":false,"titleTemplate":"Will {streamer} win on {map}?","outcomeWin":"Yes 🏆",)"
                  R"("outcomeLoss":"No 💀","windowSeconds":180,"autoResolve":true})")
            << form;
        EXPECT_EQ(outcome<PollConfig>(form),
                  R"({"autoEnabled":false,"trigger":"match_start","titleTemplate":"How does {streamer} do on {map}?",)"
                  R"("choices":["Stomp","Close win","Loss","Throw"],"durationSeconds":120})")
            << form;
        const std::string post =
            R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"glass","postClips":true,)"
            R"("clipSource":"twitch","postMilestones":false})";
        EXPECT_EQ(outcome<DiscordConfig>(form), post) << form;
        EXPECT_EQ(outcome<TelegramConfig>(form), post) << form;
    }
    EXPECT_EQ(write_json_text(MarkerConfig{}),
              R"({"enabled":false,"events":["ace","match_win","comeback"],"descriptionTemplate":"Big play on {map}"})");
    EXPECT_EQ(outcome<ChannelConfig>("[true]"),
              R"({"titleEnabled":true,"titleTemplate":"🔴 Premier {rating} · {map} · {sessionForm}",)"
              R"("refreshOnMatchStart":true,"refreshOnMatchEnd":false,"setCategory":false})");
    EXPECT_EQ(outcome<ScheduledMessage>(R"({"id":"s","message":"hi"})"),
              R"({"id":"s","message":"hi","intervalMinutes":15,"enabled":false})");

    // A document without the sections holds the same defaults.
    const StreamingConfig doc;
    EXPECT_EQ(write_json_text(doc.clips), kDefaultClipText);
    EXPECT_TRUE(doc.scheduled_messages.empty());
    EXPECT_EQ(doc.discord, DiscordConfig{});
}

TEST(FeatureConfigRecords, ReadWhatIsGivenWithoutRepairingIt) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        // An empty event list stays empty; repeats stay; negatives stay.
        {outcome<ClipConfig>(R"({"events":[],"maxPerMatch":-3,"Enabled":true,"note":{"x":null}})"),
         R"({"enabled":false,"events":[],"maxPerMatch":-3,"cooldownSeconds":60,"delaySeconds":5,"postLink":true,)"
         R"("linkTemplate":"🎬 Clip: {clipUrl}"})"},
        {outcome<MarkerConfig>(R"([true,["ace","ace"],""])"),
         R"({"enabled":true,"events":["ace","ace"],"descriptionTemplate":""})"},
        {outcome<PollConfig>(R"({"choices":[],"trigger":{"ace":null}})"),
         R"({"autoEnabled":false,"trigger":"ace","titleTemplate":"How does {streamer} do on {map}?",)"
         R"("choices":[],"durationSeconds":120})"},
        {outcome<DiscordConfig>(R"({"bannerVariant":"","clipSource":"both"})"),
         R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"","postClips":true,"clipSource":"both",)"
         R"("postMilestones":false})"},
        {outcome<TelegramConfig>(R"({"clipSource":{"kick":null}})"),
         R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"glass","postClips":true,)"
         R"("clipSource":"kick","postMilestones":false})"},
        {outcome<ScheduledMessage>(R"(["a","b"])"), R"({"id":"a","message":"b","intervalMinutes":15,"enabled":false})"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

TEST(FeatureConfigRecords, AValueThatDoesNotReadFailsWithItsText) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {outcome<KickClipConfig>(R"([false,[],1,2,3,"!c",true,"",9])"),
         "invalid length 9, expected fewer elements in array"},
        {outcome<ClipConfig>(R"([true,[],1,2,3,true,"",0])"), "invalid length 8, expected fewer elements in array"},
        {outcome<PredictionConfig>(R"([false,"","","",1,true,0])"),
         "invalid length 7, expected fewer elements in array"},
        {outcome<ScheduledMessage>("[]"), "invalid length 0, expected struct ScheduledMessage with 4 elements"},
        {outcome<ScheduledMessage>(R"(["x"])"), "invalid length 1, expected struct ScheduledMessage with 4 elements"},
        {outcome<ScheduledMessage>(R"({"id":"x"})"), "missing field `message`"},
        {outcome<ScheduledMessage>(R"({"message":"x"})"), "missing field `id`"},
        {outcome<ClipConfig>(R"({"maxPerMatch":2.0})"), "invalid type: floating point `2.0`, expected i64"},
        {outcome<ClipConfig>(R"({"maxPerMatch":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {outcome<ClipConfig>(R"({"enabled":null})"), "invalid type: null, expected a boolean"},
        {outcome<ClipConfig>(R"({"events":["ace","Ace"]})"), "unknown variant `Ace`, expected one of `triple_kill`, "
         "`quad_kill`, `ace`, `match_start`, `match_win`, `match_loss`, `round_win`, `round_loss`, `mvp`, `death`, "
         "`bomb_planted`, `bomb_defused`, `comeback`, `match_point`, `overtime`, `pistol_win`, `pistol_loss`, "
         "`flawless`, `rank_up`, `rank_down`, `win_streak`, `loss_streak`, `personal_best`"},
        {outcome<PollConfig>(R"({"trigger":null})"), "invalid type: null, expected string or map"},
        {outcome<DiscordConfig>(R"({"clipSource":"Kick"})"),
         "unknown variant `Kick`, expected one of `twitch`, `kick`, `both`"},
        {outcome<ChannelConfig>("null"), "invalid type: null, expected struct ChannelConfig"},
        {outcome<TelegramConfig>("5"), "invalid type: integer `5`, expected struct TelegramConfig"},
        {outcome<DiscordConfig>(R"("x")"), R"(invalid type: string "x", expected struct DiscordConfig)"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);

    // Inside the document the first bad value fails the whole of it.
    for (const auto& [text, want] :
         std::vector<std::pair<std::string, std::string>>{
             {R"({"scheduledMessages":[{"id":"a","message":"m"},["b"]]})",
              "invalid length 1, expected struct ScheduledMessage with 4 elements"},
             {R"({"telegram":5})", "invalid type: integer `5`, expected struct TelegramConfig"},
             {R"({"channel":{"setCategory":1}})", "invalid type: integer `1`, expected a boolean"},
         }) {
        auto r = streaming_config_from_json_value(json::parse(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), want) << text;
    }
}

template <class T>
void expect_both_forms_read_back(const T& value) {
    auto from_value = read_json<T>(JsonView(to_json_value(value)));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, value);
    auto from_text = read_json_text<T>(write_json_text(value));
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, value);
}

TEST(FeatureConfigRecords, BothWrittenFormsReadBackEqual) {
    expect_both_forms_read_back(ClipConfig{.enabled = true,
                                           .events = {TriggerEvent::personal_best, TriggerEvent::ace},
                                           .max_per_match = -9223372036854775807 - 1,
                                           .cooldown_seconds = 0,
                                           .delay_seconds = 9223372036854775807,
                                           .post_link = false,
                                           .link_template = "\"q\" \\ é"});
    expect_both_forms_read_back(KickClipConfig{.enabled = true, .events = {}, .command = "", .bot_filter = "bot"});
    expect_both_forms_read_back(PredictionConfig{.auto_enabled = true, .outcome_win = "", .window_seconds = -1});
    expect_both_forms_read_back(PollConfig{.trigger = TriggerEvent::overtime, .choices = {"a", "a", ""}});
    expect_both_forms_read_back(ScheduledMessage{.id = "", .message = "m", .interval_minutes = -5, .enabled = true});
    expect_both_forms_read_back(MarkerConfig{.enabled = true, .events = {TriggerEvent::death}});
    expect_both_forms_read_back(ChannelConfig{.title_enabled = true, .refresh_on_match_start = false,
                                              .refresh_on_match_end = true, .set_category = true});
    expect_both_forms_read_back(DiscordConfig{.attach_banner = false, .clip_source = ClipLinkSource::both});
    expect_both_forms_read_back(TelegramConfig{.post_clips = false, .clip_source = ClipLinkSource::kick});

    // The value form holds every key in byte order.
    const json value = to_json_value(ChannelConfig{});
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"refreshOnMatchEnd", "refreshOnMatchStart", "setCategory",
                                              "titleEnabled", "titleTemplate"}));
}

}  // namespace
}  // namespace qivo::streaming::config
