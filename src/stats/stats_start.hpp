#pragma once
// What the start-up creates of the statistics subsystem besides stats.db.
#include "core/result.hpp"
#include "stats/inventory.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

// Starts the periodic ban re-scan of encountered players (bans.cpp) on one
// of the app's workers.
Status spawn_ban_rescan_thread(app::App& app);

}  // namespace qivo::stats
