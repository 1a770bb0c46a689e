#pragma once
// The chat message handler: answers one "!" command from Twitch or Kick
// chat. It tries, in order, the hub page link, the open flash raffle, GIF
// commands, lens commands, betting and the streamer's configured commands
// (permission, cooldowns, ban, the effect with its price from the ledger,
// the reply); the first that accepts the command owns it. Every reply
// leaves through the outgoing chat queue to the platform the command came
// from.
//
// The chat connections hand a command line over with hand_over_chat_command,
// which runs the handler on the chat bot's own bounded pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "game/event_context.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

inline constexpr std::size_t kChatCommandThreads = 4;
// Lines handed over and not yet done (queued, running, or waiting for an
// outside answer), far above a busy channel's rate; a line past it is
// counted, logged at most once a minute and answered nothing.
inline constexpr std::size_t kChatLinesInFlight = 1000;
inline constexpr std::size_t kUserCooldownEntries = 512;
inline constexpr auto kUserCooldownStale = std::chrono::seconds{3600};
// The hub link answers again only after more than this many whole seconds.
inline constexpr std::int64_t kHubLinkQuietSecs = 9;
// The answer to the hub's chat command while the hub link is down, so the
// page the link leads to is not up.
inline constexpr std::string_view kHubPageDownText =
    "\U0001F4FA @{user} the hub page isn't up right now \u2014 try again in a bit!";
inline constexpr std::string_view kCooldownReplyText =
    "\u23f3 {user}: !{command} is cooling down \u2014 try again in {seconds}s.";
inline constexpr std::string_view kInputFailedText =
    "\u2328\ufe0f {user}: !{command} couldn't send input right now \u2014 nothing spent.";

// Queues the message for the handler on the chat bot's pool (4 workers) and
// returns at once. No line waits behind another line's outside call: a
// reply that needs an answer from a peer is finished when that answer
// arrives, on the runtime.
void hand_over_chat_command(app::App& app, IncomingChatMessage message);

// Answers one command line (see the top of this file). `hold` is kept until
// the line is done, its reply queued or given up.
void handle_chat_command(app::App& app, const IncomingChatMessage& message, std::shared_ptr<void> hold = {});

// True when `cooldown_secs` is 0, there is no last use, or the whole seconds
// since it (never negative) reach the cooldown.
bool cooldown_ready(std::optional<Clock::Instant> last, std::uint32_t cooldown_secs, Clock::Instant now);

// Queues "⏳ {user}: !{command} is cooling down — try again in {seconds}s.".
void send_cooldown_reply(app::App& app, config::SenderIdentity sender, const IncomingChatMessage& message,
                         std::string_view command, std::uint64_t seconds);

// The template with {user}, {command}, {price}, {currency} and {balance}
// filled; none when the template or the result is blank.
std::optional<std::string> render_spend_reply(std::string_view tmpl, std::string_view user, std::string_view command,
                                              std::uint32_t price, std::string_view currency, std::int64_t balance);

// Replaces each {name} of `values` in order, then fills the game variables
// of `context`; cut to the chat limit.
std::string render_reply_template(std::string_view tmpl, const game::EventContext& context,
                                  const std::vector<std::pair<std::string_view, std::string>>& values);

// The streamer's hub page: the product site, "/@" and the streamer's login;
// none without a connected account or when its login is empty.
std::optional<std::string> hub_page_link(app::App& app);

}  // namespace qivo::streaming::bot
