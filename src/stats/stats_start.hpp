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

// The periodic ban re-scan of encountered players.
Status spawn_ban_rescan_thread(app::App& app);

}  // namespace qivo::stats
