#pragma once
// What the two Kick relay connections (chat and funding) share: the relay
// addresses on the token proxy's bases, opening the first that answers, and
// the message loop with its idle tick (the wanted check, the "ping"
// keep-alive every 30 s and the subscription refresh every 600 s).
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/clients/ws_connect.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

inline constexpr std::string_view kKickChatRelayPath = "/kick/events/ws?broadcaster_user_id=";
inline constexpr std::string_view kKickFundingRelayPath = "/kick/funding/ws?broadcaster_user_id=";
inline constexpr std::chrono::seconds kKickRelayPingEvery{30};
inline constexpr std::chrono::seconds kKickSubscriptionRefreshEvery{600};

// The relay addresses on each base in order: "https://" becomes "wss://",
// "http://" becomes "ws://", then `path` and the percent-encoded user id.
std::vector<std::string> kick_relay_urls(const std::vector<std::string>& bases, std::string_view path,
                                         std::string_view user_id);

// The first relay address of the token proxy's bases that opens.
std::optional<WsConnection> open_kick_relay(app::App& app, std::string_view path, std::string_view user_id,
                                           std::stop_token stop);

enum class RelayEnd {
    NotWanted,  // a close frame was sent
    Closed,     // close frame, read error or keep-alive send failure
};

struct RelayHandlers {
    std::function<bool(app::App&)> wanted;
    // One text frame other than "pong".
    std::function<void(app::App&, const std::string&)> on_text;
    // The body of a subscription refresh, run on the blocking pool.
    std::function<void(app::App&)> refresh;
};

// Reads the relay until it ends (see the top of this file).
RelayEnd run_kick_relay_loop(app::App& app, WsConnection& connection, const RelayHandlers& handlers);

}  // namespace qivo::streaming::chat
