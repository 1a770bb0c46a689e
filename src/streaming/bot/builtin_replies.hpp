#pragma once
// The reply of a configured chat command: its template filled with the
// chatter's name and wallet, the live game, and, for the built-in commands
// (rank, peak, stats, session, lastmatch, uptime, crosshair, help,
// tickethelp, wallet, clip), values from the stats database, the Twitch
// stream, the stored crosshair and the command list.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "streaming/engine/chat_message.hpp"
#include "streaming/config/chat_commands.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::betting {
struct TicketsConfig;
}
namespace qivo::streaming::engine {
struct EffectSpec;
}

namespace qivo::streaming::bot {

inline constexpr std::string_view kNoCrosshairText = "not set \u2014 pick a crosshair in Qivo";

// Gives `done` the reply for the message (may be blank: no reply): on the
// calling thread, except for the uptime, which is given on the app's
// runtime once Twitch answers (a slow answer delays only this reply).
void render_builtin_reply(app::App& app, const std::vector<config::ChatCommand>& commands,
                          const config::ChatCommand& command, const IncomingChatMessage& message,
                          std::function<void(std::string)> done);

// "!name" of each enabled command open to `level`, joined by spaces.
std::string command_list_for_level(const std::vector<config::ChatCommand>& commands, std::uint8_t level);
// The enabled commands open to `level` that fire an effect of `specs`:
// "!name (price currency)" when priced and tickets are on, else "!name",
// joined by " · ".
std::string effect_commands_for_level(const std::vector<config::ChatCommand>& commands,
                                      const std::vector<engine::EffectSpec>& specs,
                                      const betting::TicketsConfig& tickets, std::uint8_t level);
// "+25", "-18", "±0".
std::string format_signed_delta(std::int64_t delta);
// "42m" under an hour, else "2h 05m"; below 1 s counts as 0.
std::string format_uptime(std::int64_t elapsed_secs);

}  // namespace qivo::streaming::bot
