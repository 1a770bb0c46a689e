#pragma once
// The Twitch EventSub connection: one attempt opens the WebSocket, waits for
// Twitch's welcome, creates the subscriptions the settings ask for and then
// reads chat lines, subscriptions, gifts and channel-point redemptions until
// the connection ends. The chat supervisor runs one attempt at a time.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "streaming/chat/supervisor.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::chat {

inline constexpr std::string_view kEventSubUnreachable = "Can't reach Twitch chat \u2014 check your connection";
inline constexpr std::string_view kEventSubNoCredentials = "Twitch isn't connected";
inline constexpr std::string_view kEventSubNothingRequested = "no EventSub subscriptions requested";
inline constexpr std::string_view kEventSubRevoked = "Twitch revoked chat access \u2014 reconnect Twitch";
inline constexpr std::chrono::seconds kEventSubWelcomeWait{20};
inline constexpr std::uint64_t kEventSubDefaultKeepaliveSecs = 10;
inline constexpr std::uint64_t kEventSubKeepaliveGraceSecs = 15;
// While connected, how often the settings are looked at for a kind of
// subscription newly wanted (a reward mapped, the effects switch on).
inline constexpr std::chrono::seconds kEventSubWantsCheckEvery{1};

// How one attempt ended: `NotWanted` is the connection's "stopped" (nothing
// is wanted any more), `Closed` an end without a text, `Failed` an end with
// a text for the user.
using EventSubEnd = AttemptOutcome;

// What the settings ask for and the streamer's grant allows.
struct EventSubWants {
    bool chat = false;
    bool subscriptions = false;
    bool redemptions = false;

    bool any() const { return chat || subscriptions || redemptions; }
};

// The EventSub WebSocket address: the endpoint setting and "/ws".
std::string eventsub_url();

EventSubWants eventsub_wanted(app::App& app);
// The stored streamer account's expiry (Unix seconds); 0 without one.
std::uint64_t twitch_token_fingerprint(app::App& app);

// One blocking attempt; sets `failures` to 0 once connected. `stop` ends
// it as closed.
EventSubEnd run_eventsub_connection(app::App& app, std::uint32_t& failures, std::stop_token stop = {});
// The Twitch chat supervisor: runs attempts until `stop` is requested.
void eventsub_supervisor(app::App& app, std::stop_token stop);

// One message of Twitch's, as the attempt's message loop handles it.
void handle_eventsub_notification(app::App& app, const nlohmann::json& message);

// Credits the viewer of a subscription or gift once per event id, then shows
// and thanks the credit.
void credit_twitch_event(app::App& app, const nlohmann::json& event, std::int64_t amount, std::string_view reason,
                         std::string_view event_id, std::string_view label, std::string_view event_text,
                         const config::StreamingConfig& settings);

// The string `set_id` of each badge, in order.
std::vector<std::string> collect_badge_set_ids(const nlohmann::json& badges);

// `now` plus `secs` seconds, the latest instant when that does not fit.
Clock::Instant saturating_deadline(Clock::Instant now, std::uint64_t secs);
// The amount as the activity feed and the notification carry it: 0 below
// 0, 4294967295 above it.
std::uint32_t shown_amount(std::int64_t amount);

}  // namespace qivo::streaming::chat
