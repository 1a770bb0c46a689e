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
#include "support/record_forms.hpp"

namespace qivo::streaming::config {
namespace {

// The record's text form, or the failure text.
using testing::changed;
using testing::expect_both_forms_read_back;
using testing::record_outcome;

// The clip section's written text when nothing is given. It is held once because the test below
// meets it by two roads: read from an empty form, and written from a default document. Its keys
// stand in the record's own order, with "enabled" first, not in the byte order of the value form
// checked at the end of the file.
constexpr std::string_view kDefaultClipText =
    R"({"enabled":false,"events":["ace","quad_kill","triple_kill"],"maxPerMatch":5,"cooldownSeconds":60,)"
    R"("delaySeconds":5,"postLink":true,"linkTemplate":"🎬 Clip: {clipUrl}"})";

// Both reading forms are covered: an object, where a key can be absent, and an array, where fields
// are read by position and the tail can be absent. The outcome is compared as text, so a default
// that changes its value, its key's spelling or its place fails here.
TEST(FeatureConfigRecords, EmptyFormsGiveTheDefaults) {
    // Sizes are in bytes, not characters. The link text in kDefaultClipText adds up as 4 for the
    // emoji, 1 space, 5 for "Clip:", 1 space and 9 for "{clipUrl}", which is 20.
    EXPECT_EQ(kClipLinkText.size(), 20u);
    // Counted the same way, the title template expected below is 47 bytes: the emoji takes 4 and
    // each of the two middle dots takes 2, so an editor that saves the file in another encoding
    // would break this line.
    EXPECT_EQ(kChannelTitleText.size(), 47u);
    for (const char* form : {"{}", "[]"}) {
        EXPECT_EQ(record_outcome<ClipConfig>(form), kDefaultClipText) << form;
        EXPECT_EQ(record_outcome<KickClipConfig>(form),
                  R"({"enabled":false,"events":["ace","quad_kill","triple_kill"],"maxPerMatch":5,)"
                  R"("cooldownSeconds":60,"delaySeconds":5,"command":"!clip","readLink":true,"botFilter":""})")
            << form;
        EXPECT_EQ(record_outcome<PredictionConfig>(form),
                  R"({"autoEnabled":false,"titleTemplate":"Will {streamer} win on {map}?","outcomeWin":"Yes 🏆",)"
                  R"("outcomeLoss":"No 💀","windowSeconds":180,"autoResolve":true})")
            << form;
        EXPECT_EQ(record_outcome<PollConfig>(form),
                  R"({"autoEnabled":false,"trigger":"match_start","titleTemplate":"How does {streamer} do on {map}?",)"
                  R"("choices":["Stomp","Close win","Loss","Throw"],"durationSeconds":120})")
            << form;
        // One expected text serves both chat posts, so Discord and Telegram must keep the same
        // keys, order and defaults. A field added to one of them alone fails here.
        const std::string post =
            R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"glass","postClips":true,)"
            R"("clipSource":"twitch","postMilestones":false})";
        EXPECT_EQ(record_outcome<DiscordConfig>(form), post) << form;
        EXPECT_EQ(record_outcome<TelegramConfig>(form), post) << form;
    }
    // Written straight from a default-built record, without reading, so this row pins the member
    // initializers themselves.
    EXPECT_EQ(write_json_text(MarkerConfig{}),
              R"({"enabled":false,"events":["ace","match_win","comeback"],"descriptionTemplate":"Big play on {map}"})");
    // A one-element array fills only the first field, titleEnabled; the four after it fall back to
    // their defaults.
    EXPECT_EQ(record_outcome<ChannelConfig>("[true]"),
              R"({"titleEnabled":true,"titleTemplate":"🔴 Premier {rating} · {map} · {sessionForm}",)"
              R"("refreshOnMatchStart":true,"refreshOnMatchEnd":false,"setCategory":false})");
    // The id and the message have no default, so this record has no empty form that reads. The
    // smallest accepted object shows the defaults of the other two fields.
    EXPECT_EQ(record_outcome<ScheduledMessage>(R"({"id":"s","message":"hi"})"),
              R"({"id":"s","message":"hi","intervalMinutes":15,"enabled":false})");

    // A document without the sections holds the same defaults.
    const StreamingConfig doc;
    EXPECT_EQ(write_json_text(doc.clips), kDefaultClipText);
    EXPECT_TRUE(doc.scheduled_messages.empty());
    EXPECT_EQ(doc.discord, DiscordConfig{});
}

// Reading checks types, not sense: a limit of -3 or a poll with no choices gets through, so code
// that uses these records must cope with such values itself.
TEST(FeatureConfigRecords, ReadWhatIsGivenWithoutRepairingIt) {
    // Each row pairs what was read with what is wanted. Keys match by exact case, so "Enabled" is
    // an unknown key, skipped like "note", and enabled stays false. An enum value may be a plain
    // string or an object with the name as its one key and null as the value: {"ace":null} reads
    // as ace.
    const std::vector<std::pair<std::string, std::string>> rows = {
        // An empty event list stays empty; repeats stay; negatives stay.
        {record_outcome<ClipConfig>(R"({"events":[],"maxPerMatch":-3,"Enabled":true,"note":{"x":null}})"),
         R"({"enabled":false,"events":[],"maxPerMatch":-3,"cooldownSeconds":60,"delaySeconds":5,"postLink":true,)"
         R"("linkTemplate":"🎬 Clip: {clipUrl}"})"},
        {record_outcome<MarkerConfig>(R"([true,["ace","ace"],""])"),
         R"({"enabled":true,"events":["ace","ace"],"descriptionTemplate":""})"},
        {record_outcome<PollConfig>(R"({"choices":[],"trigger":{"ace":null}})"),
         R"({"autoEnabled":false,"trigger":"ace","titleTemplate":"How does {streamer} do on {map}?",)"
         R"("choices":[],"durationSeconds":120})"},
        {record_outcome<DiscordConfig>(R"({"bannerVariant":"","clipSource":"both"})"),
         R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"","postClips":true,"clipSource":"both",)"
         R"("postMilestones":false})"},
        {record_outcome<TelegramConfig>(R"({"clipSource":{"kick":null}})"),
         R"({"postMatchResults":true,"attachBanner":true,"bannerVariant":"glass","postClips":true,)"
         R"("clipSource":"kick","postMilestones":false})"},
        {record_outcome<ScheduledMessage>(R"(["a","b"])"), R"({"id":"a","message":"b","intervalMinutes":15,"enabled":false})"},
    };
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

// The texts are compared whole, so a change of wording, of quoting or of the order of the listed
// variants is a failure.
TEST(FeatureConfigRecords, AValueThatDoesNotReadFailsWithItsText) {
    // Arrays may be short but not long: KickClipConfig has 8 fields, so 9 elements fail, and
    // ClipConfig has 7, so 8 fail. A required field is reported by length in an array and by name
    // in an object. Null is not the same as absent and fails. A whole number written as 2.0 is
    // still a float, and 9223372036854775808 is one past the largest signed 64-bit integer.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {record_outcome<KickClipConfig>(R"([false,[],1,2,3,"!c",true,"",9])"),
         "invalid length 9, expected fewer elements in array"},
        {record_outcome<ClipConfig>(R"([true,[],1,2,3,true,"",0])"), "invalid length 8, expected fewer elements in array"},
        {record_outcome<PredictionConfig>(R"([false,"","","",1,true,0])"),
         "invalid length 7, expected fewer elements in array"},
        {record_outcome<ScheduledMessage>("[]"), "invalid length 0, expected struct ScheduledMessage with 4 elements"},
        {record_outcome<ScheduledMessage>(R"(["x"])"), "invalid length 1, expected struct ScheduledMessage with 4 elements"},
        {record_outcome<ScheduledMessage>(R"({"id":"x"})"), "missing field `message`"},
        {record_outcome<ScheduledMessage>(R"({"message":"x"})"), "missing field `id`"},
        {record_outcome<ClipConfig>(R"({"maxPerMatch":2.0})"), "invalid type: floating point `2.0`, expected i64"},
        {record_outcome<ClipConfig>(R"({"maxPerMatch":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {record_outcome<ClipConfig>(R"({"enabled":null})"), "invalid type: null, expected a boolean"},
        {record_outcome<ClipConfig>(R"({"events":["ace","Ace"]})"), "unknown variant `Ace`, expected one of `triple_kill`, "
         "`quad_kill`, `ace`, `match_start`, `match_win`, `match_loss`, `round_win`, `round_loss`, `mvp`, `death`, "
         "`bomb_planted`, `bomb_defused`, `comeback`, `match_point`, `overtime`, `pistol_win`, `pistol_loss`, "
         "`flawless`, `rank_up`, `rank_down`, `win_streak`, `loss_streak`, `personal_best`"},
        {record_outcome<PollConfig>(R"({"trigger":null})"), "invalid type: null, expected string or map"},
        {record_outcome<DiscordConfig>(R"({"clipSource":"Kick"})"),
         "unknown variant `Kick`, expected one of `twitch`, `kick`, `both`"},
        {record_outcome<ChannelConfig>("null"), "invalid type: null, expected struct ChannelConfig"},
        {record_outcome<TelegramConfig>("5"), "invalid type: integer `5`, expected struct TelegramConfig"},
        {record_outcome<DiscordConfig>(R"("x")"), R"(invalid type: string "x", expected struct DiscordConfig)"},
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
        // The loop must stop here on a success, because the next line reads the error, which
        // exists only on failure.
        ASSERT_FALSE(r) << text;
        // The text is the one the section gives when read alone; no path to the section or the
        // list index is added.
        EXPECT_EQ(r.error(), want) << text;
    }
}

// Values are chosen away from the defaults where it matters: a field lost in writing would come
// back as its default and the records would differ.
TEST(FeatureConfigRecords, BothWrittenFormsReadBackEqual) {
    expect_both_forms_read_back(changed<ClipConfig>([](ClipConfig& c) {
        c.enabled = true;
        c.events = {TriggerEvent::personal_best, TriggerEvent::ace};
        // The smallest signed 64-bit value is written as a subtraction because C++ reads the minus
        // sign apart from the number, and 9223372036854775808 alone does not fit the type.
        c.max_per_match = -9223372036854775807 - 1;
        c.cooldown_seconds = 0;
        c.delay_seconds = 9223372036854775807;
        c.post_link = false;
        // Quotes, a backslash and a non-ASCII letter need correct escaping on the way out and
        // decoding on the way in.
        c.link_template = "\"q\" \\ é";
    }));
    expect_both_forms_read_back(changed<KickClipConfig>([](KickClipConfig& c) {
        c.enabled = true;
        // An empty list has to be written out; if it were left out as "nothing", reading would
        // bring back the three default events.
        c.events = {};
        c.command = "";
        c.bot_filter = "bot";
    }));
    expect_both_forms_read_back(changed<PredictionConfig>([](PredictionConfig& c) {
        c.auto_enabled = true;
        c.outcome_win = "";
        c.window_seconds = -1;
    }));
    expect_both_forms_read_back(changed<PollConfig>([](PollConfig& c) {
        c.trigger = TriggerEvent::overtime;
        // Repeats and an empty choice must survive, in order.
        c.choices = {"a", "a", ""};
    }));
    // Required means present, not filled: an empty id reads back.
    expect_both_forms_read_back(ScheduledMessage{.id = "", .message = "m", .interval_minutes = -5, .enabled = true});
    expect_both_forms_read_back(MarkerConfig{.enabled = true,
                                             .events = {TriggerEvent::death},
                                             .description_template = "{map}"});
    expect_both_forms_read_back(ChannelConfig{.title_enabled = true,
                                              .title_template = "",
                                              .refresh_on_match_start = false,
                                              .refresh_on_match_end = true,
                                              .set_category = true});
    expect_both_forms_read_back(changed<DiscordConfig>([](DiscordConfig& c) {
        c.attach_banner = false;
        c.clip_source = ClipLinkSource::both;
    }));
    expect_both_forms_read_back(changed<TelegramConfig>([](TelegramConfig& c) {
        c.post_clips = false;
        c.clip_source = ClipLinkSource::kick;
    }));

    // The value form holds every key in byte order.
    const json value = to_json_value(ChannelConfig{});
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    // "refreshOnMatchEnd" comes before "refreshOnMatchStart" because E sorts before S, while the
    // text form begins with titleEnabled.
    EXPECT_EQ(keys, (std::vector<std::string>{"refreshOnMatchEnd", "refreshOnMatchStart", "setCategory",
                                              "titleEnabled", "titleTemplate"}));
}

}  // namespace
}  // namespace qivo::streaming::config
