#pragma once
// The statistics pages: K/D and damage trend, per-map figures and the
// all-time summary.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "stats/session_summary.hpp"

namespace qivo::stats {

class StatsDb;

struct TrendPoint {
    std::int64_t started_at = 0;
    double kd = 0.0;
    std::optional<double> adr;
};
constexpr auto json_record(const TrendPoint*) {
    using R = TrendPoint;
    return qivo::record("TrendPoint", qivo::required("startedAt", &R::started_at), qivo::required("kd", &R::kd),
                        qivo::field("adr", &R::adr));
}

struct MapStat {
    std::string map;
    std::int64_t matches = 0;
    std::int64_t wins = 0;
    double win_rate = 0.0;  // per cent, not rounded
};
constexpr auto json_record(const MapStat*) {
    using R = MapStat;
    return qivo::record("MapStat", qivo::required("map", &R::map), qivo::required("matches", &R::matches),
                        qivo::required("wins", &R::wins), qivo::required("winRate", &R::win_rate));
}

// The newest `limit` matches (negative: all), returned oldest first; with
// `session_only` only those of the current session (none: empty).
Result<std::vector<TrendPoint>> trend_points(SqliteConnection& conn, std::int64_t limit, bool session_only);

// Matches and wins per map, most played first; matches with an empty map
// name are left out.
Result<std::vector<MapStat>> map_stats(SqliteConnection& conn, bool session_only);

// The summary of every stored match, or none when there is no match.
Result<std::optional<SessionSummary>> alltime_summary(SqliteConnection& conn);

// Commands: each runs under one hold of the StatsDb lock.
Result<std::vector<TrendPoint>> stats_get_trends(StatsDb& db, std::int64_t limit, bool session_only);
Result<std::vector<MapStat>> stats_get_map_stats(StatsDb& db, bool session_only);
Result<std::optional<SessionSummary>> stats_get_alltime(StatsDb& db);

}  // namespace qivo::stats
