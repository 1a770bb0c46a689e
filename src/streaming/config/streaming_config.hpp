#pragma once
// The streaming configuration document: every setting of the streaming tool
// set, stored as one JSON value under the settings key "streamingConfig".
//
// Every key has a value when absent, so an empty object, an empty array and
// an object of unknown keys all read as the default document (`StreamingConfig{}`).
// A value that does not read fails the whole document with one text.
// Reading checks form and types only; bounds, names and the one-time priming
// are the document clean-up's.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/config/giphy_config.hpp"
#include "streaming/config/betting_config.hpp"
#include "streaming/config/tickets_config.hpp"
#include "streaming/config/chat_commands.hpp"
#include "streaming/config/feature_config.hpp"
#include "streaming/config/hub_config.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/config/trigger_rule.hpp"
#include "streaming/config/effects_config.hpp"

namespace qivo::streaming::config {

// The settings key the document is stored under.
inline constexpr std::string_view kStreamingConfigKey = "streamingConfig";

struct StreamingConfig {
    std::vector<TriggerRule> rules;
    SenderIdentity sender_mode = SenderIdentity::streamer;
    std::int64_t max_posts_per_match = 10;
    bool automation_enabled = true;
    PlatformOutputs outputs;
    ClipConfig clips;
    KickClipConfig kick_clips;
    PredictionConfig predictions;
    PollConfig polls;
    MarkerConfig markers;
    ChannelConfig channel;
    std::vector<ScheduledMessage> scheduled_messages;
    CommandsConfig commands;
    DiscordConfig discord;
    TelegramConfig telegram;
    engine::EffectsConfig effects;
    betting::TicketsConfig tickets = betting::default_tickets_config();
    alerts::GiphyConfig giphy = alerts::giphy_config_default();
    lens::LensesConfig lenses = lens::default_lenses_config();  // no "lenses": the Favorites folder too
    betting::BettingConfig betting = betting::default_betting_config();
    HubConfig hub;

    bool operator==(const StreamingConfig&) const = default;
};
constexpr auto json_record(const StreamingConfig*) {
    using R = StreamingConfig;
    return qivo::record(
        "StreamingConfig", qivo::field("rules", &R::rules), qivo::field("senderMode", &R::sender_mode),
        qivo::field("maxPostsPerMatch", &R::max_posts_per_match),
        qivo::field("automationEnabled", &R::automation_enabled), qivo::field("outputs", &R::outputs),
        qivo::field("clips", &R::clips), qivo::field("kickClips", &R::kick_clips),
        qivo::field("predictions", &R::predictions), qivo::field("polls", &R::polls),
        qivo::field("markers", &R::markers), qivo::field("channel", &R::channel),
        qivo::field("scheduledMessages", &R::scheduled_messages), qivo::field("commands", &R::commands),
        qivo::field("discord", &R::discord), qivo::field("telegram", &R::telegram),
        qivo::field("effects", &R::effects), qivo::field("tickets", &R::tickets), qivo::field("giphy", &R::giphy),
        qivo::field("lenses", &R::lenses), qivo::field("betting", &R::betting), qivo::field("hub", &R::hub));
}

// Reads a document in object or array form; the first value that does not
// read fails it, and nothing of it is returned.
Result<StreamingConfig> streaming_config_from_json_value(const json& value);

// The value form: an object of all 21 keys (every object's keys in byte
// order), as the settings file stores it.
json streaming_config_to_json_value(const StreamingConfig& config);

// The text form: compact JSON, every record's keys in declaration order, as
// the front end receives it.
std::string serialize_streaming_config(const StreamingConfig& config);

// An independent copy: the two share nothing.
StreamingConfig clone_streaming_config(const StreamingConfig& config);

}  // namespace qivo::streaming::config

// Read and written by code compiled once, in streaming_config.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::config::StreamingConfig>;
