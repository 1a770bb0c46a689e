#pragma once
// What the hub session and the viewer-hub service say to each other: every
// message is one text frame holding {"payload": …, "type": …} (keys in byte
// order, as every object the program writes here), besides the keep-alive
// text "ping". The session opens with a snapshot, relays a fixed set of
// overlay broadcasts (match states coalesced to the newest), tells the hub
// when no match is live, refreshes the page configuration and the roster
// when their texts change, and answers the hub's wallet requests; the hub's
// viewer commands, statistics and reaction energy reach the rest of the
// program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/function_ref.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

// The wallet reply's history length.
inline constexpr std::int64_t kHubWalletHistory = 25;
// The keep-alive text.
inline constexpr std::string_view kHubPingText = "ping";

// What one session remembers of what it sent.
struct HubMessageState {
    // The newest "match_state" message not sent yet.
    std::optional<std::string> pending_match_state;
    // The payload texts of the last "config" and "roster" sent.
    std::string last_config_text;
    std::string last_roster_text;
    // The hub was told that no match is live.
    bool idle = true;
};

// Sends one text frame; false when the send failed (the session then ends).
using HubSend = FunctionRef<bool(std::string_view)>;

// {"payload": payload, "type": type} as compact text.
std::string hub_message_text(std::string_view type, const nlohmann::json& payload);

// The session's first message: "snapshot" with activity, betting, config,
// leaderboard, match, roster, and the last recap when there is one.
std::string build_hub_snapshot(app::App& app);

// Relays one overlay broadcast text: sends its hub message at once, or for
// a game state replaces the pending match state. False when a send failed.
bool relay_hub_broadcast(app::App& app, std::string_view broadcast, HubMessageState& state, HubSend send);

// Handles one text the hub sent; the reply to send, if any.
std::optional<std::string> handle_hub_incoming(app::App& app, std::string_view text);

// A null "match_state", then an empty "roster". False when a send failed.
bool send_hub_idle_pair(HubSend send);

// Sends "config", then "roster", each only when its text differs from the
// last one sent. False when a send failed.
bool refresh_hub_page(app::App& app, HubMessageState& state, HubSend send);

// {balance, currencyName, history (newest first, at most 25), viewer} for a
// viewer key "platform:user"; balance 0 and no history for any other text.
nlohmann::json build_wallet_response(app::App& app, std::string_view viewer);

// ("highlight", {"kind": "ace", "roundKills": kills}).
std::pair<std::string, nlohmann::json> hub_highlight_payload(std::int64_t kills);

// The end-of-match recap: kept for the hub sessions and broadcast to the
// overlay pages (and through them to the hub) as "hub_recap", when the hub
// recap is switched on.
void publish_hub_recap(app::App& app, nlohmann::json recap);

}  // namespace qivo::streaming::hub
