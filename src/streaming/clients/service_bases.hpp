#pragma once
// Where the platforms' web services are: settings with their built-in
// defaults (scheme and host, no trailing "/"), so tests point them at a
// server on 127.0.0.1.
#include <string>
#include <string_view>

namespace qivo::streaming::chat {

// Twitch's API endpoint (the Helix paths "/helix/...").
inline constexpr std::string_view kDefaultTwitchApiBase = "https://api.twitch.tv";
// Twitch's identity endpoint (device authorization and tokens, "/oauth2/...").
inline constexpr std::string_view kDefaultTwitchIdentityBase = "https://id.twitch.tv";
// Twitch's clips site: a clip's public link is this base, "/" and its id.
inline constexpr std::string_view kDefaultTwitchClipsBase = "https://clips.twitch.tv";
// Twitch's EventSub WebSocket endpoint (the path "/ws").
inline constexpr std::string_view kDefaultTwitchEventSubBase = "wss://eventsub.wss.twitch.tv";
// Kick's public interface (the paths "/public/v1/...").
inline constexpr std::string_view kDefaultKickApiBase = "https://api.kick.com";

std::string twitch_api_base();
void set_twitch_api_base(std::string base);
std::string twitch_identity_base();
void set_twitch_identity_base(std::string base);
std::string twitch_clips_base();
void set_twitch_clips_base(std::string base);
std::string twitch_eventsub_base();
void set_twitch_eventsub_base(std::string base);
std::string kick_api_base();
void set_kick_api_base(std::string base);

}  // namespace qivo::streaming::chat
