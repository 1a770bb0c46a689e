#include "lens/lens_usage.hpp"

#include "core/sqlite.hpp"

namespace qivo::lens {

Status init_lens_usage_schema(SqliteConnection& conn) {
    return conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS lens_usage (
    lens_id TEXT PRIMARY KEY,
    name TEXT,
    count INTEGER NOT NULL DEFAULT 0,
    synced INTEGER NOT NULL DEFAULT 0,
    last_at INTEGER
)
)sql");
}

std::vector<LensUsageDelta> pending_lens_usage_deltas(SqliteConnection& conn) {
    std::vector<LensUsageDelta> out;
    auto stmt = conn.prepare_cached("SELECT lens_id, name, count - synced AS delta FROM lens_usage WHERE count > synced");
    if (!stmt) return out;
    bool unreadable = false;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto columns = row.read<std::string, std::optional<std::string>, std::int64_t>();
        if (!columns) {
            unreadable = true;
            return;
        }
        auto& [id, name, delta] = *columns;
        out.push_back({std::move(id), name.value_or(std::string()), delta});
    });
    if (!walked || unreadable) return {};
    return out;
}

}  // namespace qivo::lens
