#pragma once
// The chat betting commands: !bet and !betmatch stake ledger points on an
// open market, !pool shows a market's pools, !mybets lists the viewer's
// wagers. Replies go to the viewer's platform through the outgoing chat
// queue (the !pool answer to the market's chats).
#include <cstdint>
#include <string>
#include <string_view>

#include "streaming/config/betting_config.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::betting {

// The chat bot's betting step: true when the line was a betting command
// (whether or not anything was placed or answered). With the broadcaster
// left out of betting, the broadcaster's betting commands are consumed
// silently and every other command answers false, so the configured
// commands still run.
bool handle_bet_command(app::App& app, const bot::IncomingChatMessage& message, const config::StreamingConfig& config,
                        std::string_view word, std::string_view rest);

// The option key a chat word names ("y" win, "t" loss, "two" 2 ...);
// empty for none.
std::string_view normalize_bet_option(std::string_view word);

// The stake word: ASCII digits with one optional leading "+", within 32
// bits; 0 for anything else.
std::uint32_t parse_bet_amount(std::string_view word);

// Renders the message's template when it is on, then send_bet_reply.
void post_bet_reply(app::App& app, config::SenderIdentity sender, config::PlatformId platform,
                    const BetMessage& message, const config::PlaceholderPairs& pairs);

}  // namespace qivo::streaming::betting
