#pragma once
// Clips on game events: what the game link calls of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// The clip records the streaming state holds (their content comes with the
// clip worker): a Twitch clip waiting for the worker, the delayed clips of
// both platforms with their round counters, and a Kick clip request waiting
// for the clip bot's link.
struct ClipJob {};
struct ClipSchedule {};
// The Kick clip bot's answer is awaited after the clip command was posted.
struct KickClipWatch {
    std::string bot_filter;              // trimmed, lower-cased; empty: any sender
    std::optional<std::string> trigger;  // the game event that asked for the clip
    Clock::Instant armed_at{};
};

// Adds 1 to the round counter of the clip state.
void bump_clip_round(app::App& app);
// Dispatches the platform's pending delayed clip now, when there is one and
// the filters pass (`generation` when given must match; with
// `multi_kill_only` only a clip scheduled for a multi-kill).
void fire_pending_clip(app::App& app, config::PlatformId platform, std::optional<std::uint64_t> generation,
                       bool multi_kill_only);
// fire_pending_clip for Twitch, then Kick, with no generation filter and
// multi-kill only.
void flush_pending_clips(app::App& app);

// The trigger engine's clip hook: event clips on Twitch and Kick for a
// fired game event.
void trigger_event_clips(app::App& app, config::TriggerEvent event, const game::EventContext& context);
// At a match start: drops the delayed clips still pending.
void reset_match_clips(app::App& app);

// Reports a clip saved on Kick (the front end, the notification, Discord
// and Telegram).
void announce_kick_clip(app::App& app, std::string_view url, std::optional<std::string> trigger);

// A clip now on every platform the clip switches and chat outputs allow.
void clip_now_all_platforms(app::App& app, const game::EventContext& context);
// A clip now on one platform, whenever its account is there.
void clip_now_on_platform(app::App& app, config::PlatformId platform, const game::EventContext& context);

}  // namespace qivo::streaming::alerts
