#pragma once
// The chat betting commands (!bet, !betmatch, !pool, !mybets).
#include <string_view>

#include "streaming/bot/chat_message.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

// Runs the command when it is one of betting's; false when it is not.
bool handle_bet_command(app::App& app, const bot::IncomingChatMessage& message, std::string_view name,
                        std::string_view rest);

}  // namespace qivo::streaming::betting
