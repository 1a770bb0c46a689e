/*
 * Waits, then starts at most one sync on the calling thread and drops its result. Both conditions
 * are tested after the wait, so they describe the moment the sync would start.
 */
#include "sync/post_match_sync.hpp"

#include <chrono>
#include <string>

#include "app/app.hpp"
#include "game/process.hpp"
#include "platform/process_table.hpp"
#include "sync/match_source.hpp"
#include "sync/sync_run.hpp"

namespace qivo::sync {

namespace {
constexpr auto kPostMatchSyncDelay = std::chrono::seconds{2};
}  // namespace

void post_match_sync(app::App& app, platform::WindowTable& windows, const platform::ProcessTable& processes,
                     std::stop_token stop) {
    if (!app.clock().sleep_for(kPostMatchSyncDelay, stop)) return;
    if (auto window = windows.foreground_window(); window && window->pid != 0) {
        // A window without a readable process name does not hold the sync back. The name is
        // searched as a substring, so cs2.exe stops it.
        auto name = game::process_exe_name(processes, window->pid);
        if (name && name->find("cs2") != std::string::npos) return;
    }
    auto manager = app.states().get<SyncManager>();
    if (!manager || !manager->check_ready()) return;
    (void)run_sync(app, static_cast<std::uint64_t>(kPostMatchSyncLimit));
}

Status spawn_post_match_sync(app::App& app) {
    auto windows = platform::desktop_window_table(app.shell());
    // The worker holds app by reference, so app must outlive it.
    return app.workers().spawn("post-match-sync", [&app, windows](std::stop_token stop) {
        post_match_sync(app, *windows, platform::system_process_table(), std::move(stop));
    });
}

}  // namespace qivo::sync
