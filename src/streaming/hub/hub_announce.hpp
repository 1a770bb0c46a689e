#pragma once
// The small pieces of the viewers' hub that sit between the hub session and
// the rest of the streaming tools: whether the hub link should run, the live
// match the session shows, the chat announcements of the hub page, and the
// bridge that hands a viewer's hub-page command to the chat bot.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::hub {

// The announcement's kind tag in the chat queue.
inline constexpr std::string_view kHubAnnounceKind = "hub_announce";
// Told to the front end when a due announcement was held back because the
// hub page does not exist yet (the hub link is not connected): {occasion}.
inline constexpr std::string_view kHubAnnounceHeldEvent = "streaming:hub_announce_held";
// A game-state post this many seconds old still counts as a live match.
inline constexpr std::int64_t kLiveMatchPostAge = 11;
// The shortest interval between two periodic (and two match-start)
// announcements.
inline constexpr std::int64_t kMinAnnounceMinutes = 5;
inline constexpr std::size_t kHubAnnounceChars = 500;
// A held announcement older than this is not posted when the link comes
// back: the moment it spoke of is past.
inline constexpr std::int64_t kHeldAnnounceMaxSecs = 30 * 60;
inline constexpr std::size_t kHubCommandBytes = 200;
inline constexpr std::size_t kHubDisplayChars = 40;

// A hub announcement that was due but did not go because the hub link was
// not connected: its occasion ("match_start" or "interval") and when (Unix
// seconds).
struct HeldHubAnnouncement {
    std::string occasion;
    std::int64_t at = 0;
};

// The last announcement held back; none once one went (or before any was
// held).
std::optional<HeldHubAnnouncement> held_hub_announcement(app::App& app);

// The "streamer_hub" flag, the hub switched on in the effective
// configuration and a primary streaming account, tested in that order.
bool hub_link_wanted(app::App& app);

// The match-state payload of the latest game state while its post is at
// most 11 s old and its phase is "live", "intermission" or "warmup"; else
// null.
nlohmann::json live_match_state(app::App& app);

// Posts the periodic announcement when it is due; called by the streaming
// tick with its copy of the configuration. The first due tick only starts
// the interval. While the hub link is not connected the link would lead to
// no page: a due announcement is held (remembered for the Hub view) and the
// next interval tries again.
void tick_hub_announce(app::App& app, const config::StreamingConfig& config);

// At a match start: posts the announcement when its settings and feature
// flag ask for it, at most once in 300 s; held as above while the hub link
// is not connected.
void announce_hub_on_match_start(app::App& app);

// Once the hub link connected: posts the announcement held back while it
// was not, when it is at most 30 minutes old and the settings still ask for
// it (the match-start one at most once in 300 s, as always); the hold is
// cleared either way.
void post_held_hub_announcement(app::App& app);

// Queues the announcement text (the message with every "{link}" filled,
// trimmed, cut to 500 characters) to Twitch, then Kick, as chosen; nothing
// when the text is blank.
void post_hub_announce(app::App& app, const config::StreamingConfig& config, std::string_view link, bool twitch,
                       bool kick);

// A chat command a viewer typed on the hub page ("twitch:<id>" or
// "kick:<id>"), handed to the chat bot's bounded pool with the lowest
// permission; dropped when it is not a well-formed command. Returns at once.
void run_hub_viewer_command(app::App& app, std::string_view viewer, std::string_view command,
                            std::string_view display);

}  // namespace qivo::streaming::hub
