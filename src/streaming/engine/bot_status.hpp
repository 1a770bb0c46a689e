#pragma once
// The chat bots' connection state for the front end: the one writer of the
// Twitch chat connected flag, and the resync the front end asks for.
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
// given, and nothing otherwise. Called by the Twitch chat connection.
void report_twitch_bot_status(app::App& app, bool connected, std::optional<std::string> error);

// Emits "streaming:bot_status" {"platform", "connected", "error": text or
// null}; a failure to emit is dropped.
void emit_bot_status(app::App& app, std::string_view platform, bool connected, std::optional<std::string> error);

// Emits "streaming:bot_status" for Twitch, then Kick, with the current flags
// and no error, whether or not anything changed.
void streaming_resync_bot_status(app::App& app);

}  // namespace qivo::streaming::commands
