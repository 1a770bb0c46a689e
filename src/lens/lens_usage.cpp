/*
 * Keeps one row per lens in SQLite with a running total and the part of it already reported, and
 * tells the front end each new total. Recording takes the database lock itself, writes and reads
 * back, then emits after the lock is gone. The report side works on a connection its caller has
 * already locked, while the read of all totals locks on its own. Failures end in an early return
 * or an empty result.
 */
#include "lens/lens_usage.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "stats/stats_db.hpp"

namespace qivo::lens {

const std::string_view kLensUsageSchema = "CREATE TABLE IF NOT EXISTS lens_usage (\n"
                                          "    lens_id  TEXT PRIMARY KEY,\n"
                                          "    name     TEXT,\n"
                                          "    count    INTEGER NOT NULL DEFAULT 0,\n"
                                          "    synced   INTEGER NOT NULL DEFAULT 0,\n"
                                          "    last_at  INTEGER\n"
                                          ")";

namespace {

// The first use inserts a row with count 1 and synced 0; a later one adds 1 and takes over the
// newest name and time. The conflict branch leaves synced alone, so a row at count 5, synced 3
// becomes 6 and 3, and its unreported part grows from 2 to 3.
constexpr std::string_view kCountUse = "INSERT INTO lens_usage (lens_id, name, count, synced, last_at)\n"
                                       "VALUES (?1, ?2, 1, 0, ?3)\n"
                                       "ON CONFLICT(lens_id) DO UPDATE SET\n"
                                       "count = count + 1,\n"
                                       "name = excluded.name,\n"
                                       "last_at = excluded.last_at";
constexpr std::string_view kReadCount = "SELECT count FROM lens_usage WHERE lens_id = ?1";

// The upsert and its read-back; the caller holds the lock.
Result<std::int64_t> count_one_use(SqliteConnection& conn, const std::string& id, const std::string& name,
                                   std::int64_t now) {
    {
        // The block ends the upsert's use of its cached statement before the read-back is
        // prepared.
        auto upsert = conn.prepare_cached(kCountUse);
        if (!upsert) return fail(upsert.error());
        if (auto st = (*upsert)->bind_all(id, name, now); !st) return fail(st.error());
        if (auto st = (*upsert)->run(); !st) return fail(st.error());
    }
    auto read = conn.prepare_cached(kReadCount);
    if (!read) return fail(read.error());
    if (auto st = (*read)->bind_all(id); !st) return fail(st.error());
    return (*read)->single_int64();
}

}  // namespace

Status init_lens_usage_schema(SqliteConnection& conn) { return conn.exec(kLensUsageSchema); }

void record_lens_usage(app::App& app, std::string_view lens_id, std::string_view name) {
    const std::string id(trim_ws(lens_id));
    if (id.empty()) return;
    const std::string shown(trim_ws(name));
    const std::int64_t now = unix_now_secs(app.clock());
    auto db = app.states().get<stats::StatsDb>();
    // A caller that still holds the lock would wait on itself for ever.
    if (!db || db->held_by_this_thread()) return;
    // Holds a failure until the locked block assigns the real result; it is declared out here so
    // that the value outlives the connection guard and the emit below runs without the lock.
    Result<std::int64_t> count = fail("");
    {
        auto conn = db->lock();
        count = count_one_use(*conn, id, shown, now);
    }
    if (!count) return;
    nlohmann::json payload = nlohmann::json::object();
    payload["lensId"] = id;
    payload["count"] = *count;
    (void)app.shell().emit("lens:usage", payload.dump());
}

std::vector<LensUsageDelta> pending_lens_usage_deltas(SqliteConnection& conn) {
    std::vector<LensUsageDelta> out;
    // The difference is computed in the query: count 7 with synced 4 gives a delta of 3, and a
    // lens with both at 7 is left out. Nothing here moves synced forward, so asking twice returns
    // the same deltas.
    auto stmt = conn.prepare_cached("SELECT lens_id, name, count - synced AS delta FROM lens_usage WHERE count > synced");
    if (!stmt) return out;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        auto columns = row.read<std::string, std::optional<std::string>, std::int64_t>();
        if (!columns) return;  // unreadable: skipped, the others still count
        auto& [id, name, delta] = *columns;
        // The name column may be NULL, which becomes an empty string here.
        out.push_back({std::move(id), name.value_or(std::string()), delta});
    });
    return out;
}

std::map<std::string, std::int64_t> lens_usage_counts(app::App& app) {
    std::map<std::string, std::int64_t> out;
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return out;
    auto conn = db->lock();
    auto stmt = conn->prepare_cached("SELECT lens_id, count FROM lens_usage WHERE count > 0");
    if (!stmt) return out;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto columns = row.read<std::string, std::int64_t>();
        if (columns) out[std::get<0>(*columns)] = std::get<1>(*columns);
    });
    // A walk that fails midway drops what was gathered, so a partial map is not mistaken for the
    // full totals.
    if (!walked) return {};
    return out;
}

}  // namespace qivo::lens
