#include "stats/stats_start.hpp"


namespace qivo::stats {

// Ban tracking comes with its own work; until then no re-scan runs.
Status spawn_ban_rescan_thread(app::App&) { return {}; }

}  // namespace qivo::stats
