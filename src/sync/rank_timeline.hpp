#pragma once
// The rating views: every rated premier match in time order with the counts
// by rating source, and what a win or a loss typically changes the rating by.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::app {
class Dispatcher;
}
namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

// A median is taken over at most this many of the newest exact changes, and
// needs at least kMedianMinSamples of them.
inline constexpr std::int64_t kMedianMaxSamples = 20;
inline constexpr std::size_t kMedianMinSamples = 3;

struct RankPoint {
    std::int64_t id = 0;
    std::int64_t started_at = 0;
    std::int64_t cs_rating = 0;
    std::optional<std::int64_t> cs_rating_delta;
    bool exact = false;
    std::string result;
    std::string map;
    std::string rating_source;
    std::optional<std::int64_t> confidence;

    bool operator==(const RankPoint&) const = default;
};
constexpr auto json_record(const RankPoint*) {
    using R = RankPoint;
    return qivo::record("RankPoint", qivo::required("id", &R::id), qivo::required("startedAt", &R::started_at),
                        qivo::required("csRating", &R::cs_rating), qivo::field("csRatingDelta", &R::cs_rating_delta),
                        qivo::required("exact", &R::exact), qivo::required("result", &R::result),
                        qivo::required("map", &R::map), qivo::required("ratingSource", &R::rating_source),
                        qivo::field("confidence", &R::confidence));
}

// The newest confident rating read from the scoreboard before a premier
// match (it rates the match before that one).
struct ScoreboardReading {
    std::int64_t match_id = 0;
    std::int64_t started_at = 0;
    std::string map;
    std::int64_t rating = 0;
    std::int64_t confidence = 0;
    bool operator==(const ScoreboardReading&) const = default;
};
constexpr auto json_record(const ScoreboardReading*) {
    using R = ScoreboardReading;
    return qivo::record("ScoreboardReading", qivo::required("matchId", &R::match_id),
                        qivo::required("startedAt", &R::started_at), qivo::required("map", &R::map),
                        qivo::required("rating", &R::rating), qivo::required("confidence", &R::confidence));
}

struct RankTimeline {
    std::vector<RankPoint> anchors;
    std::int64_t total_rated = 0;
    std::int64_t total_ocr = 0;
    std::int64_t total_unrated = 0;
    std::optional<ScoreboardReading> last_reading;
};
constexpr auto json_record(const RankTimeline*) {
    using R = RankTimeline;
    return qivo::record("RankTimeline", qivo::required("anchors", &R::anchors),
                        qivo::required("totalRated", &R::total_rated), qivo::required("totalOcr", &R::total_ocr),
                        qivo::required("totalUnrated", &R::total_unrated), qivo::field("lastReading", &R::last_reading));
}

struct RatingStakes {
    std::optional<std::int64_t> current;
    std::optional<std::string> current_source;  // "live" or "anchor"
    std::optional<std::int64_t> win_median;
    std::optional<std::int64_t> loss_median;
    std::int64_t win_samples = 0;
    std::int64_t loss_samples = 0;
};
constexpr auto json_record(const RatingStakes*) {
    using R = RatingStakes;
    return qivo::record("RatingStakes", qivo::field("current", &R::current),
                        qivo::field("currentSource", &R::current_source), qivo::field("winMedian", &R::win_median),
                        qivo::field("lossMedian", &R::loss_median), qivo::required("winSamples", &R::win_samples),
                        qivo::required("lossSamples", &R::loss_samples));
}

struct MedianDelta {
    std::optional<std::int64_t> median;
    std::int64_t samples = 0;
};

// The median of the exact rating changes of the newest premier matches with
// `result` ("win" or "loss"), over the 20 newest, or over all of them when
// the 20 newest hold fewer than 3; no median below 3 samples. An even count
// averages the middle two, truncating toward zero. On a locked connection.
MedianDelta median_exact_delta(SqliteConnection& conn, std::string_view result);

// The command `rank_timeline`: the `limit` oldest rated premier matches (all
// of them when `limit` is 0 or below) and the counts over all premier
// matches.
Result<RankTimeline> rank_timeline(stats::StatsDb& db, std::int64_t limit);

// The command `stats_rating_stakes`: the current rating (the live row when
// there is a fresh one, else the newest rated premier match) and the
// medians of the exact changes of wins and losses. `now` in Unix seconds.
RatingStakes stats_rating_stakes(stats::StatsDb& db, std::int64_t now);

// Binds `rank_reject_reading`, `rank_timeline` and `stats_rating_stakes`.
void bind_rating_commands(app::Dispatcher& dispatcher);

}  // namespace qivo::sync
