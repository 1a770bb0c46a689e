#include "stats/stats_start.hpp"

#include "app/app.hpp"
#include "core/diag.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

Status spawn_backfill_encounters(app::App& app) {
    return app.workers().spawn("encounters-backfill", [&app](std::stop_token) {
        auto db = app.states().get<StatsDb>();
        if (!db) return;
        std::int64_t added = 0;
        {
            auto conn = db->lock();
            (void)conn;
        }
        if (added != 0) diag("encounters", "backfilled " + std::to_string(added) + " rows from synced scoreboards");
    });
}

// Ban tracking comes with its own work; until then no re-scan runs.
Status spawn_ban_rescan_thread(app::App&) { return {}; }

}  // namespace qivo::stats
