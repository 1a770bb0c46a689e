/*
 * Keeps the user's season record by way of a stored snapshot and a look-up that replaces it. Both
 * the command and the end of a sync load the snapshot, judge its staleness and, if needed, start a
 * refresh, which looks up, stores, clears the dirty flag and then emits the view. Two process-wide
 * atomics tie the paths together: the running flag must be claimed before a refresh and is
 * released by a guard object, and the dirty flag lets age count towards staleness.
 */
#include "stats/own_seasons.hpp"

#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "core/clock.hpp"
#include "platform/settings_store.hpp"

namespace qivo::stats {

namespace {

// Clears the running flag when it goes away: after the refresh returned or
// threw, and also when the pool drops a job that never ran.
struct RunningFlagRelease {
    RunningFlagRelease() = default;
    RunningFlagRelease(const RunningFlagRelease&) = delete;
    RunningFlagRelease& operator=(const RunningFlagRelease&) = delete;
    ~RunningFlagRelease() { own_seasons_refresh_running().store(false); }
};

// The compare-and-exchange lets one caller turn the flag from false to true; whoever gets true
// must create a RunningFlagRelease, or no later refresh can start.
bool claim_refresh() {
    bool expected = false;
    return own_seasons_refresh_running().compare_exchange_strong(expected, true);
}

void emit_view(app::App& app, const OwnSeasonsView& view) {
    (void)app.shell().emit(kOwnSeasonsEvent, write_json_text(view));
}

void store_snapshot(app::App& app, const OwnSeasonsSnapshot& snapshot) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    (*store)->set(kOwnSeasonsStoreKey, to_json_value(snapshot));
    (void)(*store)->save();
}

}  // namespace

OwnSeasonsView view_of(const OwnSeasonsSnapshot& snapshot, std::string freshness, bool refreshing) {
    return {snapshot.status, snapshot.seasons, std::move(freshness), snapshot.fetched_at, refreshing};
}

OwnSeasonsView view_without_snapshot(std::string status, bool refreshing) {
    return {std::move(status), {}, "live", std::nullopt, refreshing};
}

std::atomic<bool>& own_seasons_dirty() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& own_seasons_refresh_running() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::optional<OwnSeasonsSnapshot> load_own_seasons_snapshot(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    auto value = (*store)->get(kOwnSeasonsStoreKey);
    if (!value) return std::nullopt;
    auto snapshot = read_json<OwnSeasonsSnapshot>(JsonView(*value));
    if (!snapshot || snapshot->schema_version != kOwnSeasonsSchemaVersion) return std::nullopt;
    return std::move(*snapshot);
}

// A season that ends makes the snapshot stale without any sync: with the built-in table, one
// fetched during season 4 recorded 3 as the latest completed, and once season 4 is over the table
// gives 4.
bool own_seasons_stale(const std::optional<OwnSeasonsSnapshot>& snapshot, std::string_view steam_id64, bool force,
                       std::int64_t now) {
    if (force || !snapshot) return true;
    if (snapshot->steam_id64 != steam_id64) return true;
    // The season table is read only when the cheaper checks leave it open.
    if (snapshot->last_known_latest_completed != latest_completed_season(load_premier_seasons(), now)) return true;
    // Age alone is not enough: without new matches since the last good refresh an old snapshot
    // stays valid, and one aged exactly kOwnSeasonsMaxAgeSecs still counts as fresh.
    return own_seasons_dirty().load() && secs_since(snapshot->fetched_at, now) > kOwnSeasonsMaxAgeSecs;
}

std::optional<OwnSeasonsSnapshot> refresh_own_seasons(app::App& app, const std::string& steam_id64) {
    // Starts out as Failed, so a missing source takes the failure path below.
    OwnSeasonsFetch outcome;
    if (auto source = app.states().get<OwnSeasonsSource>(); source && source->fetch)
        outcome = source->fetch(app, steam_id64);
    const auto table = load_premier_seasons();
    const std::int64_t now = unix_now_secs(app.clock());

    // A failure leaves the stored snapshot and the dirty flag as they were, so a later check can
    // still find it stale. The event goes out all the same, which ends the wait of a page that was
    // told a refresh is running.
    if (outcome.outcome == OwnSeasonsFetch::Outcome::Failed) {
        auto stored = load_own_seasons_snapshot(app);
        if (stored && stored->steam_id64 == steam_id64)
            emit_view(app, view_of(*stored, "disk", false));
        else
            emit_view(app, view_without_snapshot("error", false));
        return std::nullopt;
    }

    OwnSeasonsSnapshot snapshot;
    snapshot.steam_id64 = steam_id64;
    snapshot.fetched_at = now;
    snapshot.last_known_latest_completed = latest_completed_season(table, now);
    if (outcome.outcome == OwnSeasonsFetch::Outcome::Found) {
        snapshot.status = "ok";
        snapshot.seasons = std::move(outcome.seasons);
    } else {
        // A profile that was not found is stored too, with no seasons, so the look-up is not
        // repeated until this snapshot turns stale.
        snapshot.status = "none";
    }
    store_snapshot(app, snapshot);
    own_seasons_dirty().exchange(false);
    emit_view(app, view_of(snapshot, "live", false));
    return snapshot;
}

bool spawn_own_seasons_refresh(app::App& app, const std::string& steam_id64) {
    if (!claim_refresh()) return true;
    // The guard exists before the job is handed over, so a job the pool refuses clears the flag
    // when it is destroyed. Shared ownership keeps the job copyable and clears the flag once, with
    // the last owner.
    auto release = std::make_shared<RunningFlagRelease>();
    return app.runtime().spawn_blocking([&app, steam_id64, release = std::move(release)]() mutable {
        // Taken into the body so that the flag clears when the refresh ends, not when the pool
        // gets round to destroying the job.
        auto held = std::move(release);
        (void)refresh_own_seasons(app, steam_id64);
    });
}

void refresh_own_seasons_after_sync(app::App& app, std::int64_t inserted) {
    if (inserted <= 0) return;
    // Set before the staleness check, which reads it, and before the id is resolved, so the mark
    // stays for a later call when no id is known yet.
    own_seasons_dirty().exchange(true);
    auto own = app::resolve_own_steam_id(app);
    if (!own) return;
    if (own_seasons_stale(load_own_seasons_snapshot(app), *own, false, unix_now_secs(app.clock())))
        spawn_own_seasons_refresh(app, *own);
}

Result<OwnSeasonsView> premier_own_seasons(app::App& app, bool force) {
    auto own = app::resolve_own_steam_id(app);
    if (!own) return view_without_snapshot("no_id", false);

    auto stored = load_own_seasons_snapshot(app);
    // A snapshot of another account counts as nothing stored, so its seasons are not shown for
    // this user.
    if (stored && stored->steam_id64 != *own) stored.reset();
    const bool stale = own_seasons_stale(stored, *own, force, unix_now_secs(app.clock()));
    if (stored) {
        // The stored view is returned at once even when stale; `refreshing` is true only if a
        // refresh really is running, whose event then brings the newer view.
        const bool refreshing = stale && spawn_own_seasons_refresh(app, *own);
        return view_of(*stored, "disk", refreshing);
    }

    // Nothing stored: the command already runs on the blocking pool, so the
    // refresh runs here rather than as a second job this one would wait for.
    if (!claim_refresh()) return view_without_snapshot("pending", true);
    std::optional<OwnSeasonsSnapshot> snapshot;
    {
        // Lives only as long as this block, so the flag is released right after the refresh, also
        // when it throws.
        RunningFlagRelease release;
        snapshot = refresh_own_seasons(app, *own);
    }
    if (!snapshot) return view_without_snapshot("error", false);
    return view_of(*snapshot, "live", false);
}

}  // namespace qivo::stats
