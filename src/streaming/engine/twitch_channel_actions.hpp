#pragma once
// The streamer's Twitch channel changed while a match is played: the title
// and category, and stream markers at chosen game events. The three Helix
// requests, and the bodies of the background jobs that make them and report
// the outcome as "streaming:action_result".
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

// The category the channel upkeep sets.
inline constexpr std::string_view kCategoryName = "Counter-Strike 2";
// The marker error that means the stream is not live (nothing is reported).
inline constexpr std::string_view kStreamOfflineText = "Twitch stream is offline — VOD markers need a live broadcast";

struct TwitchAuth {
    std::string access_token;
    std::string client_id;
};

// The id of the first category named `name`; none when Twitch knows none.
Result<std::optional<std::string>> twitch_find_game_id(app::App& app, const TwitchAuth& auth, std::string_view name);
// Sets the title and/or the category of the broadcaster's channel; with
// neither, succeeds without a request.
Status twitch_update_channel(app::App& app, const TwitchAuth& auth, std::string_view broadcaster_id,
                             const std::optional<std::string>& title, const std::optional<std::string>& game_id);
// Puts a marker with `description` into the user's live broadcast.
Status twitch_create_stream_marker(app::App& app, const TwitchAuth& auth, std::string_view user_id,
                                   std::string_view description);

// What a channel upkeep job is given.
struct ChannelUpdateJob {
    TwitchAuth auth;
    std::string broadcaster_id;
    std::optional<std::string> title;  // already rendered
    bool set_category = false;
};
// What a marker job is given.
struct MarkerJob {
    TwitchAuth auth;
    std::string user_id;
    std::string description;  // already rendered
    std::string event;        // the game event's name, e.g. "ace"
};

// The body of a channel upkeep job: the category looked up when asked (a
// failed look-up just means none), then one update with what there is;
// failures other than rate limiting are reported.
void twitch_channel_update_thread(app::App& app, const ChannelUpdateJob& job);
// The body of a marker job: one marker; success and failures other than an
// offline stream or rate limiting are reported with the event.
void twitch_marker_thread(app::App& app, const MarkerJob& job);

}  // namespace qivo::streaming::chat
