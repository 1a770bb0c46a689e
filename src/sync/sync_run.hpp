#pragma once
// One complete sync: the recent matches of the active source, their Steam
// profiles, stored in stats.db with progress events, then the demo pass, the
// merge with the live-recorded matches, the status and the Premier seasons.
// The storing steps are shared with the close-sync loop and the share-code
// walk.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "sync/gc_match_list.hpp"
#include "sync/match_source.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

inline constexpr const char* kNotConnectedText = "Not connected \u2014 connect your Steam matches to sync.";
inline constexpr const char* kSyncBusyText = "A sync is already in progress \u2014 please wait a moment.";

inline constexpr std::string_view kSyncProgressEvent = "sync:progress";
inline constexpr std::string_view kSyncErrorEvent = "sync:error";
inline constexpr std::string_view kSyncCompleteEvent = "sync:complete";

// Matches the demo pass looks at after a sync.
inline constexpr std::size_t kSyncDemoPassLimit = 8;

// Set while a sync run or a close-sync sequence runs; taken from clear to set
// in one step, so a second one is refused instead of waiting.
bool try_take_sync_busy();
void release_sync_busy();
bool sync_busy();
// Clears the busy flag when it goes out of scope.
struct SyncBusyRelease {
    SyncBusyRelease() = default;
    SyncBusyRelease(const SyncBusyRelease&) = delete;
    SyncBusyRelease& operator=(const SyncBusyRelease&) = delete;
    ~SyncBusyRelease() { release_sync_busy(); }
};

struct SyncProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
constexpr auto json_record(const SyncProgress*) {
    using R = SyncProgress;
    return qivo::record("SyncProgress", qivo::required("done", &R::done), qivo::required("total", &R::total));
}

struct SyncError {
    std::string reason;
};
constexpr auto json_record(const SyncError*) {
    return qivo::record("SyncError", qivo::required("reason", &SyncError::reason));
}

// Emits sync:error with `reason`.
void emit_sync_error(app::App& app, const std::string& reason);

struct InsertCounts {
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
};

// Inserts the match as a new 'sync' row, or updates the row that holds its
// share code: true for an insert. The database's text on failure.
Result<bool> upsert_synced_match(SqliteConnection& db, const SyncedMatch& m);

// Stores the matches oldest first (equal starts by share code) under one
// hold of the database lock, with sync:progress after each. The first
// failure emits sync:error and ends the run; what was stored stays.
Result<InsertCounts> insert_synced_matches(app::App& app, stats::StatsDb& db, const std::vector<SyncedMatch>& matches);

// Gives the scoreboard players their Steam avatars and, where they have no
// name, their persona names. Nothing without a stored Web API key.
void fill_scoreboard_profiles(app::App& app, std::vector<SyncedMatch>& matches);

// The part of a sync after the fetch that the sync run and the close-sync
// loop share: profiles, storing, demo pass, merge, status, seasons and
// sync:complete. `status` builds the final status, taking the locks it needs;
// the caller holds none. With `merge_error_event` a merge failure is also
// announced as sync:error.
Result<SyncResult> store_and_finish(app::App& app, stats::StatsDb& db, std::vector<SyncedMatch> matches,
                                    std::optional<PremierRanking> ranking, bool merge_error_event,
                                    const std::function<SyncStatus()>& status);

// One sync of up to `limit` matches from the manager's source. Refused at
// once while another sync runs.
Result<SyncResult> run_sync(app::App& app, SyncManager& manager, stats::StatsDb& db, std::uint64_t limit);
// The same with the registered manager and database.
Result<SyncResult> run_sync(app::App& app, std::uint64_t limit);

// Front-end commands: sync_recent_matches, sync_backfill_matches.
void bind_sync_run_commands(app::Dispatcher& d);

}  // namespace qivo::sync
