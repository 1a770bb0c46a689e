#include "scout/roster_console.hpp"

#include "app/app.hpp"
#include "game/process.hpp"
#include "scout/game_state_readers.hpp"

namespace qivo::scout {

std::atomic<std::uint64_t>& console_log_floor() {
    static std::atomic<std::uint64_t> floor{0};
    return floor;
}

std::string current_map_name(app::App& app) { return latest_map_name(app).value_or(""); }

void roster_apply_console_status(app::App& app, game::ConsoleStatus status) {
    if (status.rows.empty()) return;
    std::string map = current_map_name(app);
    if (map.empty() || (status.map && *status.map != map)) return;
    auto inbox = app.states().get<ConsoleStatusInbox>();
    if (!inbox) return;
    std::lock_guard lock(inbox->mu);
    inbox->latest = std::move(status);
    ++inbox->accepted;
}

Status spawn_console_log_watcher(app::App& app, game::CfgDirFinder find_cfg_dir) {
    return app.workers().spawn("console-log", [&app, find = std::move(find_cfg_dir)](std::stop_token stop) {
        game::ConsoleLogWatch watch{
            app.clock(),
            [] { return game::is_process_running(game::kGameExe); },
            [&find] { return game::console_log_path(find); },
            [&app] { return current_map_name(app); },
            [&app](game::ConsoleStatus status) { roster_apply_console_status(app, std::move(status)); },
            console_log_floor(),
        };
        game::console_log_watcher(watch, stop);
    });
}

}  // namespace qivo::scout
