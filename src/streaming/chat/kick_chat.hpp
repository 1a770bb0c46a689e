#pragma once
// The Kick chat connection: the maker's relay forwards the channel's chat
// messages as JSON text frames. Commands go to the chat bot, chatters are
// recorded, the program's own clip command is not read back (own-echo
// filter), and the clip bot's link after a clip command is announced
// (clip-link watch). The Kick chat supervisor runs one attempt at a time.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/chat/supervisor.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

inline constexpr std::string_view kKickNotConnected = "Kick is not connected";
inline constexpr std::string_view kKickRelayUnreachable = "Cannot reach the Qivo relay \u2014 check your connection";
// The Kick site's domain: a clip link points there.
inline constexpr std::string_view kKickSiteDomain = "kick.com";
// A clip link is taken up to this many whole seconds after the watch was armed.
inline constexpr std::int64_t kKickClipWatchSecs = 30;
// The program's own post is recognised for this many whole seconds.
inline constexpr std::int64_t kKickOwnPostSecs = 19;

// `NotWanted` is the connection's "stopped".
using KickChatEnd = AttemptOutcome;

// One chat message of the relay, as read.
struct KickChatEvent {
    std::string sender_id;
    std::string sender_name;
    std::vector<std::string> badges;
    std::string content;
    bool is_broadcaster = false;
};
// None when the frame has no usable sender id or no string content.
std::optional<KickChatEvent> parse_kick_chat_event(std::string_view frame);

// The clip link of a chat line: the first word that names a Kick clip page
// (see kick_chat.cpp), with "https://" in front when it has no scheme.
std::optional<std::string> find_kick_clip_link(std::string_view content);

bool kick_chat_wanted(app::App& app);
// The stored Kick account's expiry (Unix seconds); 0 without one.
std::uint64_t kick_token_fingerprint(app::App& app);

// One blocking attempt; sets `failures` to 0 once connected. `stop` ends
// it as closed.
KickChatEnd run_kick_chat_connection(app::App& app, std::uint32_t& failures, std::stop_token stop = {});
// The Kick chat supervisor: runs attempts until `stop` is requested.
void kick_chat_supervisor(app::App& app, std::stop_token stop);
// Handles one text frame of the relay.
void handle_kick_chat_frame(app::App& app, std::string_view frame);

void set_kick_bot_status(app::App& app, bool connected, std::optional<std::string> error);
void refresh_kick_chat_subscription(app::App& app);

}  // namespace qivo::streaming::chat
