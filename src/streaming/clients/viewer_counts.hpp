#pragma once
// The live viewer numbers of the streamer's channels, read from Twitch's
// Helix streams (twitch_helix.cpp) and Kick's channels (kick_api.cpp).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

// The viewer count when the channel is live, none when it is not (a refused
// token among them); an error text when the answer is unknown.
using LiveViewers = Result<std::optional<std::uint32_t>>;

LiveViewers twitch_get_viewer_count(app::App& app, std::string_view access_token, std::string_view client_id,
                                    std::string_view user_id);
LiveViewers kick_get_channel_live(app::App& app, std::string_view access_token, std::string_view user_id);

}  // namespace qivo::streaming::chat
