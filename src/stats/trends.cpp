/*
 * Answers the statistics pages from the stored matches, computed anew on each call. The functions
 * that take a SqliteConnection do the work and lock nothing; the stats_get_ functions wrap them in
 * one hold of the StatsDb lock, so the session lookup and the rows that follow see no change by
 * another user of this connection. Code that already holds the lock must call the connection
 * versions, as the mutex is not recursive.
 */
#include "stats/trends.hpp"

#include <algorithm>

#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

Result<std::vector<TrendPoint>> trend_points(SqliteConnection& conn, std::int64_t limit, bool session_only) {
    std::optional<std::int64_t> session;
    if (session_only) {
        session = latest_session_id(conn);
        // This return is needed, not just a shortcut: an empty session selects the unfiltered
        // statement below, which would show all matches as the current session.
        if (!session) return std::vector<TrendPoint>{};
    }
    // Newest first, so that LIMIT keeps the latest matches; id settles the order of matches that
    // started in the same second.
    auto stmt = session ? conn.prepare_cached(
                              "SELECT started_at, kills, deaths, adr FROM matches WHERE session_id = ?1 "
                              "ORDER BY started_at DESC, id DESC LIMIT ?2")
                        : conn.prepare_cached(
                              "SELECT started_at, kills, deaths, adr FROM matches "
                              "ORDER BY started_at DESC, id DESC LIMIT ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    // The limit is ?2 when a session is bound and ?1 otherwise, so the binding must follow the
    // statement chosen above.
    Status bound = session ? (*stmt)->bind_all(*session, limit) : (*stmt)->bind_all(limit);
    if (!bound) return fail(std::move(bound.error()));

    std::vector<TrendPoint> points;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::int64_t, std::int64_t, std::int64_t, std::optional<double>>();
        if (!r) return;
        const auto& [started, kills, deaths, adr] = *r;
        // Deaths count as at least 1: 12 kills with 0 deaths give 12.0, and 12 with 8 give 1.5.
        const double kd = static_cast<double>(kills) / static_cast<double>(std::max<std::int64_t>(deaths, 1));
        points.push_back(TrendPoint{started, kd, adr});
    });
    if (!walked) return fail(std::move(walked.error()));
    // Rows started at 300, 200 and 100 become 100, 200 and 300, the order of a time axis.
    std::reverse(points.begin(), points.end());
    return points;
}

Result<std::vector<MapStat>> map_stats(SqliteConnection& conn, bool session_only) {
    std::optional<std::int64_t> session;
    if (session_only) {
        session = latest_session_id(conn);
        if (!session) return std::vector<MapStat>{};
    }
    // A match counts as won only when its result is exactly 'win'; anything else still counts as
    // played. Maps with equal counts come in no fixed order.
    auto stmt = session ? conn.prepare_cached(
                              "SELECT map, COUNT(*) AS n, SUM(CASE WHEN result = 'win' THEN 1 ELSE 0 END) "
                              "FROM matches WHERE map != '' AND session_id = ?1 GROUP BY map ORDER BY n DESC")
                        : conn.prepare_cached(
                              "SELECT map, COUNT(*) AS n, SUM(CASE WHEN result = 'win' THEN 1 ELSE 0 END) "
                              "FROM matches WHERE map != '' GROUP BY map ORDER BY n DESC");
    if (!stmt) return fail(std::move(stmt.error()));
    if (session)
        if (auto st = (*stmt)->bind(1, *session); !st) return fail(std::move(st.error()));

    std::vector<MapStat> stats;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::string, std::int64_t, std::optional<std::int64_t>>();
        if (!r) return;
        auto& [map, matches, wins] = *r;
        MapStat s{std::move(map), matches, wins.value_or(0), 0.0};
        // 3 wins in 8 matches give 37.5.
        if (s.matches != 0) s.win_rate = static_cast<double>(s.wins) / static_cast<double>(s.matches) * 100.0;
        stats.push_back(std::move(s));
    });
    if (!walked) return fail(std::move(walked.error()));
    return stats;
}

Result<std::optional<SessionSummary>> alltime_summary(SqliteConnection& conn) {
    // Counted first so that "no match yet" comes back as an empty optional and not as a summary
    // without matches.
    auto count = conn.query_int64("SELECT COUNT(*) FROM matches");
    if (!count) return fail(std::move(count.error()));
    if (*count == 0) return std::optional<SessionSummary>{};
    auto summary = build_session_summary(conn, std::nullopt);
    if (!summary) return fail(std::move(summary.error()));
    return std::optional<SessionSummary>(std::move(*summary));
}

Result<std::vector<TrendPoint>> stats_get_trends(StatsDb& db, std::int64_t limit, bool session_only) {
    auto lock = db.lock();
    return trend_points(lock.conn(), limit, session_only);
}

Result<std::vector<MapStat>> stats_get_map_stats(StatsDb& db, bool session_only) {
    auto lock = db.lock();
    return map_stats(lock.conn(), session_only);
}

Result<std::optional<SessionSummary>> stats_get_alltime(StatsDb& db) {
    auto lock = db.lock();
    return alltime_summary(lock.conn());
}

}  // namespace qivo::stats
