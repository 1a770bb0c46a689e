#pragma once
// The Twitch chat connection's status for the front end. Until the sign-in
// commands own the full status handling, this is the narrow form the chat
// connection supervisor needs.
#include <optional>
#include <string>
#include <string_view>

namespace qivo::app {
class App;
}

namespace qivo::streaming::commands {

inline constexpr std::string_view kBotStatusEvent = "streaming:bot_status";

// Swaps the Twitch chat connected flag of the streaming state to
// `connected`; emits "streaming:bot_status" {"platform": "twitch",
// "connected", "error": text or null} when the flag changed or an error is
// given, and nothing otherwise.
void report_twitch_bot_status(app::App& app, bool connected, std::optional<std::string> error);

}  // namespace qivo::streaming::commands
