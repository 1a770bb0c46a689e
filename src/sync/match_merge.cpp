#include "sync/match_merge.hpp"

#include <limits>
#include <string>
#include <vector>

#include "stats/encounters.hpp"
#include "stats/stats_db.hpp"
#include "stats/live_rank.hpp"

namespace qivo::sync {

namespace {

struct SyncedEntry {
    std::int64_t id = 0;
    std::string map;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
};

// What the fold carries from the synced row onto its twin.
struct SyncedValues {
    std::string share_code;
    std::optional<std::string> demo_url;
    std::optional<std::string> scoreboard;
    std::optional<std::string> region;
    std::optional<std::int64_t> cs_rating;
    std::optional<std::int64_t> cs_rating_delta;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
};

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

Result<std::vector<SyncedEntry>> read_working_list(SqliteConnection& conn) {
    auto stmt = conn.prepare_cached(
        "SELECT id, COALESCE(map, ''), started_at, score_self, score_enemy FROM matches "
        "WHERE source = 'sync' AND share_code IS NOT NULL ORDER BY started_at ASC, id ASC");
    if (!stmt) return fail(std::move(stmt.error()));
    std::vector<SyncedEntry> list;
    // A failing step ends the list there; rows that do not read are passed over.
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>,
                          std::optional<std::int64_t>>();
        if (!r) return;
        auto& [id, map, started_at, self, enemy] = *r;
        list.push_back(SyncedEntry{id, std::move(map), started_at, self, enemy});
    });
    return list;
}

// The id in the first row of a query, or none (also when it fails).
template <class... Args>
std::optional<std::int64_t> first_id(SqliteConnection& conn, std::string_view sql, const Args&... args) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt || !(*stmt)->bind_all(args...)) return std::nullopt;
    auto stepped = (*stmt)->step();
    if (!stepped || !*stepped) return std::nullopt;
    auto id = (*stmt)->row().int64(0);
    if (!id) return std::nullopt;
    return *id;
}

// The live twin of a synced entry: by map when the entry has one, else by
// both scores among premier and competitive rows; nearest start first, then
// the lowest id. A failed look-up finds nothing.
std::optional<std::int64_t> find_twin(SqliteConnection& conn, const SyncedEntry& e) {
    // The window as a range of start times, so that the index serves it.
    const std::int64_t from = saturating_add(e.started_at, -kMergeWindowSecs);
    const std::int64_t to = saturating_add(e.started_at, kMergeWindowSecs);
    if (!e.map.empty())
        return first_id(conn,
                        "SELECT id FROM matches WHERE source = 'gsi' AND share_code IS NULL "
                        "AND started_at BETWEEN ?2 AND ?3 AND LOWER(map) = LOWER(?1) "
                        "ORDER BY ABS(started_at - ?4) ASC, id ASC LIMIT 1",
                        e.map, from, to, e.started_at);
    if (e.score_self && e.score_enemy)
        return first_id(conn,
                        "SELECT id FROM matches WHERE source = 'gsi' AND share_code IS NULL "
                        "AND started_at BETWEEN ?3 AND ?4 AND mode IN ('premier', 'competitive') "
                        "AND score_self = ?1 AND score_enemy = ?2 ORDER BY ABS(started_at - ?5) ASC, id ASC LIMIT 1",
                        *e.score_self, *e.score_enemy, from, to, e.started_at);
    return std::nullopt;
}

// Runs one statement with its values bound; the number of rows it changed.
template <class... Args>
Result<std::int64_t> run(SqliteConnection& conn, std::string_view sql, const Args&... args) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(args...); !st) return fail(std::move(st.error()));
    if (auto st = (*stmt)->run(); !st) return fail(std::move(st.error()));
    return conn.changes();
}

Result<SyncedValues> read_synced_values(SqliteConnection& conn, std::int64_t id) {
    auto stmt = conn.prepare_cached(
        "SELECT share_code, demo_url, scoreboard, region, cs_rating, cs_rating_delta, score_self, score_enemy "
        "FROM matches WHERE id = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(id); !st) return fail(std::move(st.error()));
    auto stepped = (*stmt)->step();
    if (!stepped) return fail(std::move(stepped.error()));
    if (!*stepped) return fail(conn.error_text());
    auto r = (*stmt)->row().read<std::string, std::optional<std::string>, std::optional<std::string>,
                                 std::optional<std::string>, std::optional<std::int64_t>, std::optional<std::int64_t>,
                                 std::optional<std::int64_t>, std::optional<std::int64_t>>();
    if (!r) return fail(std::move(r.error()));
    auto& [code, demo, board, region, rating, delta, self, enemy] = *r;
    return SyncedValues{std::move(code), std::move(demo), std::move(board), std::move(region), rating, delta, self,
                        enemy};
}

Status fold(SqliteConnection& conn, std::int64_t live_id, std::int64_t synced_id) {
    auto values = read_synced_values(conn, synced_id);
    if (!values) return fail(std::move(values.error()));
    // The synced row's encounters move over; a player met on both rows keeps
    // the live row's encounter and the other goes.
    if (auto n = run(conn, "UPDATE OR IGNORE encounters SET match_id = ?1 WHERE match_id = ?2", live_id, synced_id);
        !n)
        return fail(std::move(n.error()));
    auto duplicates = run(conn, "DELETE FROM encounters WHERE match_id = ?1", synced_id);
    if (!duplicates) return fail(std::move(duplicates.error()));
    if (*duplicates > 0) (void)stats::recount_encounters(conn);
    // The share code is unique: the synced row goes before its code moves.
    if (auto n = run(conn, "DELETE FROM matches WHERE id = ?1", synced_id); !n) return fail(std::move(n.error()));
    auto updated = run(conn,
                       "UPDATE matches SET source = 'merged', mode = 'premier', merged_from_id = ?2, share_code = ?3, "
                       "demo_url = ?4, scoreboard = ?5, region = ?6, cs_rating = ?7, cs_rating_delta = ?8, "
                       "score_self = COALESCE(score_self, ?9), score_enemy = COALESCE(score_enemy, ?10) WHERE id = ?1",
                       live_id, synced_id, values->share_code, values->demo_url, values->scoreboard, values->region,
                       values->cs_rating, values->cs_rating_delta, values->score_self, values->score_enemy);
    if (!updated) return fail(std::move(updated.error()));
    return {};
}

Status apply_ranking(SqliteConnection& conn, const PremierRanking& current) {
    const auto rating = static_cast<std::int32_t>(current.rank_id);
    if (rating <= 0) return {};
    auto newest = first_id(conn,
                           "SELECT id FROM matches WHERE source IN ('sync', 'merged') AND mode = 'premier' "
                           "ORDER BY started_at DESC, id DESC LIMIT 1");
    if (!newest) return {};  // none, or the look-up failed: nothing to write
    auto n = run(conn, "UPDATE matches SET cs_rating = ?1, cs_rating_delta = ?2, cs_rating_source = 'gc' WHERE id = ?3",
                 static_cast<std::int64_t>(rating), static_cast<std::int64_t>(current.rank_change), *newest);
    if (!n) return fail(std::move(n.error()));
    return {};
}

Status merge_in_transaction(SqliteConnection& conn, const std::optional<PremierRanking>& current, std::int64_t now) {
    auto list = read_working_list(conn);
    if (!list) return fail(std::move(list.error()));
    for (const SyncedEntry& entry : *list) {
        auto twin = find_twin(conn, entry);
        if (!twin) continue;
        if (auto st = fold(conn, *twin, entry.id); !st) return st;
    }
    if (current) {
        if (auto st = apply_ranking(conn, *current); !st) return st;
    }
    if (auto st = stats::recompute_deltas(conn, now); !st) return st;
    // A live row recorded from a later round summed its head-shots over the
    // recorded rounds alone: its share divides by those rounds' kills.
    auto hs = run(conn,
                  "UPDATE matches SET hs_pct = CASE WHEN COALESCE(recorded_kills, kills) > 0 "
                  "THEN hs_kills * 100.0 / COALESCE(recorded_kills, kills) END "
                  "WHERE source IN ('sync', 'merged') AND hs_pct IS NOT (CASE WHEN COALESCE(recorded_kills, kills) > 0 "
                  "THEN hs_kills * 100.0 / COALESCE(recorded_kills, kills) END)");
    if (!hs) return fail(std::move(hs.error()));
    return {};
}

}  // namespace

Status merge_synced_matches(stats::StatsDb& db, std::optional<PremierRanking> current, const Clock& clock) {
    auto lock = db.lock();
    SqliteConnection& conn = lock.conn();
    if (auto st = conn.exec("BEGIN"); !st) return st;
    if (auto st = merge_in_transaction(conn, current, unix_now_secs(clock)); !st) {
        (void)conn.exec("ROLLBACK");
        return st;
    }
    if (auto st = conn.exec("COMMIT"); !st) {
        // A commit that failed but left the transaction open (a busy
        // database) must not leave it open for the next user of the
        // connection, who would then write into a transaction never
        // committed.
        if (!conn.in_autocommit()) (void)conn.exec("ROLLBACK");
        return st;
    }
    (void)stats::backfill_encounters_from_scoreboards(conn);
    return {};
}

}  // namespace qivo::sync
