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
    while (true) {
        auto more = (*stmt)->step();
        if (!more) return {};
        if (!*more) break;
        auto row = (*stmt)->row();
        auto id = row.text(0);
        auto name = row.opt_text(1);
        auto delta = row.int64(2);
        if (!id || !name || !delta) return {};
        out.push_back({std::move(*id), name->value_or(std::string()), *delta});
    }
    return out;
}

}  // namespace qivo::lens
