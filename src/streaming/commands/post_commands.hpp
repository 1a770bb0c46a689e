#pragma once
// The front end's Discord and Telegram commands: the webhook address, the
// connection and banner tests, the Telegram pairing and the match posts.
namespace qivo::app {
class Dispatcher;
}

namespace qivo::streaming::commands {

inline constexpr const char* kNoDiscordWebhook = "No Discord webhook configured";
inline constexpr const char* kTelegramNotConnected = "Telegram channel not connected";
inline constexpr const char* kBannerNotRendered = "The banner failed to render";

void bind_post_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::commands
