#pragma once
// What the start-up creates of the statistics subsystem besides stats.db.
#include <map>
#include <string>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

// Item prices and inventory values, both empty at start.
struct InventoryState {
    std::map<std::string, double> prices;
    std::map<std::string, double> values;
};

// Starts the periodic ban re-scan of encountered players (bans.cpp) on one
// of the app's workers.
Status spawn_ban_rescan_thread(app::App& app);

}  // namespace qivo::stats
