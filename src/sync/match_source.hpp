#pragma once
// Where synced matches come from: an exchangeable match source held by the
// sync manager, the status record the front end asks for, and the commands
// that read, test and switch the source.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "platform/process_table.hpp"
#include "platform/registry.hpp"
#include "sync/gc_match_list.hpp"
#include "sync/premier_ranking.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::sync {

inline constexpr std::string_view kSyncSourceKey = "syncSource";
inline constexpr const char* kHelperMissingText = "Sync helper binary is missing";

// The five operations of a source, in this order.
class MatchSource {
public:
    virtual ~MatchSource() = default;
    // The most recent matches, at least one kept (max(limit, 1)).
    virtual Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t limit) = 0;
    // One match by its "{matchId}-{outcomeId}[-{token}]" text.
    virtual Result<SyncedMatch> match_by_share_code(const std::string& code) = 0;
    virtual std::optional<std::string> helper_version() = 0;
    // Why no sync can run now, if anything stops it.
    virtual Status check_ready() = 0;
    virtual Result<std::optional<PremierRanking>> current_ranking() = 0;
};

// No source connected: every operation that would fetch refuses.
class DisconnectedSource final : public MatchSource {
public:
    Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t limit) override;
    Result<SyncedMatch> match_by_share_code(const std::string& code) override;
    std::optional<std::string> helper_version() override;
    Status check_ready() override;
    Result<std::optional<PremierRanking>> current_ranking() override;
};

// What the sidecar source looks at on this machine; tests put their own
// tables in.
struct SidecarSystem {
    const platform::ProcessTable* processes = &platform::system_process_table();
    // The foreground window; none: no window is looked at.
    std::shared_ptr<platform::WindowTable> windows;
    std::shared_ptr<const platform::Registry> registry;  // default: the system's
    Clock* clock = &Clock::system();
    // The program started for a rank capture; default the running one.
    std::optional<std::filesystem::path> capture_executable;
    // Requested when the program quits: the helper run, the rank capture
    // and the wait for a co-play read end with it.
    std::stop_token stop;
};

// The outside helper tool and, for the rating, the rank-capture child with
// the Steam client library beside the helper.
class GcSidecarSource final : public MatchSource {
public:
    // `helper_path` is absent when the program's folder is not known.
    GcSidecarSource(std::optional<std::filesystem::path> helper_path, SidecarSystem system = {});

    Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t limit) override;
    Result<SyncedMatch> match_by_share_code(const std::string& code) override;
    std::optional<std::string> helper_version() override;
    Status check_ready() override;
    Result<std::optional<PremierRanking>> current_ranking() override;

    const std::optional<std::filesystem::path>& helper_path() const { return helper_path_; }

private:
    std::optional<std::filesystem::path> helper_path_;
    std::filesystem::path helper_dir_;
    SidecarSystem system_;
};

// The helper's path: binaries/<helper> in the program's own folder; nothing
// when that folder is not known (a relative path would run whatever lies in
// the working folder).
std::optional<std::filesystem::path> sidecar_helper_path();

// Holds the active source; it keeps no status. Its lock is held only to read
// or swap the source, never while the source works (a helper run, a rank
// capture), so the status and the connection test answer at once during a
// sync; sync runs exclude each other through the sync busy flag.
class SyncManager {
public:
    explicit SyncManager(std::unique_ptr<MatchSource> source) : source_(std::move(source)) {}

    // Runs `f` on the current source, which stays alive for the call even
    // when it is replaced meanwhile.
    template <class F>
    decltype(auto) with_source(F&& f) {
        const std::shared_ptr<MatchSource> source = current();
        return f(*source);
    }
    // Puts `source` in place of the current one.
    void replace(std::unique_ptr<MatchSource> source);
    // The source's check_ready.
    Status check_ready();

private:
    std::shared_ptr<MatchSource> current() const {
        std::lock_guard lock(mu_);
        return source_;
    }

    mutable std::mutex mu_;
    std::shared_ptr<MatchSource> source_;
};

// How every sidecar source of the program is made: the managed one when the
// settings choose it, and the own sources of the close-sync loop and the
// share-code walk. Registered as a shared state to point them elsewhere
// (tests point them at their fakes); without one, make_gc_sidecar.
struct SidecarResolver {
    std::function<std::unique_ptr<MatchSource>(app::App&)> make;
};

// The sidecar source over the helper in the program's own folder.
std::unique_ptr<MatchSource> make_gc_sidecar(app::App& app);

// The registered resolver's source, else make_gc_sidecar's.
std::unique_ptr<MatchSource> resolve_sidecar_source(app::App& app);

// The source the settings and QIVO_GC_SOURCE choose.
std::unique_ptr<MatchSource> resolve_gc_sidecar(app::App& app);

struct SyncStatus {
    std::string state;  // "connected", "steam_not_found" or "error"
    std::string message;
    std::optional<std::int64_t> last_sync_time;
    std::int64_t matches_backfilled = 0;
    std::optional<std::string> helper_version;
    bool gc_protocol_ok = false;
    std::optional<std::string> error_reason;

    bool operator==(const SyncStatus&) const = default;
};
constexpr auto json_record(const SyncStatus*) {
    using R = SyncStatus;
    return qivo::record("SyncStatus", qivo::required("state", &R::state), qivo::required("message", &R::message),
                        qivo::required("lastSyncTime", &R::last_sync_time),
                        qivo::required("matchesBackfilled", &R::matches_backfilled),
                        qivo::required("helperVersion", &R::helper_version),
                        qivo::required("gcProtocolOk", &R::gc_protocol_ok),
                        qivo::required("errorReason", &R::error_reason));
}

struct SyncResult {
    SyncStatus status;
    std::int64_t inserted = 0;
    std::int64_t skipped = 0;
};
constexpr auto json_record(const SyncResult*) {
    using R = SyncResult;
    return qivo::record("SyncResult", qivo::required("status", &R::status), qivo::required("inserted", &R::inserted),
                        qivo::required("skipped", &R::skipped));
}

// The status of `source` with the synced-match figures of `db`.
SyncStatus build_sync_status(MatchSource& source, SqliteConnection& db);
// The status of `source` alone, as the connection test gives it.
SyncStatus test_sync_connection(MatchSource& source);

// Front-end commands: gc_sync_blocked, sync_get_status,
// sync_test_connection, sync_set_source; the sync run's and the share-code
// walk's commands are bound with them.
void bind_sync_commands(app::Dispatcher& d);

}  // namespace qivo::sync
