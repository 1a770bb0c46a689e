/*
 * Starts the two background sync loops as named workers. Each captures `app` by reference, so it
 * must outlive them, and passes its stop token on.
 */
#include "sync/sync_start.hpp"

#include "app/app.hpp"
#include "sync/close_sync.hpp"
#include "sync/share_code_walk.hpp"

namespace qivo::sync {

Status spawn_gc_sync_loop(app::App& app) {
    return app.workers().spawn("close-sync", [&app](std::stop_token stop) { close_sync_loop(app, std::move(stop)); });
}

Status spawn_sharecode_worker(app::App& app) {
    return app.workers().spawn("sharecode-walk",
                               [&app](std::stop_token stop) { share_code_walk_thread(app, std::move(stop)); });
}

}  // namespace qivo::sync
