#pragma once
// The periodic chat announcement of the GIF commands.
namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::alerts {

// Runs when due (it keeps its own last-run time); called by the streaming tick.
void run_giphy_announce_tick(app::App& app, const streaming::config::StreamingConfig& config);

}  // namespace qivo::streaming::alerts
