/*
 * Runs a worker loop that waits for the game, reads the co-play list for the map in play and turns
 * it into a published roster. Scanner::run enters game_run whenever the game is up; game_run
 * follows the map name, calls pass to read and store, and poll to wait in short steps, so a new
 * map or a stop is noticed early. Results go into RosterState, one lock at a time, and to the
 * front end as events. Once the game is gone, end_of_game_reset empties that state.
 */
#include "scout/roster_scanner.hpp"

#include <string>

#include "app/app.hpp"
#include "app/store_keys.hpp"
#include "core/fs.hpp"
#include "game/process.hpp"
#include "platform/registry.hpp"
#include "platform/system_registry.hpp"
#include "scout/coplay_run.hpp"
#include "game/coplay_scan.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_dump.hpp"
#include "scout/roster_merge.hpp"
#include "scout/roster_publish.hpp"
#include "scout/roster_state.hpp"
#include "steam/steam_api.hpp"
#include "sync/gc_capture_child.hpp"

namespace qivo::scout {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibraryRelative = "binaries/steam_api64.dll";

void emit_status(app::App& app, std::string status, std::optional<std::string> message = std::nullopt) {
    (void)app.shell().emit(kRosterStatusEvent, write_json_text(RosterStatusPayload{std::move(status), std::move(message)}));
}


std::optional<std::uint32_t> self_account(app::App& app) {
    auto registry = app.states().get<platform::Registry>();
    const auto user = registry ? sync::steam_active_user(*registry) : sync::steam_active_user();
    if (!user.found) return std::nullopt;
    return user.account_id;
}

// The library beside this program; none when its folder is unknown.
std::optional<fs::path> default_library() {
    auto dir = executable_dir();
    if (!dir) return std::nullopt;
    return *dir / fs::path(kLibraryRelative);
}

// A roster is complete once the session is confirmed and nobody in it is
// known only by name.
bool roster_complete(RosterState& roster) {
    {
        // The two locks are taken one after the other, the first released with its block. An empty
        // published list passes the loop below, so then confirmation alone decides.
        std::lock_guard lock(roster.session_mu);
        if (!roster.session.confirmed) return false;
    }
    std::lock_guard lock(roster.published_mu);
    for (const auto& p : roster.published_players)
        if (p.steam_id64.starts_with("name:")) return false;
    return true;
}

// Empties every part of the roster and tells the front end.
void end_of_game_reset(app::App& app) {
    if (auto roster = app.states().get<RosterState>()) {
        // Moves before the parts are emptied, so a merge already under way can tell its result is
        // stale.
        roster->generation.fetch_add(1);
        auto empty = [](std::mutex& mu, auto& part) {
            std::lock_guard lock(mu);
            part = {};
        };
        empty(roster->published_mu, roster->published_players);
        empty(roster->merged_mu, roster->merged_players);
        empty(roster->coplay_entries_mu, roster->coplay_entries);
        empty(roster->coplay_friends_mu, roster->coplay_friends);
        empty(roster->profile_cache_mu, roster->profile_cache);
        empty(roster->profile_cache_mu, roster->steam_misses);
        empty(roster->encounter_cache_mu, roster->encounter_cache);
        empty(roster->session_mu, roster->session);
    }
    emit_status(app, "idle");
    const bool has_key = !steam::stored_steam_api_key(app).empty();
    (void)app.shell().emit(kRosterUpdatedEvent,
                           write_json_text(RosterSnapshot{{}, has_key, unix_now_secs(app.clock()), false}));
}

// Lives for one call of roster_scanner and keeps app and paths by reference, so both must outlive
// run(). Its fields are used by that one thread and need no lock.
class Scanner {
public:
    Scanner(app::App& app, std::stop_token stop, const RosterScannerPaths& paths)
        : app_(app), stop_(std::move(stop)), paths_(paths) {}

    void run() {
        while (!stop_.stop_requested()) {
            if (!game::game_running_shared(app_.clock())) {
                if (!app_.clock().sleep_for(kScannerGameCheck, stop_)) return;
                continue;
            }
            game_run();
        }
    }

private:
    // One run of the game, until it is gone or the scanner stops.
    void game_run() {
        // Read once per run of the game, so a changed Steam login counts from the next run on.
        self_ = self_account(app_);
        scanned_map_.clear();
        map_seen_ = false;
        map_start_.reset();
        while (!stop_.stop_requested()) {
            if (!game::game_running_shared(app_.clock())) {
                end_of_game_reset(app_);
                return;
            }
            std::string map = current_map_name(app_);
            if (map != scanned_map_) {
                // A start time is kept only for a map that was seen to begin. If the names go
                // empty, A, B, then A may have been running already and gets none, while B gets
                // the current time. Returning to the menus clears the time but leaves map_seen_
                // set, so the next map gets one.
                if (!map.empty() && map_seen_) {
                    map_start_ = unix_now_secs(app_.clock());
                } else {
                    map_seen_ = map_seen_ || !map.empty();
                    map_start_.reset();
                }
                scanned_map_ = std::move(map);
            }
            if (scanned_map_.empty()) {
                emit_status(app_, "idle");
                if (!poll(kScannerIdlePolls)) return;
                continue;
            }
            if (!pass()) continue;  // the map changed under the pass
            if (!poll(wait_polls())) return;
        }
    }

    // Up to `polls` waits of one poll while the game runs on the scanned
    // map; false when the scanner is stopped.
    bool poll(int polls) {
        for (int i = 0; i < polls; ++i) {
            // A closed game or a changed map ends the wait early with true, so game_run checks
            // both again at once instead of sitting out up to 240 polls.
            if (!game::game_running_shared(app_.clock()) || current_map_name(app_) != scanned_map_) return true;
            if (!app_.clock().sleep_for(kScannerMapPoll, stop_)) return false;
        }
        return !stop_.stop_requested();
    }

    int wait_polls() {
        auto roster = app_.states().get<RosterState>();
        return roster && roster_complete(*roster) ? kScannerCompletePolls : kScannerIncompletePolls;
    }

    Result<CoplayChildResult> read_coplay() {
        // A path from the caller wins; without one, an unknown program folder fails the read
        // before a child is started.
        const auto library = paths_.library ? paths_.library : default_library();
        if (!library) return fail("steam_api64.dll not found at " + std::string(kLibraryRelative));
        return run_coplay_child(*library, self_, kScannerCoplayWindow, map_start_, paths_.executable,
                                kCoplayChildDeadline, Clock::system(), stop_);
    }

    // One co-play read of the scanned map; false when the map changed while
    // it ran, so its result was dropped.
    bool pass() {
        emit_status(app_, "scanning");
        // The lambda limits the mark's life to the read: it is gone before the result is examined
        // or merged.
        auto result = [&] {
            game::CoplayScanMark running;
            return read_coplay();
        }();
        if (!result) emit_status(app_, "error", result.error());

        // Compared before anything is stored, so a list read for one map is not kept for the next.
        // A failed read on an unchanged map returns true below: the earlier entries stay, and the
        // next try comes after the normal wait.
        if (current_map_name(app_) != scanned_map_) return false;
        if (!result) return true;

        auto keys = app::load_store_keys(app_);
        const bool has_key = keys && !keys->api_key.empty();
        auto roster = app_.states().get<RosterState>();
        if (!roster) return true;
        {
            std::lock_guard lock(roster->coplay_entries_mu);
            roster->coplay_entries = std::move(result->entries);
        }
        {
            std::lock_guard lock(roster->coplay_friends_mu);
            roster->coplay_friends = std::move(result->friends);
        }
        {
            // Set again on each stored pass, because the reset at the end of a game empties the
            // session, this flag included.
            std::lock_guard lock(roster->session_mu);
            roster->session.has_api_key = has_key;
        }
        roster_merge(app_);
        roster_publish(app_);
        roster_dump(app_);
        return true;
    }

    app::App& app_;
    std::stop_token stop_;
    const RosterScannerPaths& paths_;
    std::optional<std::uint32_t> self_;
    std::string scanned_map_;
    bool map_seen_ = false;
    std::optional<std::int64_t> map_start_;
};

}  // namespace

void roster_scanner(app::App& app, std::stop_token stop, const RosterScannerPaths& paths) {
    Scanner(app, std::move(stop), paths).run();
}

Status spawn_roster_scanner(app::App& app, RosterScannerPaths paths) {
    // The callable owns paths, which the Scanner only refers to; app is captured by reference and
    // must outlive the worker.
    return app.workers().spawn("roster-scanner", [&app, paths = std::move(paths)](std::stop_token stop) {
        roster_scanner(app, std::move(stop), paths);
    });
}

}  // namespace qivo::scout
