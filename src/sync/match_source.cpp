/*
 * Fetches the player's finished matches and rating through a replaceable source: one kind refuses
 * every fetch, the other runs the helper tool and a separate rank capture. An environment variable
 * or the stored setting picks the kind, and the manager hands the current source to the status and
 * connection-test commands. Fetching first passes through readiness checks whose error texts also
 * decide the reported state, so wording and state are tied together. Switching the source saves
 * the setting before the new source goes in, so a failed save leaves the old one working.
 */
#include "sync/match_source.hpp"

#include <nlohmann/json.hpp>

#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "game/process.hpp"
#include "platform/settings_store.hpp"
#include "platform/system_registry.hpp"
#include "game/coplay_scan.hpp"
#include "stats/stats_db.hpp"
#include "sync/gc_capture_child.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/gc_rank_capture.hpp"
#include "sync/sync_helper.hpp"
#include "sync/share_code_walk.hpp"
#include "sync/sync_run.hpp"

namespace qivo::sync {

using namespace std::chrono_literals;

namespace {

constexpr auto kCaptureTime = std::chrono::seconds{22};
// With the step below, the wait for a co-play scan lasts at most 50 x 100 ms, about 5 seconds.
constexpr int kCoplayWaitTries = 50;
constexpr auto kCoplayWaitStep = std::chrono::milliseconds{100};

// A decimal part of a share code (the helper gets each part as one argument).
bool decimal_part(std::string_view part) {
    // The empty test matters: find_first_not_of also returns npos for an empty part, so "12-"
    // would otherwise pass.
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

// "steam_not_found" when the text speaks of Steam not being there.
std::string not_ready_state(const std::string& error) {
    // Matches on the wording of check_ready's texts: "Steam is not running" gives
    // "steam_not_found", while the missing-helper and running-game texts lack "steam" and give
    // "error". Rewording those texts can change the state the front end receives.
    const std::string lower = to_lower_full(error);
    return lower.find("steam") != std::string::npos && lower.find("not") != std::string::npos ? "steam_not_found"
                                                                                               : "error";
}

// Leaves the last sync time and match count at their defaults; build_sync_status fills them in
// afterwards, the connection test does not.
SyncStatus status_of(MatchSource& source, const char* ready_message) {
    SyncStatus status;
    status.helper_version = source.helper_version();
    if (auto ready = source.check_ready()) {
        status.state = "connected";
        status.message = ready_message;
        status.gc_protocol_ok = true;
    } else {
        status.state = not_ready_state(ready.error());
        status.message = ready.error();
        status.error_reason = ready.error();
    }
    return status;
}

}  // namespace

// --- the disconnected source --------------------------------------------

Result<std::vector<SyncedMatch>> DisconnectedSource::recent_matches(std::uint64_t) { return fail(kNotConnectedText); }
Result<SyncedMatch> DisconnectedSource::match_by_share_code(const std::string&) { return fail(kNotConnectedText); }
std::optional<std::string> DisconnectedSource::helper_version() { return std::nullopt; }
Status DisconnectedSource::check_ready() { return fail(kNotConnectedText); }
// No rating is a success here, unlike the other fetches: an empty optional makes the merge skip
// writing a rating instead of failing.
Result<std::optional<PremierRanking>> DisconnectedSource::current_ranking() {
    return std::optional<PremierRanking>();
}

// --- the sidecar source --------------------------------------------------

std::optional<std::filesystem::path> sidecar_helper_path() {
    auto dir = executable_dir();
    if (!dir) return std::nullopt;
    return *dir / kHelperRelativePath;
}

GcSidecarSource::GcSidecarSource(std::optional<std::filesystem::path> helper_path, SidecarSystem system)
    : helper_path_(std::move(helper_path)), system_(std::move(system)) {
    // A bare file name has no parent path, so its folder becomes "."; without a helper path the
    // folder stays empty, and the methods below check the path before they use the folder.
    if (helper_path_) helper_dir_ = helper_path_->has_parent_path() ? helper_path_->parent_path() : ".";
    // The registry is the one pointer without a default in SidecarSystem, and the fetches
    // dereference it unchecked, so it is filled in here.
    if (!system_.registry) system_.registry = platform::system_registry();
}

std::optional<std::string> GcSidecarSource::helper_version() { return std::string(kHelperVersionText); }

// The checks run in order and the first failure supplies the text. Success also guarantees that
// helper_path_ is set, which recent_matches relies on.
Status GcSidecarSource::check_ready() {
    if (!game::is_process_running(*system_.processes, game::kSteamExe)) return fail("Steam is not running");
    if (!helper_path_ || !metadata_readable(*helper_path_)) return fail(kHelperMissingText);
    // Only the window in front counts: CS2 running behind another window does not stop a sync
    // here, whereas current_ranking looks for the process itself. Without a window table the check
    // is skipped.
    if (system_.windows) {
        auto window = system_.windows->foreground_window();
        if (window && window->pid != 0) {
            auto name = game::process_exe_name(*system_.processes, window->pid);
            if (name && name->find("cs2") != std::string::npos)
                return fail("CS2 is running \u2014 can't sync during a match");
        }
    }
    return {};
}

Result<std::vector<SyncedMatch>> GcSidecarSource::recent_matches(std::uint64_t limit) {
    if (auto ready = check_ready(); !ready) return fail(std::move(ready.error()));
    auto records = run_helper(*helper_path_, helper_dir_, {}, *system_.clock, system_.stop);
    if (!records) return fail(std::move(records.error()));
    const std::uint32_t account = steam_active_user(*system_.registry).account_id;
    // A limit of 0 still keeps one match.
    const std::uint64_t keep = std::max<std::uint64_t>(limit, 1);
    std::vector<SyncedMatch> out;
    for (const auto& record : *records) {
        // Counts converted matches, not records: with a limit of 2 and a first record that does
        // not convert, the second and third are returned.
        if (out.size() >= keep) break;
        if (auto match = convert_gc_match(record, account)) out.push_back(std::move(*match));
    }
    return out;
}

Result<SyncedMatch> GcSidecarSource::match_by_share_code(const std::string& code) {
    std::vector<std::string> parts;
    // Splits at every dash and keeps empty pieces, so "12--3" yields an empty middle part that the
    // check below refuses.
    for (std::size_t start = 0;;) {
        auto dash = code.find('-', start);
        parts.push_back(code.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    // The token is optional and becomes "0": "12-34" reaches the helper as 12, 34 and 0.
    if (parts.size() == 2) parts.push_back("0");
    if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), [](const auto& p) { return decimal_part(p); }))
        return fail("Unrecognized share code: " + code);
    // This path does not go through check_ready, so the helper path must be tested before it is
    // dereferenced.
    if (!helper_path_) return fail(kHelperMissingText);
    auto records = run_helper(*helper_path_, helper_dir_, parts, *system_.clock, system_.stop);
    if (!records) return fail(std::move(records.error()));
    const std::uint32_t account = steam_active_user(*system_.registry).account_id;
    for (const auto& record : *records)
        if (auto match = convert_gc_match(record, account)) return std::move(*match);
    return fail("No match info for " + code);
}

Result<std::optional<PremierRanking>> GcSidecarSource::current_ranking() {
    // A readable dump named by the variable replaces the live capture entirely, even when it holds
    // no ranking. If its metadata cannot be read, the capture goes ahead as usual.
    if (auto hello = env_var("QIVO_GC_HELLO"); hello && metadata_readable(*hello)) {
        auto bytes = read_file_bytes(*hello);
        if (!bytes) return fail("Failed to read GC hello dump: " + os_error_text(bytes.error()));
        if (auto rank = find_premier_ranking(*bytes)) return std::optional(premier_ranking_from(*rank));
        return std::optional<PremierRanking>();
    }
    Clock& clock = *system_.clock;
    // No capture starts while the game runs or its launch window is open; the caller simply gets
    // no rating.
    if (game::is_process_running(*system_.processes, game::kGameExe) || game::cs2_launch_window_open(clock))
        return std::optional<PremierRanking>();
    // Lets a running co-play scan finish first. Once the tries are used up the capture proceeds
    // anyway; a sleep ended by the stop token gives up with no rating.
    for (int i = 0; i < kCoplayWaitTries && game::coplay_scan_running().load(); ++i)
        if (!clock.sleep_for(kCoplayWaitStep, system_.stop)) return std::optional<PremierRanking>();
    if (!helper_path_) return std::optional<PremierRanking>();

    diag_line("[gc-capture] >>> current_ranking: calling capture_premier_rating");
    CaptureOutcome outcome =
        capture_premier_rating(helper_dir_ / kSteamLibraryName, kCaptureTime, clock, system_.capture_executable,
                               system_.stop);
    const auto* error = std::get_if<CaptureError>(&outcome);
    diag_line(std::string("[gc-capture] <<< current_ranking: capture returned (lib fully unloaded), ok=") +
              (error ? "false" : "true"));
    // A failed capture is logged and reported as no rating, so it does not turn into an error for
    // the caller.
    if (error) {
        diag_line("Qivo GC rank capture failed: " + error->message);
        return std::optional<PremierRanking>();
    }
    // An outcome that is neither an error nor a rank also ends as no rating.
    if (const auto* rank = std::get_if<CapturedRank>(&outcome)) return std::optional(premier_ranking_from(*rank));
    return std::optional<PremierRanking>();
}

// --- the manager and the choice of source -------------------------------

void SyncManager::replace(std::unique_ptr<MatchSource> source) {
    // Declared outside the locked block so that the old source, if this was its last owner, is
    // destroyed after the mutex is released. A with_source call still in progress holds its own
    // reference and keeps it alive.
    std::shared_ptr<MatchSource> old;
    {
        std::lock_guard lock(mu_);
        old = std::exchange(source_, std::move(source));
    }
}

Status SyncManager::check_ready() {
    return with_source([](MatchSource& source) { return source.check_ready(); });
}

std::unique_ptr<MatchSource> resolve_gc_sidecar(app::App& app) {
    bool sidecar = false;
    // The variable can only switch the sidecar on: "TRUE" forces it, while any other value,
    // "false" included, falls through to the stored setting. A store that cannot be opened leaves
    // the disconnected source.
    if (auto forced = env_var("QIVO_GC_SOURCE"); forced && ascii_iequals(*forced, "true")) {
        sidecar = true;
    } else if (auto store = platform::open_settings_store(app.shell())) {
        auto value = (*store)->get(kSyncSourceKey);
        sidecar = value && value->is_string() && value->get<std::string>() == "gc";
    }
    if (!sidecar) return std::make_unique<DisconnectedSource>();
    return resolve_sidecar_source(app);
}

std::unique_ptr<MatchSource> make_gc_sidecar(app::App& app) {
    SidecarSystem system;
    system.windows = platform::desktop_window_table(app.shell());
    // Kept as a plain pointer, so the app's clock must outlive the source.
    system.clock = &app.clock();
    system.stop = app.workers().stop_token();
    return std::make_unique<GcSidecarSource>(sidecar_helper_path(), std::move(system));
}

std::unique_ptr<MatchSource> resolve_sidecar_source(app::App& app) {
    // A registered resolver whose function is empty is passed over, since calling it would throw.
    if (auto resolver = app.states().get<SidecarResolver>(); resolver && resolver->make) return resolver->make(app);
    return make_gc_sidecar(app);
}

// --- status ----------------------------------------------------------------

SyncStatus build_sync_status(MatchSource& source, SqliteConnection& db) {
    // These values stand when the query fails. With no synced rows the count is 0 and MAX is null,
    // so the last sync time stays absent.
    std::int64_t count = 0;
    std::optional<std::int64_t> last;
    if (auto stmt = db.prepare_cached("SELECT COUNT(*), MAX(started_at) FROM matches WHERE source IN ('sync','merged')");
        stmt) {
        if (auto more = (*stmt)->step(); more && *more) {
            auto row = (*stmt)->row();
            count = row.int64(0).value_or(0);
            last = row.opt_int64(1).value_or(std::nullopt);
        }
    }
    SyncStatus status = status_of(source, "Ready to sync.");
    status.last_sync_time = last;
    status.matches_backfilled = count;
    return status;
}

SyncStatus test_sync_connection(MatchSource& source) { return status_of(source, "Connection OK."); }

// --- commands ----------------------------------------------------------------

void bind_sync_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("gc_sync_blocked", [](CallContext&) -> Reply { return Answer::boolean(gc_sync_blocked()); });
    bind_sync_run_commands(d);
    bind_share_code_commands(d);
    d.bind("sync_get_status", [](CallContext& c) -> Reply {
        auto manager = c.state<SyncManager>();
        if (!manager) return fail(manager.error());
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        // The source is picked before the database is locked, and the manager's own mutex is
        // already released by then. The database lock lasts through the readiness check as well.
        return Answer::value((*manager)->with_source([&](MatchSource& source) {
            auto lock = (*db)->lock();
            return build_sync_status(source, lock.conn());
        }));
    });
    d.bind("sync_test_connection", [](CallContext& c) -> Reply {
        auto manager = c.state<SyncManager>();
        if (!manager) return fail(manager.error());
        return Answer::value((*manager)->with_source([](MatchSource& source) { return test_sync_connection(source); }));
    });
    d.bind("sync_set_source", [](CallContext& c) -> Reply {
        auto manager = c.state<SyncManager>();
        if (!manager) return fail(manager.error());
        // Only the exact text "gc" selects the sidecar; "GC" or an unknown name is stored as
        // "disconnected".
        const std::string normalised = c.arg<std::string>("source") == "gc" ? "gc" : "disconnected";
        auto store = platform::open_settings_store(c.app().shell());
        if (!store) return fail(store.error());
        // Read before the new value is set, because it is what a failed save puts back.
        auto previous = (*store)->get(kSyncSourceKey);
        (*store)->set(kSyncSourceKey, normalised);
        if (auto saved = (*store)->save(); !saved) {
            // The store keeps the previous choice too, so that a later save
            // or source resolution does not pick up what was not saved.
            if (previous)
                (*store)->set(kSyncSourceKey, std::move(*previous));
            else
                (*store)->remove(kSyncSourceKey);
            return fail(saved.error());
        }
        (*manager)->replace(resolve_gc_sidecar(c.app()));
        return Answer::null();
    });
}

}  // namespace qivo::sync
