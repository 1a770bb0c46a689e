#include "stats/live_rank.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/utf8_scan.hpp"
#include "stats/live_rating.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

// Limits of one match's change that a plausible rating respects.
constexpr std::int64_t kLossMaxGain = 100;
constexpr std::int64_t kWinMaxLoss = 100;
constexpr std::int64_t kTieMaxMove = 700;
constexpr std::int64_t kAnyMaxMove = 1500;
// How far a reading may lie from the rating before it, and how much more per
// unrated match in between.
constexpr std::int64_t kContinuity = 1200;
constexpr std::int64_t kGapPerMatch = 1000;

// The stored texts the walk tells apart; any other valid text is `Other`.
enum class RatingSource : std::uint8_t { Gc, Ocr, Other, None };
enum class MatchResult : std::uint8_t { Win, Loss, Tie, Other };

struct RatingRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> cs_rating;
    RatingSource source = RatingSource::None;
    std::optional<std::int64_t> delta;
    std::optional<std::int64_t> ocr_pre_rating;
    std::int64_t ocr_confidence = 0;
    MatchResult result = MatchResult::Other;
    std::optional<std::int64_t> exact;

    // The row's own pre-match reading, when it is confident enough.
    std::optional<std::int64_t> reading() const {
        if (ocr_confidence >= kReadingMinConfidence) return ocr_pre_rating;
        return std::nullopt;
    }
};

struct RatingOutcome {
    std::optional<std::int64_t> rating;
    std::optional<std::int64_t> delta;
    RatingSource source = RatingSource::None;  // None, Gc or Ocr
    std::optional<std::int64_t> exact;
};

std::optional<std::string_view> source_text(RatingSource source) {
    switch (source) {
        case RatingSource::Gc: return "gc";
        case RatingSource::Ocr: return "ocr";
        default: return std::nullopt;
    }
}

// b - a, or none when it does not fit in 64 bits (foreign data).
std::optional<std::int64_t> difference(std::int64_t b, std::int64_t a) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(b, a, &out)) return std::nullopt;
    return out;
}

bool within(std::int64_t a, std::int64_t b, std::int64_t limit) {
    auto d = difference(a, b);
    return d && *d >= -limit && *d <= limit;
}

bool implausible(MatchResult result, std::int64_t delta) {
    if (result == MatchResult::Loss && delta > kLossMaxGain) return true;
    if (result == MatchResult::Win && delta < -kWinMaxLoss) return true;
    if (result == MatchResult::Tie && (delta > kTieMaxMove || delta < -kTieMaxMove)) return true;
    return delta > kAnyMaxMove || delta < -kAnyMaxMove;
}

// Column readers of the reconciliation's rows: the same checks as the
// connection's typed reads (an integer stored as an integer, a text as valid
// UTF-8 text, NULL only where allowed), without building texts. Each value
// is found once and its storage class read once.
bool read_integer(SqlValue value, std::int64_t& out) {
    if (value.type() != SqlType::Integer) return false;
    out = value.raw_int64();
    return true;
}

bool read_integer(SqlValue value, std::optional<std::int64_t>& out) {
    const SqlType t = value.type();
    if (t == SqlType::Null) {
        out.reset();
        return true;
    }
    if (t != SqlType::Integer) return false;
    out = value.raw_int64();
    return true;
}

// The position of a text value in `known` (known.size() for any other
// text), or none when the value is not a valid text.
template <std::size_t N>
std::optional<std::size_t> text_choice(SqlValue value, const std::array<std::string_view, N>& known) {
    if (value.type() != SqlType::Text) return std::nullopt;
    const std::string_view text = value.raw_text();
    for (std::size_t i = 0; i < N; ++i)
        if (text == known[i]) return i;
    if (!utf8_valid(text)) return std::nullopt;
    return N;
}

constexpr std::array<std::string_view, 2> kSourceTexts = {"gc", "ocr"};           // RatingSource order
constexpr std::array<std::string_view, 3> kResultTexts = {"win", "loss", "tie"};  // MatchResult order

bool read_rating_row(const SqliteRow& row, RatingRow& out) {
    std::optional<std::int64_t> confidence;
    if (!read_integer(row.value(0), out.id) || !read_integer(row.value(1), out.cs_rating)) return false;
    out.source = RatingSource::None;
    if (const SqlValue source_value = row.value(2); source_value.type() != SqlType::Null) {
        auto source = text_choice(source_value, kSourceTexts);
        if (!source) return false;
        out.source = static_cast<RatingSource>(*source);
    }
    auto result = text_choice(row.value(6), kResultTexts);
    if (!result || !read_integer(row.value(3), out.delta) || !read_integer(row.value(4), out.ocr_pre_rating) ||
        !read_integer(row.value(5), confidence) || !read_integer(row.value(7), out.exact))
        return false;
    out.result = static_cast<MatchResult>(*result);
    out.ocr_confidence = confidence.value_or(0);
    return true;
}

// The columns the walk reads, in the order read_rating_row takes them.
#define QIVO_RATING_COLUMNS                                                                          \
    "id, cs_rating, cs_rating_source, cs_rating_delta, ocr_pre_rating, ocr_confidence, result, " \
    "rating_delta_exact"

// Appends the premier matches in time order to `rows`. The statement is
// answered from the index idx_matches_mode_rating alone: the rows
// themselves, with their stored scoreboards, are never read.
Status read_rating_rows(SqliteConnection& conn, std::vector<RatingRow>& rows) {
    auto stmt = conn.prepare_cached("SELECT " QIVO_RATING_COLUMNS
                                    " FROM matches WHERE mode = 'premier' ORDER BY started_at ASC, id ASC");
    if (!stmt) return fail(std::move(stmt.error()));
    // A failing step ends the list where it is; rows that do not read are
    // passed over.
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        RatingRow& r = rows.emplace_back();
        if (!read_rating_row(row, r)) rows.pop_back();
    });
    return {};
}

// Where the walk stands after a row: whether that row was rated and its
// rating, the last rating so far and the unrated rows since it.
struct WalkState {
    bool prev_rated = false;
    std::optional<std::int64_t> prev_rating;
    std::optional<std::int64_t> last_rated;
    std::int64_t gap = 0;
};

// The walk over `rows` from `state`: one outcome per row, in order, into
// `out` (as many as rows). A row's outcome depends on the state before it,
// the row and the next row's reading only.
void reconcile(const std::vector<RatingRow>& rows, WalkState state, std::vector<RatingOutcome>& out) {
    out.assign(rows.size(), RatingOutcome{});
    bool& prev_rated = state.prev_rated;
    std::optional<std::int64_t>& prev_rating = state.prev_rating;
    std::optional<std::int64_t>& last_rated = state.last_rated;
    std::int64_t& gap = state.gap;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RatingRow& row = rows[i];
        const std::optional<std::int64_t> before = row.reading() ? row.reading() : prev_rating;
        const bool gc_rated =
            row.cs_rating && *row.cs_rating > 0 &&
            (row.source == RatingSource::Gc || (row.source == RatingSource::None && !row.ocr_pre_rating));
        const std::optional<std::int64_t> next = i + 1 < rows.size() ? rows[i + 1].reading() : std::nullopt;
        const std::int64_t exact_if_prev = prev_rated ? 1 : 0;

        RatingOutcome& result = out[i];
        if (gc_rated && row.delta && *row.delta != 0) {
            result = {row.cs_rating, row.delta, RatingSource::Gc, exact_if_prev};
        } else {
            std::optional<std::int64_t> rating;
            RatingSource source = RatingSource::None;
            if (gc_rated) {
                rating = row.cs_rating;
                source = RatingSource::Gc;
            } else if (next) {
                bool continuous = true;
                if (prev_rated) {
                    continuous = before && within(*before, *next, kContinuity);
                } else if (before && within(*before, *next, kContinuity)) {
                    continuous = true;
                } else if (last_rated) {
                    continuous = within(*last_rated, *next, kGapPerMatch * gap + kContinuity);
                }
                if (continuous) {
                    rating = next;
                    source = RatingSource::Ocr;
                }
            }
            if (!rating) {
                result = {};
            } else if (!before) {
                result = {rating, std::nullopt, source, 0};
            } else {
                auto delta = difference(*rating, *before);
                if (delta && !implausible(row.result, *delta)) {
                    result = {rating, delta, source, exact_if_prev};
                } else {
                    result = {rating, std::nullopt, source, prev_rated && gc_rated ? 1 : 0};
                }
            }
        }

        prev_rated = result.rating.has_value();
        prev_rating = result.rating;
        if (result.rating) {
            last_rated = result.rating;
            gap = 0;
        } else {
            ++gap;
        }
    }
}

bool stored_as(const RatingRow& row, const RatingOutcome& outcome) {
    return row.cs_rating == outcome.rating && row.delta == outcome.delta && row.source == outcome.source &&
           row.exact == outcome.exact;
}

}  // namespace

std::optional<LiveRank> live_rank_get(SqliteConnection& conn, std::int64_t now) {
    std::optional<LiveRank> live;
    {
        auto stmt = conn.prepare_cached("SELECT rating, map, captured_at FROM live_rank WHERE id = 1");
        if (!stmt) return std::nullopt;
        auto stepped = (*stmt)->step();
        if (!stepped || !*stepped) return std::nullopt;
        auto r = (*stmt)->row().read<std::int64_t, std::string, std::int64_t>();
        if (!r) return std::nullopt;
        live = LiveRank{std::get<0>(*r), std::move(std::get<1>(*r)), std::get<2>(*r)};
    }
    if (secs_since(live->captured_at, now) > kLiveRankMaxAgeSecs) {
        (void)conn.exec("DELETE FROM live_rank");
        return std::nullopt;
    }
    return live;
}

Status live_rank_set(SqliteConnection& conn, std::int64_t rating, std::string_view map, std::int64_t captured_at) {
    auto stmt = conn.prepare_cached(
        "INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, ?1, ?2, ?3) "
        "ON CONFLICT(id) DO UPDATE SET rating = excluded.rating, map = excluded.map, "
        "captured_at = excluded.captured_at");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(rating, map, captured_at); !st) return st;
    return (*stmt)->run();
}

namespace {

// The rows and outcomes of the last full pass on this thread, kept so that
// the next pass reuses their memory instead of growing new vectors.
struct RatingScratch {
    std::vector<RatingRow> rows;
    std::vector<RatingOutcome> outcomes;
};

RatingScratch& rating_scratch() {
    thread_local RatingScratch scratch;
    return scratch;
}

// A live row newer than the newest stored match stands for the reading of
// the match after it: appended to `rows` as a row that is never written.
void append_live_row(SqliteConnection& conn, std::int64_t now, std::vector<RatingRow>& rows) {
    auto live = live_rank_get(conn, now);
    if (!live) return;
    auto newest = conn.query_int64("SELECT COALESCE(MAX(started_at), 0) FROM matches WHERE mode = 'premier'");
    if (live->captured_at <= newest.value_or(0)) return;
    RatingRow& virtual_row = rows.emplace_back();
    virtual_row.id = -1;
    virtual_row.ocr_pre_rating = live->rating;
    virtual_row.ocr_confidence = kLiveRowConfidence;
}

// Writes the outcomes of the first `stored` rows that differ from what is
// stored, together.
Status write_outcomes(SqliteConnection& conn, const std::vector<RatingRow>& rows,
                      const std::vector<RatingOutcome>& outcomes, std::size_t stored) {
    SqliteWriteGroup writes(conn);
    for (std::size_t i = 0; i < stored; ++i) {
        const RatingRow& row = rows[i];
        const RatingOutcome& outcome = outcomes[i];
        if (row.id <= 0 || stored_as(row, outcome)) continue;
        auto stmt = conn.prepare_cached(
            "UPDATE matches SET cs_rating = ?1, cs_rating_delta = ?2, cs_rating_source = ?3, rating_delta_exact = ?4 "
            "WHERE id = ?5");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(outcome.rating, outcome.delta, source_text(outcome.source), outcome.exact,
                                          row.id); !st)
            return st;
        if (auto st = (*stmt)->run(); !st) return st;
    }
    return writes.commit();
}

// How many stored rows the newest-match pass reads back at most while it
// looks for the last rated match; beyond it the full pass runs.
constexpr std::size_t kTailReadLimit = 256;

// The stored rows the newest-match pass needs, newest first: the newest
// (`tail[0]`) and the one before it, then the walk's state before those two
// from the stored ratings of the rows before them. None when the walk
// would need more than kTailReadLimit rows, or a step fails.
struct Tail {
    std::vector<RatingRow> rows;  // oldest first: the predecessor (if any), then the newest
    WalkState before;
};

std::optional<Tail> read_tail(SqliteConnection& conn) {
    auto stmt = conn.prepare_cached("SELECT " QIVO_RATING_COLUMNS
                                    " FROM matches WHERE mode = 'premier' ORDER BY started_at DESC, id DESC");
    if (!stmt) return std::nullopt;
    Tail tail;
    bool state_row_seen = false;  // the row right before the predecessor
    bool last_rated_found = false;
    std::size_t read = 0;
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) {
            (void)(*stmt)->reset();
            return std::nullopt;
        }
        if (!*more) break;
        if (++read > kTailReadLimit) {
            (void)(*stmt)->reset();
            return std::nullopt;
        }
        RatingRow row;
        if (!read_rating_row((*stmt)->row(), row)) continue;  // passed over, as the full pass does
        if (tail.rows.size() < 2) {
            tail.rows.push_back(row);
            continue;
        }
        if (!state_row_seen) {
            state_row_seen = true;
            tail.before.prev_rated = row.cs_rating.has_value();
            tail.before.prev_rating = row.cs_rating;
        }
        if (row.cs_rating) {
            tail.before.last_rated = row.cs_rating;
            last_rated_found = true;
            break;
        }
        ++tail.before.gap;
    }
    (void)(*stmt)->reset();
    // No rated row before: the walk starts unrated, with every row counted.
    if (!last_rated_found) tail.before.last_rated.reset();
    std::reverse(tail.rows.begin(), tail.rows.end());
    return tail;
}

}  // namespace

Status recompute_deltas(SqliteConnection& conn, std::int64_t now) {
    RatingScratch& scratch = rating_scratch();
    scratch.rows.clear();
    if (auto st = read_rating_rows(conn, scratch.rows); !st) return st;
    const std::size_t stored = scratch.rows.size();
    if (stored > 0) append_live_row(conn, now, scratch.rows);
    reconcile(scratch.rows, WalkState{}, scratch.outcomes);
    return write_outcomes(conn, scratch.rows, scratch.outcomes, stored);
}

Status recompute_newest_deltas(SqliteConnection& conn, std::int64_t match_id, std::int64_t now) {
    auto tail = read_tail(conn);
    if (!tail || tail->rows.empty() || tail->rows.back().id != match_id) return recompute_deltas(conn, now);
    const std::size_t stored = tail->rows.size();
    append_live_row(conn, now, tail->rows);
    std::vector<RatingOutcome> outcomes;
    reconcile(tail->rows, tail->before, outcomes);
    return write_outcomes(conn, tail->rows, outcomes, stored);
}

Status rank_reject_reading(StatsDb& db, LiveRatingState* live, std::int64_t match_id,
                           std::int64_t now) {
    auto lock = db.lock();
    SqliteConnection& conn = lock.conn();

    std::optional<std::string> source;
    std::int64_t started_at = 0;
    {
        auto stmt = conn.prepare_cached(
            "SELECT cs_rating_source, started_at FROM matches WHERE id = ?1 AND mode = 'premier'");
        if (!stmt || !(*stmt)->bind_all(match_id)) return fail(kMatchNotFoundText);
        auto stepped = (*stmt)->step();
        if (!stepped || !*stepped) return fail(kMatchNotFoundText);
        auto r = (*stmt)->row().read<std::optional<std::string>, std::int64_t>();
        if (!r) return fail(kMatchNotFoundText);
        source = std::move(std::get<0>(*r));
        started_at = std::get<1>(*r);
    }
    if (source != "ocr") return fail(kRejectGcText);

    std::optional<std::int64_t> next_id;
    {
        auto stmt = conn.prepare_cached(
            "SELECT id FROM matches WHERE mode = 'premier' AND (started_at > ?1 OR (started_at = ?1 AND id > ?2)) "
            "ORDER BY started_at ASC, id ASC LIMIT 1");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(started_at, match_id); !st) return st;
        auto stepped = (*stmt)->step();
        if (!stepped) return fail(std::move(stepped.error()));
        if (*stepped) next_id = (*stmt)->row().raw_int64(0);
    }

    SqliteWriteGroup writes(conn);
    if (next_id) {
        auto stmt = conn.prepare_cached("UPDATE matches SET ocr_pre_rating = NULL, ocr_confidence = NULL WHERE id = ?1");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(*next_id); !st) return st;
        if (auto st = (*stmt)->run(); !st) return st;
    } else {
        // The newest match: its rating came from the live reading.
        (void)conn.exec("DELETE FROM live_rank");
        if (live) (void)take_live_rating(*live);
    }
    if (auto st = recompute_deltas(conn, now); !st) return st;
    return writes.commit();
}

}  // namespace qivo::stats
