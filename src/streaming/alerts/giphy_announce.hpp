#pragma once
// The chat announcement of the GIF commands: periodically from the streaming
// tick, and on demand from the front end.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "streaming/config/giphy_triggers.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::alerts {

// The event tag of the announcement's chat messages.
inline constexpr std::string_view kGiphyAnnounceTag = "giphy_announce";

// `Free Commands: !hi, !gif "anything" · !dance (50 coins)`: the enabled
// commands with a word, free ones first in one part, each priced one in a
// part of its own; empty when none qualifies.
std::string render_gif_command_list(const std::vector<GiphyCommand>& commands, std::string_view currency);

// Runs when due (it keeps its own last-run time); called by the streaming tick.
void run_giphy_announce_tick(app::App& app, const streaming::config::StreamingConfig& config);

// Posts the announcement now to every ready platform, whatever the
// announcement's own switch and interval; or the reason it cannot.
Status announce_gif_commands_now(app::App& app);

}  // namespace qivo::streaming::alerts
