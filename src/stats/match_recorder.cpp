/*
 * Guards the match in progress with a mutex and answers small questions about sessions and
 * ratings. The optional look-ups turn a failed query and an absent row alike into none. They
 * expect a locked connection, except `stats_latest_cs_rating`, which finds the database and locks
 * it itself.
 */
#include "stats/match_recorder.hpp"

#include "app/app.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

void MatchRecorder::replace(MatchInProgress match) {
    std::lock_guard lock(mu_);
    match_ = std::move(match);
}

std::optional<MatchInProgress> MatchRecorder::take() {
    std::lock_guard lock(mu_);
    // A plain move would leave the optional engaged with an emptied match, and `in_progress` would
    // still say yes; the exchange resets it.
    return std::exchange(match_, std::nullopt);
}

bool MatchRecorder::in_progress() const {
    std::lock_guard lock(mu_);
    return match_.has_value();
}

namespace {

// The value, or none when the look-up failed or found no row.
std::optional<std::int64_t> value_or_none(Result<std::int64_t> value) {
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

std::optional<std::int64_t> latest_session_id(SqliteConnection& conn) {
    return value_or_none(conn.query_int64("SELECT id FROM sessions ORDER BY id DESC LIMIT 1"));
}

std::optional<std::int64_t> latest_cs_rating(SqliteConnection& conn) {
    return value_or_none(conn.query_int64(
        "SELECT cs_rating FROM matches WHERE cs_rating IS NOT NULL ORDER BY started_at DESC LIMIT 1"));
}

std::optional<std::int64_t> session_last_activity(SqliteConnection& conn, std::int64_t session_id) {
    return value_or_none(conn.query_int64("SELECT COALESCE(ended_at, started_at) FROM sessions WHERE id=?1", session_id));
}

bool session_exists(SqliteConnection& conn, std::int64_t session_id) {
    // COUNT(*) gives a row even for an unknown id, with 0 in it, so the 1 stands in only when the
    // query itself fails.
    return conn.query_int64("SELECT COUNT(*) FROM sessions WHERE id=?1", session_id).value_or(1) != 0;
}

std::optional<std::int64_t> stats_latest_cs_rating(app::App& app) {
    auto db = app.states().get<StatsDb>();
    if (!db) return std::nullopt;
    auto lock = db->lock();
    return latest_cs_rating(lock.conn());
}

}  // namespace qivo::stats
