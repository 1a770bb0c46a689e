/*
 * Turns rows of the matches table into MatchRow records and serves them in pages.
 * stats_get_history takes the database lock and calls history_page, which counts the matches,
 * selects one page and passes each row to read_match_row. Column positions are looked up by name
 * on the first row and reused for the rest. A row that does not read is counted and left out,
 * while a failing statement ends the whole page with its error.
 */
#include "stats/history.hpp"

#include <fmt/format.h>

#include "stats/match_figures.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

// The columns of a MatchRow, in field order.
constexpr std::array<std::string_view, MatchColumns::kCount> kColumnNames = {
    "id",         "map",           "mode",           "started_at",      "ended_at",       "result",
    "score_self", "score_enemy",   "kills",          "deaths",          "assists",        "mvps",
    "score",      "adr",           "hs_pct",         "cs_rating",       "cs_rating_delta", "source",
    "rating_delta_exact", "cs_rating_source", "ocr_pre_rating", "ocr_confidence", "demo_url", "region",
    "scoreboard", "session_id", "rounds_played", "recorded_from_round", "unreadable_figures"};

// Reads field `i` with `read(row, index)`, or fails as a read by name would
// when the statement has no such column.
template <class Read>
auto read_field(const SqliteRow& row, const MatchColumns& cols, std::size_t i, Read read)
    -> decltype(read(row, 0)) {
    // `i` is a place in kColumnNames, `index` the place in the statement's row. The two differ
    // when the table has its columns in another order, so only `index` may be used on the row.
    const int index = cols.at(i);
    if (index < 0) return fail(fmt::format("Invalid column name: {}", kColumnNames[i]));
    return read(row, index);
}

// Assigns a checked column read to a field, or hands the error up.
#define QIVO_READ_COLUMN(field, i, method)                                                                  \
    do {                                                                                                    \
        auto value_ = read_field(row, cols, i, [](const SqliteRow& r, int at) { return r.method(at); });  \
        if (!value_) return fail(std::move(value_.error()));                                                \
        m.field = std::move(*value_);                                                                       \
    } while (0)

}  // namespace

// A missing column is no error yet: it is kept as -1, and the read of that field fails later with
// the column's name.
MatchColumns::MatchColumns(const SqliteRow& row) {
    for (std::size_t i = 0; i < kCount; ++i) index_[i] = row.column_index(kColumnNames[i]).value_or(-1);
}

// The numbers are places in kColumnNames, so a column added or moved there needs the same change
// here and in kCount. The first failing read returns at once, and the fields read so far are
// dropped.
Result<MatchRow> read_match_row(const SqliteRow& row, const MatchColumns& cols) {
    MatchRow m;
    QIVO_READ_COLUMN(id, 0, int64);
    QIVO_READ_COLUMN(map, 1, text);
    QIVO_READ_COLUMN(mode, 2, text);
    QIVO_READ_COLUMN(started_at, 3, int64);
    QIVO_READ_COLUMN(ended_at, 4, opt_int64);
    QIVO_READ_COLUMN(result, 5, text);
    QIVO_READ_COLUMN(score_self, 6, opt_int64);
    QIVO_READ_COLUMN(score_enemy, 7, opt_int64);
    QIVO_READ_COLUMN(kills, 8, int64);
    QIVO_READ_COLUMN(deaths, 9, int64);
    QIVO_READ_COLUMN(assists, 10, int64);
    QIVO_READ_COLUMN(mvps, 11, int64);
    QIVO_READ_COLUMN(score, 12, int64);
    QIVO_READ_COLUMN(adr, 13, opt_real);
    QIVO_READ_COLUMN(hs_pct, 14, opt_real);
    QIVO_READ_COLUMN(cs_rating, 15, opt_int64);
    QIVO_READ_COLUMN(cs_rating_delta, 16, opt_int64);
    QIVO_READ_COLUMN(source, 17, text);
    {
        // Read by hand because the column holds an integer and the field a bool: 0 gives false,
        // any other number true, and NULL leaves the field empty.
        auto exact = read_field(row, cols, 18, [](const SqliteRow& r, int at) { return r.opt_int64(at); });
        if (!exact) return fail(std::move(exact.error()));
        if (*exact) m.rating_exact = **exact != 0;
    }
    QIVO_READ_COLUMN(cs_rating_source, 19, opt_text);
    QIVO_READ_COLUMN(ocr_pre_rating, 20, opt_int64);
    QIVO_READ_COLUMN(ocr_confidence, 21, opt_int64);
    QIVO_READ_COLUMN(demo_url, 22, opt_text);
    QIVO_READ_COLUMN(region, 23, opt_text);
    // Bad scoreboard content never spoils the row: it just reads as none.
    if (const int i = cols.at(24); i < 0)
        return fail("Invalid column name: scoreboard");
    else if (const SqlType type = row.type(i); type == SqlType::Text) {
        m.scoreboard = stats::StoredScoreboard::from_text(row.raw_text(i));
        // Empty text counts as no scoreboard, like NULL: both fields stay empty and nothing is
        // reported.
        if (!m.scoreboard && !row.raw_text(i).empty())
            m.scoreboard_unreadable = "the stored scoreboard is not one this version can read";
    } else if (type != SqlType::Null) {
        m.scoreboard_unreadable = "the stored scoreboard is not text";
    }
    QIVO_READ_COLUMN(session_id, 25, opt_int64);
    QIVO_READ_COLUMN(rounds_played, 26, opt_int64);
    QIVO_READ_COLUMN(recorded_from_round, 27, opt_int64);
    QIVO_READ_COLUMN(unreadable_figures, 28, opt_text);
    // The field ends up with what unreadable_words makes of the stored text, not with the text
    // itself.
    if (m.unreadable_figures) m.unreadable_figures = unreadable_words(*m.unreadable_figures);
    return m;
}

#undef QIVO_READ_COLUMN

// Looks up all 29 names for this one row; a loop over many rows should build MatchColumns once and
// use the other overload.
Result<MatchRow> read_match_row(const SqliteRow& row) { return read_match_row(row, MatchColumns(row)); }

Result<HistoryPage> history_page(SqliteConnection& conn, std::int64_t limit, std::int64_t offset,
                                 const std::optional<std::string>& map_filter) {
    HistoryPage page;
    // The total ignores limit and offset but uses the same map filter as the page below, so that
    // the two agree.
    auto total = map_filter ? conn.query_int64("SELECT COUNT(*) FROM matches WHERE map=?1", *map_filter)
                            : conn.query_int64("SELECT COUNT(*) FROM matches");
    if (!total) return fail(std::move(total.error()));
    page.total = *total;

    // The id breaks ties between equal start times. Without it their order would be open, and a
    // match could show up on two pages or on none.
    auto stmt = map_filter ? conn.prepare_cached(
                                 "SELECT * FROM matches WHERE map=?1 ORDER BY started_at DESC, id DESC LIMIT ?2 OFFSET ?3")
                           : conn.prepare_cached("SELECT * FROM matches ORDER BY started_at DESC, id DESC LIMIT ?1 OFFSET ?2");
    if (!stmt) return fail(std::move(stmt.error()));
    // The placeholders shift with the filter: limit is ?2 and offset ?3 behind a map, but ?1 and
    // ?2 without one, so the bound values must follow the same choice as the SQL text.
    Status bound = map_filter ? (*stmt)->bind_all(*map_filter, limit, offset) : (*stmt)->bind_all(limit, offset);
    if (!bound) return fail(std::move(bound.error()));
    std::optional<MatchColumns> columns;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        // Looked up on the first row, since the positions are read from a row; a page without rows
        // needs none.
        if (!columns) columns.emplace(row);
        auto m = read_match_row(row, *columns);
        if (m) {
            page.items.push_back(std::move(*m));
            return;
        }
        // The old value is tested, so only the first bad row leaves its reason. With 20 rows
        // selected and 2 of them bad, items holds 18 and unreadable is 2.
        if (page.unreadable++ == 0) page.unreadable_reason = std::move(m.error());
    });
    if (!walked) return fail(std::move(walked.error()));
    return page;
}

Result<HistoryPage> stats_get_history(StatsDb& db, std::int64_t limit, std::int64_t offset,
                                      const std::optional<std::string>& map_filter) {
    // One hold spans the count and the page, so no other user of this lock can add or remove a
    // match between them.
    auto lock = db.lock();
    return history_page(lock.conn(), limit, offset, map_filter);
}

}  // namespace qivo::stats
