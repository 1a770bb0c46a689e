/*
 * Turns the change from running to closed into a short series of sync attempts. The loop polls the
 * process state and hands each closing to sync_after_close, which takes the shared busy flag and
 * calls auto_sync until one attempt succeeds or trying again is pointless. A requested stop
 * interrupts the sleeps and ends the loop.
 */
#include "sync/close_sync.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "game/process.hpp"
#include "stats/stats_db.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/gc_rank_capture.hpp"
#include "sync/pins.hpp"
#include "sync/share_code_walk.hpp"
#include "sync/sync_run.hpp"

namespace qivo::sync {

namespace {


// The attempts after one closing of the game; false when stopped.
bool sync_after_close(app::App& app, std::stop_token stop) {
    Clock& clock = app.clock();
    gc_rank_cache().clear();
    auto source = resolve_sidecar_source(app);
    auto db = app.states().get<stats::StatsDb>();
    // With no database or another sync already busy, this closing is skipped; true keeps the loop
    // watching for the next one.
    if (!db || !try_take_sync_busy()) return true;
    SyncBusyRelease release;
    if (!clock.sleep_for(kCloseSyncSettle, stop)) return false;
    for (int attempt = 1; attempt <= kCloseSyncAttempts; ++attempt) {
        // A game that is running or being launched again ends the attempts, but the share-code
        // walk below is still resumed.
        if (game::game_running_shared(clock) || game::cs2_launch_window_open(clock)) break;
        if (!source->check_ready()) break;
        auto synced = auto_sync(app, *source, *db, kCloseSyncLimit);
        if (synced) break;
        diag_line(fmt::format("[close-sync] attempt {}/{} failed (GC likely still busy): {}", attempt,
                              kCloseSyncAttempts, synced.error()));
        if (!clock.sleep_for(kCloseSyncRetryPause, stop)) return false;
    }
    resume_share_code_walk(app);
    return true;
}

}  // namespace

Result<SyncResult> auto_sync(app::App& app, MatchSource& source, stats::StatsDb& db, std::uint64_t limit) {
    if (auto ready = source.check_ready(); !ready) return fail(std::move(ready.error()));
    auto matches = source.recent_matches(limit);
    if (!matches) return fail(std::move(matches.error()));
    // A failed ranking query does not fail the sync: the matches are stored without a rank.
    auto ranking = source.current_ranking();
    persist_pending_self_pins(app);
    return store_and_finish(app, db, std::move(*matches), ranking ? *ranking : std::nullopt, false, [&] {
        auto lock = db.lock();
        return build_sync_status(source, lock.conn());
    });
}

void close_sync_loop(app::App& app, std::stop_token stop) {
    // Starting from the real state means a game that was already closed does not set off a sync.
    bool was_running = game::game_running_shared(app.clock());
    for (;;) {
        if (!app.clock().sleep_for(kCloseSyncCheck, stop)) return;
        const bool running = game::game_running_shared(app.clock());
        if (was_running && !running && !sync_after_close(app, stop)) return;
        was_running = running;
    }
}

}  // namespace qivo::sync
