#pragma once
// The periodic chat announcement of the viewers' hub page.
namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::hub {

// Runs when due (it keeps its own last-run time); called by the streaming tick.
void tick_hub_announce(app::App& app, const streaming::config::StreamingConfig& config);

// At a match start: posts the hub link announcement when its settings and
// feature flag ask for it.
void announce_hub_on_match_start(app::App& app);

}  // namespace qivo::streaming::hub
