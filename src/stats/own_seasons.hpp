#pragma once
// The user's own Premier season record: fetched from the Leetify profile
// look-up, kept in the settings key "premierOwnSeasons", refreshed in the
// background when stale and announced with "premier:own-seasons-refreshed".
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "stats/premier_seasons.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

inline constexpr std::string_view kOwnSeasonsStoreKey = "premierOwnSeasons";
inline constexpr std::string_view kOwnSeasonsEvent = "premier:own-seasons-refreshed";
inline constexpr std::uint32_t kOwnSeasonsSchemaVersion = 1;
inline constexpr std::chrono::seconds kOwnSeasonsFetchTimeout{15};
// Counted after content decoding.
inline constexpr std::size_t kOwnSeasonsFetchCap = 25165824;
// A snapshot older than this is stale once a sync inserted matches.
inline constexpr std::int64_t kOwnSeasonsMaxAgeSecs = 21600;

struct OwnSeasonsSnapshot {
    std::uint32_t schema_version = kOwnSeasonsSchemaVersion;
    std::string steam_id64;
    std::string status;  // "ok" or "none"
    std::int64_t fetched_at = 0;
    std::optional<std::uint32_t> last_known_latest_completed;
    std::vector<SeasonStat> seasons;
    bool operator==(const OwnSeasonsSnapshot&) const = default;
};
constexpr auto json_record(const OwnSeasonsSnapshot*) {
    using R = OwnSeasonsSnapshot;
    return qivo::record("OwnSeasonsSnapshot", qivo::required("schemaVersion", &R::schema_version),
                        qivo::required("steamId64", &R::steam_id64), qivo::required("status", &R::status),
                        qivo::required("fetchedAt", &R::fetched_at),
                        qivo::field("lastKnownLatestCompleted", &R::last_known_latest_completed),
                        qivo::required("seasons", &R::seasons));
}

struct OwnSeasonsView {
    std::string status;  // "ok", "none", "no_id", "pending", "error"
    std::vector<SeasonStat> seasons;
    std::string freshness;  // "live" or "disk"
    std::optional<std::int64_t> fetched_at;
    bool refreshing = false;
    bool operator==(const OwnSeasonsView&) const = default;
};
constexpr auto json_record(const OwnSeasonsView*) {
    using R = OwnSeasonsView;
    return qivo::record("OwnSeasonsView", qivo::required("status", &R::status), qivo::required("seasons", &R::seasons),
                        qivo::required("freshness", &R::freshness), qivo::required("fetchedAt", &R::fetched_at),
                        qivo::required("refreshing", &R::refreshing));
}

OwnSeasonsView view_of(const OwnSeasonsSnapshot& snapshot, std::string freshness, bool refreshing);
OwnSeasonsView view_without_snapshot(std::string status, bool refreshing);

// The two process-wide flags: a sync inserted matches since the last good
// refresh; a refresh is running (at most one at a time).
std::atomic<bool>& own_seasons_dirty();
std::atomic<bool>& own_seasons_refresh_running();

// The stored snapshot; nothing when the store does not open, the key is
// absent, the value does not read or has another schema version.
std::optional<OwnSeasonsSnapshot> load_own_seasons_snapshot(app::App& app);

// Whether the snapshot needs a refresh at `now` (Unix seconds).
bool own_seasons_stale(const std::optional<OwnSeasonsSnapshot>& snapshot, std::string_view steam_id64, bool force,
                       std::int64_t now);

// What the look-up of the user's own seasons gave: the seasons, no usable
// profile, or a failure (asking again later may help).
struct OwnSeasonsFetch {
    enum class Outcome { Found, NotFound, Failed };
    Outcome outcome = Outcome::Failed;
    std::vector<SeasonStat> seasons;
};

// The look-up at the season service (within kOwnSeasonsFetchTimeout and a
// decoded body of at most kOwnSeasonsFetchCap), which the program fills at
// set-up. Without it every look-up fails.
struct OwnSeasonsSource {
    std::function<OwnSeasonsFetch(app::App&, const std::string& steam_id64)> fetch;
};

// One refresh: the look-up, then the stored snapshot and the event. Blocks
// for the look-up, so it runs on the blocking pool.
std::optional<OwnSeasonsSnapshot> refresh_own_seasons(app::App& app, const std::string& steam_id64);

// Starts a refresh on the blocking pool unless one is running: true when a
// refresh is running now, false when the pool refused it.
bool spawn_own_seasons_refresh(app::App& app, const std::string& steam_id64);

// Called at the end of a sync run with the number of matches it inserted.
void refresh_own_seasons_after_sync(app::App& app, std::int64_t inserted);

// The command (run on the blocking pool): the stored view, refreshing in the
// background when stale; with nothing stored, the refresh runs in the call.
Result<OwnSeasonsView> premier_own_seasons(app::App& app, bool force);

}  // namespace qivo::stats
