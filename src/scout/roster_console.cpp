#include "scout/roster_console.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "app/app.hpp"
#include "game/cfg_backups.hpp"
#include "game/process.hpp"
#include "scout/game_state_readers.hpp"
#include "scout/roster_dump.hpp"
#include "scout/roster_merge.hpp"
#include "scout/roster_publish.hpp"
#include "scout/roster_state.hpp"

namespace qivo::scout {

namespace {

// The listing's names in byte order, joined by U+0001: equal for the same
// players whatever their order.
std::string listing_signature(const StatusBlock& block) {
    std::vector<std::string_view> names;
    names.reserve(block.rows.size());
    for (const auto& row : block.rows) names.push_back(row.name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += '\x01';
        out += names[i];
    }
    return out;
}

// Whether the listing can be the whole match: it lists as many players as
// it announces and fits the game mode's two teams, or, without a count,
// lists at least two full teams.
bool is_candidate(const StatusBlock& block, std::uint32_t team_size) {
    const std::uint64_t n = block.rows.size();
    const std::uint64_t m = team_size;
    if (block.player_count) return n == *block.player_count && (m == 0 || (n >= m + 1 && n <= 2 * m));
    return m != 0 && n >= 2 * m;
}

}  // namespace

std::atomic<std::uint64_t>& console_log_floor() {
    static std::atomic<std::uint64_t> floor{0};
    return floor;
}

void skip_console_log_to_end(app::App& app) {
    auto path = game::console_log_path([&app] { return game::app_cfg_dir(app); });
    if (!path) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (!ec) console_log_floor().store(size);
}

std::string current_map_name(app::App& app) { return latest_map_name(app).value_or(""); }

void roster_apply_console_status(app::App& app, game::ConsoleStatus status) {
    if (status.rows.empty()) return;
    std::string map = current_map_name(app);
    if (map.empty() || (status.map && *status.map != map)) return;
    auto roster = app.states().get<RosterState>();
    if (!roster) return;
    std::string signature = listing_signature(status);
    {
        std::lock_guard lock(roster->session_mu);
        auto& s = roster->session;
        // Once confirmed, only a longer listing is news.
        if (s.confirmed && s.status_block && s.status_block->rows.size() >= status.rows.size()) return;
        if (is_candidate(status, s.team_size)) {
            if (s.status_signature == signature) {
                if (s.status_repeat_count < std::numeric_limits<std::uint32_t>::max()) ++s.status_repeat_count;
            } else {
                s.status_repeat_count = 1;
            }
            s.status_signature = std::move(signature);
            s.confirmed = s.status_repeat_count >= 3;
        } else {
            s.status_repeat_count = 0;
            s.status_signature.reset();
            s.confirmed = false;
        }
        if (s.status_block == status) return;
        s.status_block = std::move(status);
    }
    // After the lock and before the merge: a merge already under way on
    // another thread drops its now stale result.
    roster->generation.fetch_add(1);
    roster_merge(app);
    roster_publish(app);
    roster_dump(app);
}

Status spawn_console_log_watcher(app::App& app, game::CfgDirFinder find_cfg_dir) {
    return app.workers().spawn("console-log", [&app, find = std::move(find_cfg_dir)](std::stop_token stop) {
        game::ConsoleLogWatch watch{
            app.clock(),
            [&app] { return game::game_running_shared(app.clock()); },
            [&find] { return game::console_log_path(find); },
            [&app] { return current_map_name(app); },
            [&app](game::ConsoleStatus status) { roster_apply_console_status(app, std::move(status)); },
            console_log_floor(),
        };
        game::console_log_watcher(watch, stop);
    });
}

}  // namespace qivo::scout
