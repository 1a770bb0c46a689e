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
    return std::exchange(match_, std::nullopt);
}

bool MatchRecorder::in_progress() const {
    std::lock_guard lock(mu_);
    return match_.has_value();
}

namespace {

std::optional<std::int64_t> cached_single_int64(SqliteConnection& conn, std::string_view sql) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return std::nullopt;
    auto value = (*stmt)->single_int64();
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

std::optional<std::int64_t> latest_session_id(SqliteConnection& conn) {
    return cached_single_int64(conn, "SELECT id FROM sessions ORDER BY id DESC LIMIT 1");
}

std::optional<std::int64_t> latest_cs_rating(SqliteConnection& conn) {
    return cached_single_int64(
        conn, "SELECT cs_rating FROM matches WHERE cs_rating IS NOT NULL ORDER BY started_at DESC LIMIT 1");
}

std::optional<std::int64_t> stats_latest_cs_rating(app::App& app) {
    auto db = app.states().get<StatsDb>();
    if (!db) return std::nullopt;
    auto lock = db->lock();
    return latest_cs_rating(lock.conn());
}

}  // namespace qivo::stats
