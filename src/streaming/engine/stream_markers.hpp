#pragma once
// Stream markers at chosen game events and the channel title and category
// around matches (see match_hooks.hpp for the match hooks). The hooks only
// read a configuration copy and the stored account; each Twitch request runs
// as a job on the runtime's blocking pool, so the caller never waits for
// Twitch, and a job the pool refuses is reported, not dropped silently.
#include <optional>
#include <string>
#include <string_view>

#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/streaming_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// The detail reported when the blocking pool refuses a job.
inline constexpr std::string_view kWorkerRefusedText = "couldn't start worker";

// The trigger engine's marker hook: a marker when the marker settings list
// the event and the streamer's token may manage the broadcast.
void create_stream_marker(app::App& app, config::TriggerEvent event, const game::EventContext& context);
// The same with the marker settings of a configuration copy the caller
// already holds (the trigger engine's), so an event takes one copy.
void create_stream_marker(app::App& app, config::TriggerEvent event, const game::EventContext& context,
                          const config::MarkerConfig& markers);

// What the channel upkeep is asked to change.
struct ChannelRequest {
    std::optional<std::string> title;  // rendered
    bool set_category = false;

    bool operator==(const ChannelRequest&) const = default;
};
// At a match start: the title when the title upkeep refreshes at match start,
// the category when asked for (also with the title upkeep off); none when
// automation or both are off.
std::optional<ChannelRequest> channel_request_at_match_start(const config::StreamingConfig& cfg,
                                                             const game::EventContext& context);
// At a match end: the title when the title upkeep refreshes at match end.
std::optional<ChannelRequest> channel_request_at_match_end(const config::StreamingConfig& cfg,
                                                           const game::EventContext& context);

// Starts the channel upkeep job with an optional title and the category
// request; nothing without either, or without the broadcast scope.
void update_channel(app::App& app, std::optional<std::string> title, bool set_category);

}  // namespace qivo::streaming::engine
