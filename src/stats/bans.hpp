#pragma once
// Ban tracking of the players met: once a day every player seen in the past
// year is checked against the Steam ban records, the ban columns of
// `scout_players` are kept, and a player whose ban appeared after a shared
// match is flagged for the justice list.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "steam/steam_api.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

class StatsDb;

inline constexpr std::string_view kLastBanScanKey = "last_ban_scan";
inline constexpr std::string_view kJusticeEvent = "encounters:justice";
inline constexpr std::chrono::seconds kBanRescanFirstWait{20};
inline constexpr std::chrono::seconds kBanRescanInterval{300};
inline constexpr std::chrono::milliseconds kBanRequestGap{400};
inline constexpr std::int64_t kBanScanEverySecs = 86400;
inline constexpr std::int64_t kBanScanLookbackSecs = 31536000;
inline constexpr std::int64_t kBanScanMaxPlayers = 10000;
inline constexpr std::size_t kBanIdsPerRequest = 100;
inline constexpr std::int64_t kProfileRefreshMaxPlayers = 200;

// One player as the scan reads it.
struct BanScanRow {
    std::string steam_id64;
    bool vac_banned = false;
    std::uint32_t game_bans = 0;
    std::optional<std::int64_t> last_ban_check;
    std::int64_t last_seen = 0;
    bool banned_after_encounter = false;
};

// Whether this answer shows a ban that came after the last shared match.
bool justice_flag(const BanScanRow& row, const steam::PlayerBans& now, std::int64_t check_time);

// Whether a scan is due at `now` given the stored watermark.
bool ban_scan_due(const std::optional<std::string>& last_ban_scan, std::int64_t now);

struct BanScanOutcome {
    std::int64_t flagged = 0;
    bool completed = false;
};

// One scan. The database lock is held only around statements, never during
// a request or the pause between requests.
BanScanOutcome rescan_bans(app::App& app, std::string_view key, std::stop_token stop = {});

// Fills missing names and avatars of flagged, not dismissed players.
void refresh_flagged_profiles(StatsDb& db, std::string_view key);

struct JusticeRow {
    std::string steam_id64;
    std::string persona;
    std::optional<std::string> avatar;
    std::int64_t encounter_count = 0;
    std::int64_t last_seen_at = 0;
    std::optional<std::string> last_map;
    std::optional<bool> last_was_enemy;
    bool vac_banned = false;
    std::int64_t game_bans = 0;
    std::optional<std::int64_t> days_since_last_ban;
    std::optional<std::int64_t> ban_seen_at;
    std::optional<std::string> last_result;
};
constexpr auto json_record(const JusticeRow*) {
    using R = JusticeRow;
    return qivo::record(
        "JusticeRow", qivo::required("steamId64", &R::steam_id64), qivo::required("persona", &R::persona),
        qivo::required("avatar", &R::avatar), qivo::required("encounterCount", &R::encounter_count),
        qivo::required("lastSeenAt", &R::last_seen_at), qivo::required("lastMap", &R::last_map),
        qivo::required("lastWasEnemy", &R::last_was_enemy), qivo::required("vacBanned", &R::vac_banned),
        qivo::required("gameBans", &R::game_bans), qivo::required("daysSinceLastBan", &R::days_since_last_ban),
        qivo::required("banSeenAt", &R::ban_seen_at), qivo::required("lastResult", &R::last_result));
}

struct JusticeSummary {
    std::vector<JusticeRow> rows;
    std::int64_t total_tracked = 0;
    std::int64_t total_banned_after = 0;
    std::optional<std::int64_t> last_scan_at;
};
constexpr auto json_record(const JusticeSummary*) {
    using R = JusticeSummary;
    return qivo::record("JusticeSummary", qivo::required("rows", &R::rows),
                        qivo::required("totalTracked", &R::total_tracked),
                        qivo::required("totalBannedAfter", &R::total_banned_after),
                        qivo::required("lastScanAt", &R::last_scan_at));
}

// The commands, each under one hold of the lock.
Result<JusticeSummary> encounters_justice(StatsDb& db);
Status encounters_dismiss(StatsDb& db, std::string_view steam_id64);

// The re-scan worker's body: a first wait, the start-up profile refresh and
// notice, then a check every 300 s on the app's clock until `stop`.
void ban_rescan_loop(app::App& app, std::stop_token stop);

}  // namespace qivo::stats
