#pragma once
// The feature sections of the streaming configuration: automatic Twitch and
// Kick clips, predictions, polls, scheduled messages, stream markers, the
// stream title, and what is posted to Discord and Telegram.
//
// Every key but a scheduled message's `id` and `message` has a value when
// absent (the member initializers), so a section read from `{}` or `[]`
// equals the record's default. Reading checks form and types only: negative
// numbers, empty lists and empty texts stay as read, and the document's
// clean-up bounds them later.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/record_name.hpp"

namespace qivo::streaming::config {

// Texts of the defaults.
inline constexpr std::string_view kClipLinkText = "\U0001F3AC Clip: {clipUrl}";
inline constexpr std::string_view kKickClipCommand = "!clip";
inline constexpr std::string_view kMarkerDescriptionText = "Big play on {map}";
inline constexpr std::string_view kChannelTitleText = "\U0001F534 Premier {rating} \u00B7 {map} \u00B7 {sessionForm}";
inline constexpr std::string_view kPredictionTitleText = "Will {streamer} win on {map}?";
inline constexpr std::string_view kPredictionWinText = "Yes \U0001F3C6";
inline constexpr std::string_view kPredictionLossText = "No \U0001F480";
inline constexpr std::string_view kPollTitleText = "How does {streamer} do on {map}?";
inline constexpr std::string_view kBannerVariant = "glass";

// Whose clips a post uses.
enum class ClipLinkSource : std::uint8_t { twitch, kick, both };
constexpr auto json_enum_names(ClipLinkSource) { return std::to_array<std::string_view>({"twitch", "kick", "both"}); }

// The game events that make a clip unless the user picks others.
inline std::vector<TriggerEvent> default_clip_events() {
    return {TriggerEvent::ace, TriggerEvent::quad_kill, TriggerEvent::triple_kill};
}

// Automatic Twitch clips on game events (document key `clips`).
struct ClipConfig {
    bool enabled = false;
    std::vector<TriggerEvent> events = default_clip_events();
    std::int64_t max_per_match = 5;
    std::int64_t cooldown_seconds = 60;
    std::int64_t delay_seconds = 5;  // between the event and the clip
    bool post_link = true;
    std::string link_template{kClipLinkText};  // {clipUrl} holds the link

    bool operator==(const ClipConfig&) const = default;
};
constexpr auto json_record(const ClipConfig*) {
    using R = ClipConfig;
    return qivo::record("ClipConfig", qivo::field("enabled", &R::enabled), qivo::field("events", &R::events),
                        qivo::field("maxPerMatch", &R::max_per_match),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("delaySeconds", &R::delay_seconds), qivo::field("postLink", &R::post_link),
                        qivo::field("linkTemplate", &R::link_template));
}

// Kick clips, asked of a clip bot through a chat command (key `kickClips`).
struct KickClipConfig {
    bool enabled = false;
    std::vector<TriggerEvent> events = default_clip_events();
    std::int64_t max_per_match = 5;
    std::int64_t cooldown_seconds = 60;
    std::int64_t delay_seconds = 5;
    std::string command{kKickClipCommand};  // sent to Kick chat
    bool read_link = true;                  // take the link from the bot's answer
    std::string bot_filter;  // non-empty: only a sender whose name contains it is the bot

    bool operator==(const KickClipConfig&) const = default;
};
constexpr auto json_record(const KickClipConfig*) {
    using R = KickClipConfig;
    return qivo::record("KickClipConfig", qivo::field("enabled", &R::enabled), qivo::field("events", &R::events),
                        qivo::field("maxPerMatch", &R::max_per_match),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("delaySeconds", &R::delay_seconds), qivo::field("command", &R::command),
                        qivo::field("readLink", &R::read_link), qivo::field("botFilter", &R::bot_filter));
}

// An automatic Twitch prediction on each match (key `predictions`).
struct PredictionConfig {
    bool auto_enabled = false;
    std::string title_template{kPredictionTitleText};
    std::string outcome_win{kPredictionWinText};
    std::string outcome_loss{kPredictionLossText};
    std::int64_t window_seconds = 180;
    bool auto_resolve = true;  // resolved with the match's result

    bool operator==(const PredictionConfig&) const = default;
};
constexpr auto json_record(const PredictionConfig*) {
    using R = PredictionConfig;
    return qivo::record("PredictionConfig", qivo::field("autoEnabled", &R::auto_enabled),
                        qivo::field("titleTemplate", &R::title_template),
                        qivo::field("outcomeWin", &R::outcome_win), qivo::field("outcomeLoss", &R::outcome_loss),
                        qivo::field("windowSeconds", &R::window_seconds),
                        qivo::field("autoResolve", &R::auto_resolve));
}

// An automatic Twitch poll when a chosen game event happens (key `polls`).
struct PollConfig {
    bool auto_enabled = false;
    TriggerEvent trigger = TriggerEvent::match_start;
    std::string title_template{kPollTitleText};
    std::vector<std::string> choices = {"Stomp", "Close win", "Loss", "Throw"};
    std::int64_t duration_seconds = 120;

    bool operator==(const PollConfig&) const = default;
};
constexpr auto json_record(const PollConfig*) {
    using R = PollConfig;
    return qivo::record("PollConfig", qivo::field("autoEnabled", &R::auto_enabled),
                        qivo::field("trigger", &R::trigger), qivo::field("titleTemplate", &R::title_template),
                        qivo::field("choices", &R::choices), qivo::field("durationSeconds", &R::duration_seconds));
}

// A chat message repeated at a fixed interval (an element of `scheduledMessages`).
struct ScheduledMessage {
    std::string id;
    std::string message;  // a template
    std::int64_t interval_minutes = 15;
    bool enabled = false;

    bool operator==(const ScheduledMessage&) const = default;
};
constexpr auto json_record(const ScheduledMessage*) {
    using R = ScheduledMessage;
    return qivo::record("ScheduledMessage", qivo::required("id", &R::id), qivo::required("message", &R::message),
                        qivo::field("intervalMinutes", &R::interval_minutes), qivo::field("enabled", &R::enabled));
}

// Twitch stream markers on game events (key `markers`).
struct MarkerConfig {
    bool enabled = false;
    std::vector<TriggerEvent> events = {TriggerEvent::ace, TriggerEvent::match_win, TriggerEvent::comeback};
    std::string description_template{kMarkerDescriptionText};

    bool operator==(const MarkerConfig&) const = default;
};
constexpr auto json_record(const MarkerConfig*) {
    using R = MarkerConfig;
    return qivo::record("MarkerConfig", qivo::field("enabled", &R::enabled), qivo::field("events", &R::events),
                        qivo::field("descriptionTemplate", &R::description_template));
}

// Upkeep of the stream title and category around matches (key `channel`).
struct ChannelConfig {
    bool title_enabled = false;
    std::string title_template{kChannelTitleText};
    bool refresh_on_match_start = true;
    bool refresh_on_match_end = false;
    bool set_category = false;  // at match start, also while the title upkeep is off

    bool operator==(const ChannelConfig&) const = default;
};
constexpr auto json_record(const ChannelConfig*) {
    using R = ChannelConfig;
    return qivo::record("ChannelConfig", qivo::field("titleEnabled", &R::title_enabled),
                        qivo::field("titleTemplate", &R::title_template),
                        qivo::field("refreshOnMatchStart", &R::refresh_on_match_start),
                        qivo::field("refreshOnMatchEnd", &R::refresh_on_match_end),
                        qivo::field("setCategory", &R::set_category));
}

// What is posted to one relay after matches. Discord and Telegram share the
// shape; `Name` is the record's own name in failure texts. The connection
// data (webhook, pairing) is kept with the stored accounts, not here.
template <RecordName Name>
struct PostConfig {
    bool post_match_results = true;
    bool attach_banner = true;
    std::string banner_variant{kBannerVariant};
    bool post_clips = true;
    ClipLinkSource clip_source = ClipLinkSource::twitch;
    bool post_milestones = false;

    bool operator==(const PostConfig&) const = default;
};
template <RecordName Name>
constexpr auto json_record(const PostConfig<Name>*) {
    using R = PostConfig<Name>;
    return qivo::record(Name.view(), qivo::field("postMatchResults", &R::post_match_results),
                        qivo::field("attachBanner", &R::attach_banner),
                        qivo::field("bannerVariant", &R::banner_variant), qivo::field("postClips", &R::post_clips),
                        qivo::field("clipSource", &R::clip_source),
                        qivo::field("postMilestones", &R::post_milestones));
}

using DiscordConfig = PostConfig<"DiscordConfig">;
using TelegramConfig = PostConfig<"TelegramConfig">;

}  // namespace qivo::streaming::config

// Read and written by code compiled once, in feature_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::config::ClipConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::KickClipConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::PredictionConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::PollConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::ScheduledMessage>;
extern template struct qivo::RecordCodec<qivo::streaming::config::MarkerConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::ChannelConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::DiscordConfig>;
extern template struct qivo::RecordCodec<qivo::streaming::config::TelegramConfig>;
