/*
 * Reads and writes single entries of a key-value table through cached prepared statements on the
 * caller's connection. A read folds a failed prepare, bind or step into the same empty result as a
 * missing row, while a write hands its error back.
 */
#include "stats/meta.hpp"

namespace qivo::stats {

std::optional<std::string> meta_get(SqliteConnection& conn, std::string_view key) {
    auto stmt = conn.prepare_cached("SELECT value FROM meta WHERE key=?1");
    if (!stmt || !(*stmt)->bind(1, key)) return std::nullopt;
    auto row = (*stmt)->step();
    if (!row || !*row) return std::nullopt;
    auto value = (*stmt)->row().text(0);
    if (!value) return std::nullopt;
    return std::move(*value);
}

Status meta_put(SqliteConnection& conn, std::string_view key, std::string_view value) {
    auto stmt = conn.prepare_cached(
        "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(key, value); !st) return st;
    return (*stmt)->run();
}

}  // namespace qivo::stats
