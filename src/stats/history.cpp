#include "stats/history.hpp"

#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

// Assigns a checked column read to a field, or hands the error up.
#define QIVO_READ_COLUMN(field, read)            \
    do {                                         \
        auto value_ = (read);                    \
        if (!value_) return fail(std::move(value_.error())); \
        m.field = std::move(*value_);            \
    } while (0)

}  // namespace

Result<MatchRow> read_match_row(const SqliteRow& row) {
    MatchRow m;
    QIVO_READ_COLUMN(id, row.int64("id"));
    QIVO_READ_COLUMN(map, row.text("map"));
    QIVO_READ_COLUMN(mode, row.text("mode"));
    QIVO_READ_COLUMN(started_at, row.int64("started_at"));
    QIVO_READ_COLUMN(ended_at, row.opt_int64("ended_at"));
    QIVO_READ_COLUMN(result, row.text("result"));
    QIVO_READ_COLUMN(score_self, row.opt_int64("score_self"));
    QIVO_READ_COLUMN(score_enemy, row.opt_int64("score_enemy"));
    QIVO_READ_COLUMN(kills, row.int64("kills"));
    QIVO_READ_COLUMN(deaths, row.int64("deaths"));
    QIVO_READ_COLUMN(assists, row.int64("assists"));
    QIVO_READ_COLUMN(mvps, row.int64("mvps"));
    QIVO_READ_COLUMN(score, row.int64("score"));
    QIVO_READ_COLUMN(adr, row.opt_real("adr"));
    QIVO_READ_COLUMN(hs_pct, row.opt_real("hs_pct"));
    QIVO_READ_COLUMN(cs_rating, row.opt_int64("cs_rating"));
    QIVO_READ_COLUMN(cs_rating_delta, row.opt_int64("cs_rating_delta"));
    QIVO_READ_COLUMN(source, row.text("source"));
    {
        auto exact = row.opt_int64("rating_delta_exact");
        if (!exact) return fail(std::move(exact.error()));
        if (*exact) m.rating_exact = **exact != 0;
    }
    QIVO_READ_COLUMN(cs_rating_source, row.opt_text("cs_rating_source"));
    QIVO_READ_COLUMN(ocr_pre_rating, row.opt_int64("ocr_pre_rating"));
    QIVO_READ_COLUMN(ocr_confidence, row.opt_int64("ocr_confidence"));
    QIVO_READ_COLUMN(demo_url, row.opt_text("demo_url"));
    QIVO_READ_COLUMN(region, row.opt_text("region"));
    // Bad scoreboard content never spoils the row: it just reads as none.
    if (auto i = row.column_index("scoreboard"); i && row.type(*i) == SqlType::Text)
        m.scoreboard = sync::parse_scoreboard(row.raw_text(*i));
    else if (!i)
        return fail("Invalid column name: scoreboard");
    QIVO_READ_COLUMN(session_id, row.opt_int64("session_id"));
    return m;
}

#undef QIVO_READ_COLUMN

Result<HistoryPage> history_page(SqliteConnection& conn, std::int64_t limit, std::int64_t offset,
                                 const std::optional<std::string>& map_filter) {
    HistoryPage page;
    auto total = map_filter ? conn.query_int64("SELECT COUNT(*) FROM matches WHERE map=?1", *map_filter)
                            : conn.query_int64("SELECT COUNT(*) FROM matches");
    if (!total) return fail(std::move(total.error()));
    page.total = *total;

    auto stmt = map_filter ? conn.prepare_cached(
                                 "SELECT * FROM matches WHERE map=?1 ORDER BY started_at DESC, id DESC LIMIT ?2 OFFSET ?3")
                           : conn.prepare_cached("SELECT * FROM matches ORDER BY started_at DESC, id DESC LIMIT ?1 OFFSET ?2");
    if (!stmt) return fail(std::move(stmt.error()));
    Status bound = map_filter ? (*stmt)->bind_all(*map_filter, limit, offset) : (*stmt)->bind_all(limit, offset);
    if (!bound) return fail(std::move(bound.error()));
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        if (auto m = read_match_row(row)) page.items.push_back(std::move(*m));
    });
    if (!walked) return fail(std::move(walked.error()));
    return page;
}

Result<HistoryPage> stats_get_history(StatsDb& db, std::int64_t limit, std::int64_t offset,
                                      const std::optional<std::string>& map_filter) {
    auto lock = db.lock();
    return history_page(lock.conn(), limit, offset, map_filter);
}

}  // namespace qivo::stats
