/*
 * Re-checks recently met players for bans, marks those whose ban came after the meeting and serves
 * the resulting list. The worker loop asks ban_rescan_check at each interval whether a scan is
 * due. rescan_bans then selects players, queries the service in chunks, lets justice_flag judge
 * each answer and stores it; afterwards missing profiles are filled in, the scan time is saved and
 * an event goes out. The database lock is shared with other users, so it is released before each
 * network request and each wait.
 */
#include "stats/bans.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "app/app.hpp"
#include "app/store_keys.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "stats/meta.hpp"
#include "stats/stats_db.hpp"
#include "stats/stats_start.hpp"

namespace qivo::stats {

namespace {

// Brings a stored count into the unsigned range: -3 becomes 0 and 5,000,000,000 becomes
// 4,294,967,295.
std::uint32_t clamp_u32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::vector<BanScanRow>> select_scan_rows(SqliteConnection& conn, std::int64_t since) {
    // The most recently seen come first, so when the limit cuts the list, it drops the players met
    // longest ago.
    auto stmt = conn.prepare_cached(
        "SELECT steam_id64, vac_banned, game_bans, last_ban_check, last_seen, banned_after_encounter "
        "FROM scout_players WHERE last_seen >= ?1 ORDER BY last_seen DESC LIMIT ?2");
    if (!stmt || !(*stmt)->bind_all(since, kBanScanMaxPlayers)) return std::nullopt;
    std::vector<BanScanRow> rows;
    (void)(*stmt)->for_each_row([&](const SqliteRow& r) {
        auto cols = r.read<std::string, std::int64_t, std::int64_t, std::optional<std::int64_t>, std::int64_t,
                           std::int64_t>();
        if (!cols) return;
        auto& [id, vac, game_bans, last_check, last_seen, flagged] = *cols;
        rows.push_back({std::move(id), vac != 0, clamp_u32(game_bans), last_check, last_seen, flagged != 0});
    });
    return rows;
}

void write_ban_answer(SqliteConnection& conn, const BanScanRow& row, const steam::PlayerBans& bans, bool flag,
                      std::int64_t check_time) {
    // ?7 is the flag. At 0 both CASE expressions keep the stored value, so a later scan does not
    // clear a mark. At 1 the mark is set, and ban_seen_at takes the check time only while it is
    // null, which preserves the first sighting.
    auto stmt = conn.prepare_cached(
        "UPDATE scout_players SET vac_banned = ?2, game_bans = ?3, days_since_last_ban = ?4, economy_ban = ?5, "
        "last_ban_check = ?6, "
        "banned_after_encounter = CASE WHEN ?7 THEN 1 ELSE banned_after_encounter END, "
        "ban_seen_at = CASE WHEN ?7 AND ban_seen_at IS NULL THEN ?6 ELSE ban_seen_at END "
        "WHERE steam_id64 = ?1");
    if (!stmt) return;
    if ((*stmt)->bind_all(row.steam_id64, bans.vac_banned ? 1 : 0, bans.game_bans, bans.days_since_last_ban,
                          bans.economy_ban ? 1 : 0, check_time, flag ? 1 : 0))
        (void)(*stmt)->run();
}

std::string join_ids(std::vector<BanScanRow>::const_iterator first, std::vector<BanScanRow>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first) out += ',';
        out += it->steam_id64;
    }
    return out;
}

// One look at the watermark and, when due, one scan with its follow-ups.
void ban_rescan_check(app::App& app, std::stop_token stop) {
    auto keys = app::load_store_keys(app);
    auto db = app.states().get<StatsDb>();
    // Leaving here does not touch the watermark, so a key stored later is picked up at the next
    // interval.
    if (!keys || keys->api_key.empty() || !db) return;
    std::optional<std::string> watermark;
    {
        auto lock = db->lock();
        watermark = meta_get(lock.conn(), kLastBanScanKey);
    }
    if (!ban_scan_due(watermark, unix_now_secs(app.clock()))) return;
    const auto outcome = rescan_bans(app, keys->api_key, stop);
    // An unfinished scan leaves the watermark as it was, so the next check finds the scan still
    // due.
    if (!outcome.completed) return;
    // Done before the event, so a listener that reloads the list on it gets the names and pictures
    // just fetched.
    refresh_flagged_profiles(*db, keys->api_key);
    {
        auto lock = db->lock();
        (void)meta_put(lock.conn(), kLastBanScanKey, std::to_string(unix_now_secs(app.clock())));
    }
    (void)app.shell().emit(kJusticeEvent, std::to_string(outcome.flagged));
}

}  // namespace

// Tells whether an answer shows a ban newer than the meeting. A player checked before is compared
// with the stored values; on a first check only the ban's age can decide. A player already marked
// gives false, so the scan's count covers new marks only.
bool justice_flag(const BanScanRow& row, const steam::PlayerBans& now, std::int64_t check_time) {
    if (row.banned_after_encounter) return false;
    const bool banned_now = now.vac_banned || now.game_bans > 0;
    if (row.last_ban_check) {
        // With no VAC ban stored, a rise in game bans counts, and so does a first VAC ban when no
        // game ban was stored. With one stored, only a rise in game bans counts, such as from 1 to
        // 2.
        if (!row.vac_banned) return now.game_bans > row.game_bans || (row.game_bans == 0 && banned_now);
        return now.game_bans > row.game_bans;
    }
    // Without an age, a ban found on the first check cannot be placed before or after the meeting,
    // so it is not flagged.
    if (!banned_now || !now.days_since_last_ban) return false;
    // The last ban's day, compared in a wide type: a huge day count from the
    // service must not wrap round into the future.
    const __int128 banned_at =
        static_cast<__int128>(check_time) - static_cast<__int128>(std::max<std::int64_t>(*now.days_since_last_ban, 0)) * 86400;
    // With check_time 1,000,000 and a ban 2 days old, banned_at is 1,000,000 - 172,800 = 827,200.
    // A player last seen at 800,000 is flagged, one last seen at 900,000 is not.
    return banned_at >= row.last_seen;
}

bool ban_scan_due(const std::optional<std::string>& last_ban_scan, std::int64_t now) {
    if (!last_ban_scan) return true;
    auto at = parse_integer<std::int64_t>(*last_ban_scan);
    // An unreadable mark counts as due, like a missing one, so a damaged value leads to a scan
    // instead of blocking them for good.
    if (!at) return true;
    return secs_since(*at, now) >= kBanScanEverySecs;
}

// `completed` tells the caller whether the watermark may advance. It is true when there was nobody
// to check or at least one chunk was answered, and false without a database, after a failed
// selection, when no chunk was answered or on a stop between chunks.
BanScanOutcome rescan_bans(app::App& app, std::string_view key, std::stop_token stop) {
    BanScanOutcome outcome;
    auto db = app.states().get<StatsDb>();
    if (!db) return outcome;
    std::vector<BanScanRow> rows;
    {
        auto lock = db->lock();
        auto selected = select_scan_rows(lock.conn(), unix_now_secs(app.clock()) - kBanScanLookbackSecs);
        if (!selected) return outcome;
        rows = std::move(*selected);
    }
    if (rows.empty()) {
        outcome.completed = true;
        return outcome;
    }
    // Taken once, so that rows from different chunks are judged and stamped with the same time.
    const std::int64_t check_time = unix_now_secs(app.clock());
    bool answered = false;
    for (std::size_t start = 0; start < rows.size(); start += kBanIdsPerRequest) {
        // The gap lies between requests, not before the first. A stop during it ends the scan as
        // incomplete, but chunks already written stay in the database.
        if (start > 0 && !app.clock().sleep_for(kBanRequestGap, stop)) return {outcome.flagged, false};
        const auto first = rows.cbegin() + static_cast<std::ptrdiff_t>(start);
        // The last chunk may be short: 250 rows at, say, 100 ids per request give rows 0 to 99,
        // 100 to 199 and 200 to 249.
        const auto last = rows.cbegin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), start + kBanIdsPerRequest));
        const auto answer = steam::fetch_player_bans(key, join_ids(first, last));
        // The rows of a chunk without an answer keep their old last_ban_check, and the scan goes
        // on with the next chunk.
        if (answer.empty()) continue;
        // Locked only after the request has returned, so other database users do not wait on the
        // network. The write group is declared after the lock and is therefore destroyed before
        // the lock is released.
        auto lock = db->lock();
        // One transaction per chunk; a failed statement is passed over.
        SqliteWriteGroup group(lock.conn());
        for (auto it = first; it != last; ++it) {
            auto entry = answer.find(it->steam_id64);
            // A player missing from the answer is left untouched; absence is not read as having no
            // bans.
            if (entry == answer.end()) continue;
            const bool flag = justice_flag(*it, entry->second, check_time);
            write_ban_answer(lock.conn(), *it, entry->second, flag, check_time);
            if (flag) ++outcome.flagged;
        }
        (void)group.commit();
        answered = true;
    }
    outcome.completed = answered;
    return outcome;
}

// Fills in the name and picture of marked players that lack either. The ids are read under one
// lock and the answers written under another, with the request between them unlocked.
void refresh_flagged_profiles(StatsDb& db, std::string_view key) {
    if (key.empty()) return;
    std::vector<std::string> ids;
    {
        auto lock = db.lock();
        auto stmt = lock->prepare_cached(
            "SELECT steam_id64 FROM scout_players WHERE banned_after_encounter = 1 AND justice_dismissed = 0 "
            "AND (persona = '' OR avatar IS NULL) LIMIT ?1");
        if (!stmt || !(*stmt)->bind_all(kProfileRefreshMaxPlayers)) return;
        (void)(*stmt)->for_each_row([&](const SqliteRow& r) {
            if (auto id = r.text(0)) ids.push_back(std::move(*id));
        });
    }
    if (ids.empty()) return;
    const auto answer = steam::fetch_player_summaries(key, ids);
    if (answer.empty()) return;
    auto lock = db.lock();
    for (const auto& [id, brief] : answer) {
        // The row may have changed during the request, so its fields are tested again here: only
        // an empty persona is replaced, and only by a non-empty one, while COALESCE keeps an
        // avatar already stored.
        auto stmt = lock->prepare_cached(
            "UPDATE scout_players SET "
            "persona = CASE WHEN persona = '' AND ?2 IS NOT NULL AND ?2 <> '' THEN ?2 ELSE persona END, "
            "avatar = COALESCE(avatar, ?3) WHERE steam_id64 = ?1");
        if (!stmt) return;
        if ((*stmt)->bind_all(id, brief.persona, brief.avatar)) (void)(*stmt)->run();
    }
}

Result<JusticeSummary> encounters_justice(StatsDb& db) {
    auto lock = db.lock();
    // The subquery picks each player's latest encounter. The LEFT JOIN keeps marked players who
    // have none; their encounter columns come back null, which is why those are read as optionals.
    auto stmt = lock->prepare_cached(
        "SELECT p.steam_id64, p.persona, p.avatar, p.encounter_count, p.vac_banned, p.game_bans, "
        "p.days_since_last_ban, p.ban_seen_at, e.started_at, e.map, e.was_enemy, e.result "
        "FROM scout_players p LEFT JOIN encounters e ON e.id = (SELECT id FROM encounters "
        "WHERE steam_id64 = p.steam_id64 ORDER BY started_at DESC LIMIT 1) "
        "WHERE p.banned_after_encounter = 1 AND p.justice_dismissed = 0 "
        "ORDER BY COALESCE(p.ban_seen_at, 0) DESC, e.started_at DESC");
    if (!stmt) return fail(std::move(stmt.error()));
    JusticeSummary summary;
    (void)(*stmt)->for_each_row([&](const SqliteRow& r) {
        auto cols = r.read<std::string, std::string, std::optional<std::string>, std::int64_t, std::int64_t,
                           std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                           std::optional<std::int64_t>, std::optional<std::string>, std::optional<std::int64_t>,
                           std::optional<std::string>>();
        if (!cols) return;
        auto& [id, persona, avatar, count, vac, game_bans, days, seen_at, started_at, map, was_enemy, result] = *cols;
        JusticeRow row;
        row.steam_id64 = std::move(id);
        row.persona = std::move(persona);
        row.avatar = std::move(avatar);
        row.encounter_count = count;
        row.last_seen_at = started_at.value_or(0);
        row.last_map = std::move(map);
        // Without a joined encounter this field stays at its default, so the missing value is not
        // turned into "not an enemy".
        if (was_enemy) row.last_was_enemy = *was_enemy != 0;
        row.vac_banned = vac != 0;
        row.game_bans = game_bans;
        row.days_since_last_ban = days;
        row.ban_seen_at = seen_at;
        row.last_result = std::move(result);
        summary.rows.push_back(std::move(row));
    });
    summary.total_tracked = lock->query_int64("SELECT COUNT(*) FROM scout_players").value_or(0);
    // Dismissed players are counted here but left out of the rows, so this total can be larger
    // than the list.
    summary.total_banned_after =
        lock->query_int64("SELECT COUNT(*) FROM scout_players WHERE banned_after_encounter = 1").value_or(0);
    if (auto mark = meta_get(lock.conn(), kLastBanScanKey)) summary.last_scan_at = parse_integer<std::int64_t>(*mark);
    return summary;
}

// Only hides the player from the list and the profile refresh. The ban mark stays, and a later
// scan does not undo the dismissal.
Status encounters_dismiss(StatsDb& db, std::string_view steam_id64) {
    auto lock = db.lock();
    auto stmt = lock->prepare_cached("UPDATE scout_players SET justice_dismissed = 1 WHERE steam_id64 = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(steam_id64); !st) return st;
    return (*stmt)->run();
}

void ban_rescan_loop(app::App& app, std::stop_token stop) {
    Clock& clock = app.clock();
    if (!clock.sleep_for(kBanRescanFirstWait, stop)) return;
    if (auto db = app.states().get<StatsDb>()) {
        // Runs once per start whether or not a scan is due, so profiles left incomplete earlier
        // get another try. The event's "0" reports no new marks.
        refresh_flagged_profiles(*db, steam::stored_steam_api_key(app));
        (void)app.shell().emit(kJusticeEvent, "0");
    }
    for (;;) {
        ban_rescan_check(app, stop);
        if (!clock.sleep_for(kBanRescanInterval, stop)) return;
    }
}

Status spawn_ban_rescan_thread(app::App& app) {
    // The app is captured by reference and must outlive the worker.
    return app.workers().spawn("ban-rescan", [&app](std::stop_token stop) { ban_rescan_loop(app, stop); });
}

}  // namespace qivo::stats
