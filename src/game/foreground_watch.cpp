/*
 * Polls the foreground window from a worker and emits an event whenever the owning program's name
 * differs from the last one announced. The loop's only memory is a local, so a newly started loop
 * announces the current program again.
 */
#include "game/foreground_watch.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

#include "app/app.hpp"
#include "game/process.hpp"

namespace qivo::game {

namespace {
constexpr auto kCycle = std::chrono::milliseconds{800};
}

void foreground_watcher(platform::Shell& shell, Clock& clock, platform::WindowTable& windows,
                        const platform::ProcessTable& processes, std::stop_token stop) {
    std::string last;
    while (clock.sleep_for(kCycle, stop)) {
        auto window = windows.foreground_window();
        if (!window || window->pid == 0) continue;
        auto name = process_exe_name(processes, window->pid);
        // Names are compared, not process ids: moving between two processes of one program emits
        // nothing.
        if (!name || *name == last) continue;
        last = *name;
        // A failed emit is not retried; the name counts as announced.
        (void)shell.emit(kForegroundChangedEvent, nlohmann::json(last).dump());
    }
}

Status spawn_foreground_watcher(app::App& app) {
    auto windows = platform::desktop_window_table(app.shell());
    // The window table is copied into the closure because the loop runs on after this function
    // returns.
    return app.workers().spawn("foreground-watch", [&app, windows](std::stop_token stop) {
        foreground_watcher(app.shell(), app.clock(), *windows, platform::system_process_table(), stop);
    });
}

}  // namespace qivo::game
