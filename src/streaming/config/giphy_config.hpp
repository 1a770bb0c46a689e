#pragma once
// The GIF alert settings: the `giphy` section of the streaming configuration
// document. Read and written by the record layer as the GIF records are (see
// giphy_visual.hpp); `normalize_giphy_config` runs each time the document is
// loaded into the effective configuration and each time it is saved.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/giphy_media.hpp"
#include "streaming/config/giphy_triggers.hpp"

namespace qivo::streaming::alerts {

// The announcement text when none is set: "{gif-commands}" becomes the list
// of chat GIF commands.
inline constexpr std::string_view kGiphyAnnounceTemplate = "\U0001F3AC Drop a GIF on stream! {gif-commands}";

// The periodic chat announcement of the GIF commands.
struct GiphyAnnounce {
    bool enabled = true;
    std::uint32_t interval_minutes = 15;
    bool twitch = true;
    bool kick = true;
    std::string message_template = std::string(kGiphyAnnounceTemplate);

    bool operator==(const GiphyAnnounce&) const = default;
};
constexpr auto json_record(const GiphyAnnounce*) {
    using R = GiphyAnnounce;
    return qivo::record("GiphyAnnounce", qivo::field("enabled", &R::enabled),
                        qivo::field("intervalMinutes", &R::interval_minutes), qivo::field("twitch", &R::twitch),
                        qivo::field("kick", &R::kick), qivo::field("messageTemplate", &R::message_template));
}

// The root of the GIF alert settings. A default-constructed record is the
// default configuration.
struct GiphyConfig {
    bool enabled = false;  // master switch
    std::string api_key;   // the user's own key, passed to the search proxy; blank is none
    std::vector<std::string> global_banned_terms;
    std::uint32_t global_cooldown_seconds = 0;       // after anyone's GIF command, for everybody
    std::uint32_t global_user_cooldown_seconds = 0;  // after a viewer's GIF command, for that viewer
    std::vector<GiphyMediaItem> library;
    std::vector<GiphyGroup> groups;
    std::vector<GiphyCommand> commands;
    std::vector<GiphyCs2Trigger> cs2_triggers;
    std::vector<GiphyManualTrigger> manual_triggers;
    GiphyAnnounce announce;

    bool operator==(const GiphyConfig&) const = default;
};
constexpr auto json_record(const GiphyConfig*) {
    using R = GiphyConfig;
    return qivo::record("GiphyConfig", qivo::field("enabled", &R::enabled), qivo::field("apiKey", &R::api_key),
                        qivo::field("globalBannedTerms", &R::global_banned_terms),
                        qivo::field("globalCooldownSeconds", &R::global_cooldown_seconds),
                        qivo::field("globalUserCooldownSeconds", &R::global_user_cooldown_seconds),
                        qivo::field("library", &R::library), qivo::field("groups", &R::groups),
                        qivo::field("commands", &R::commands), qivo::field("cs2Triggers", &R::cs2_triggers),
                        qivo::field("manualTriggers", &R::manual_triggers), qivo::field("announce", &R::announce));
}

// Enabled, every 15 minutes, on Twitch and Kick, with the default text.
GiphyAnnounce giphy_announce_default();

// Disabled, no key, no banned terms, no cooldowns, empty lists and the
// default announcement.
GiphyConfig giphy_config_default();

// Tidies the settings in place: global cooldowns capped at 600; the
// announcement interval brought into 1..1440 (its text untouched); banned
// terms trimmed, blank ones removed; groups and library items with an empty
// or repeated id dropped (items also with an empty url), their texts
// trimmed, and each item's group ids kept only when they name a group, runs
// of one id collapsed; then the commands and triggers by their record rules,
// the rejected ones removed. Cannot fail.
void normalize_giphy_config(GiphyConfig& config);

}  // namespace qivo::streaming::alerts

// Read and written by code compiled once, in giphy_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::alerts::GiphyConfig>;
