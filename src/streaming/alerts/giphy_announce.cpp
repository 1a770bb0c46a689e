#include "streaming/alerts/giphy_announce.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::alerts {

// The announcement comes with the GIF chat commands; until then the turn is only noted.
void run_giphy_announce_tick(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "run_giphy_announce_tick"); }

}  // namespace qivo::streaming::alerts
