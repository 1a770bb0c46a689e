/*
 * Reads the rating history out of the premier rows of the matches table and offers it as commands.
 * rank_timeline() and stats_rating_stakes() take the database lock once and run their queries
 * under it, while median_exact_delta() takes no lock and relies on its caller's. In the timeline,
 * a fault in preparing or binding the list query fails the call, but the counts and the last
 * reading keep their defaults when their queries fail.
 */
#include "sync/rank_timeline.hpp"

#include <algorithm>
#include <limits>

#include "app/dispatcher.hpp"
#include "stats/finalize.hpp"
#include "stats/live_rating.hpp"
#include "stats/stats_db.hpp"
#include "stats/live_rank.hpp"

namespace qivo::sync {

namespace {

// Sorted newest first, with id settling equal start times, so the limit keeps the newest rows. An
// SQL fault looks to the caller like a history with no samples.
std::vector<std::int64_t> exact_deltas(SqliteConnection& conn, std::string_view result, std::int64_t limit) {
    std::vector<std::int64_t> samples;
    auto stmt = conn.prepare_cached(
        "SELECT cs_rating_delta FROM matches WHERE mode = 'premier' AND result = ?1 AND cs_rating_delta IS NOT NULL "
        "AND rating_delta_exact = 1 ORDER BY started_at DESC, id DESC LIMIT ?2");
    if (!stmt || !(*stmt)->bind_all(result, limit)) return samples;
    auto st = (*stmt)->for_each_row([&](const SqliteRow& row) {
        if (auto v = row.int64(0)) samples.push_back(*v);
    });
    if (!st) samples.clear();  // a failed query yields no samples
    return samples;
}

}  // namespace

MedianDelta median_exact_delta(SqliteConnection& conn, std::string_view result) {
    auto samples = exact_deltas(conn, result, kMedianMaxSamples);
    if (samples.size() < kMedianMinSamples) samples = exact_deltas(conn, result, -1);  // no limit
    MedianDelta out;
    // The count is given even without a median: two exact wins report samples 2 and an empty
    // median.
    out.samples = static_cast<std::int64_t>(samples.size());
    if (samples.size() < kMedianMinSamples) return out;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Five sorted samples take index 2. Four take indexes 1 and 2: -125 and -120 add up to -245
    // and give -122.
    if (n % 2 == 1) {
        out.median = samples[n / 2];
    } else {
        // In 128 bits so that two large values cannot overflow the sum.
        const __int128 sum = static_cast<__int128>(samples[n / 2 - 1]) + samples[n / 2];
        out.median = static_cast<std::int64_t>(sum / 2);
    }
    return out;
}

Result<RankTimeline> rank_timeline(stats::StatsDb& db, std::int64_t limit) {
    auto lock = db.lock();
    SqliteConnection& conn = lock.conn();
    // SQLite reads a limit of 0 as no rows, so 0 and below become the largest integer.
    const std::int64_t effective = limit > 0 ? limit : std::numeric_limits<std::int64_t>::max();

    RankTimeline timeline;
    {
        auto stmt = conn.prepare_cached(
            "SELECT id, started_at, cs_rating, cs_rating_delta, rating_delta_exact, result, map, cs_rating_source, "
            "ocr_confidence FROM matches WHERE mode = 'premier' AND cs_rating IS NOT NULL "
            "ORDER BY started_at ASC, id ASC LIMIT ?1");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(effective); !st) return fail(std::move(st.error()));
        // A failing step ends the list; rows that do not read are passed over.
        (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
            // The types follow the column order of the SELECT, so the two must change together.
            auto r = row.read<std::int64_t, std::int64_t, std::int64_t, std::optional<std::int64_t>,
                              std::optional<std::int64_t>, std::string, std::string, std::optional<std::string>,
                              std::optional<std::int64_t>>();
            if (!r) return;
            auto& [id, started_at, rating, delta, exact, result, map, source, confidence] = *r;
            // Filled by position, so the order must match the fields of RankPoint. A missing
            // source becomes gc, as the count query below also treats it, and a missing exact flag
            // becomes false.
            RankPoint point{id,
                            started_at,
                            rating,
                            delta,
                            exact.value_or(0) != 0,
                            std::move(result),
                            std::move(map),
                            source.value_or("gc"),
                            std::nullopt};
            // A confidence stored beside a rating from another source is left out.
            if (point.rating_source == "ocr") point.confidence = confidence;
            timeline.anchors.push_back(std::move(point));
        });
    }
    {
        // A comparison gives 1 or 0, so SUM counts rows; COALESCE turns the NULL of a table
        // without premier rows into 0. With one rating from gc, one without a source, one from ocr
        // and one unrated row, the totals are 2, 1 and 1: total_rated leaves ocr out.
        auto stmt = conn.prepare_cached(
            "SELECT COALESCE(SUM(cs_rating IS NOT NULL AND (cs_rating_source IS NULL OR cs_rating_source = 'gc')), 0), "
            "COALESCE(SUM(cs_rating_source = 'ocr'), 0), COALESCE(SUM(cs_rating IS NULL), 0) "
            "FROM matches WHERE mode = 'premier'");
        if (stmt) {
            auto stepped = (*stmt)->step();
            if (stepped && *stepped) {
                if (auto r = (*stmt)->row().read<std::int64_t, std::int64_t, std::int64_t>()) {
                    std::tie(timeline.total_rated, timeline.total_ocr, timeline.total_unrated) = *r;
                }
            }
        }
    }
    {
        // Does not look at cs_rating, so a match still without a rating can supply the reading. A
        // NULL confidence fails the comparison and drops out.
        auto stmt = conn.prepare_cached(
            "SELECT id, started_at, map, ocr_pre_rating, ocr_confidence FROM matches WHERE mode = 'premier' "
            "AND ocr_pre_rating IS NOT NULL AND ocr_confidence >= ?1 ORDER BY started_at DESC, id DESC LIMIT 1");
        if (stmt && (*stmt)->bind_all(stats::kPremierConfidence)) {
            auto stepped = (*stmt)->step();
            if (stepped && *stepped) {
                if (auto r = (*stmt)->row().read<std::int64_t, std::int64_t, std::string, std::int64_t, std::int64_t>()) {
                    auto& [id, started_at, map, rating, confidence] = *r;
                    timeline.last_reading = ScoreboardReading{id, started_at, std::move(map), rating, confidence};
                }
            }
        }
    }
    return timeline;
}

RatingStakes stats_rating_stakes(stats::StatsDb& db, std::int64_t now) {
    auto lock = db.lock();
    SqliteConnection& conn = lock.conn();
    RatingStakes stakes;
    // The matches are asked when there is no live rating. With neither, current and its source
    // both stay empty.
    if (auto live = stats::live_rank_get(conn, now)) {
        stakes.current = live->rating;
        stakes.current_source = "live";
    } else if (auto anchor = conn.query_int64(
                   "SELECT cs_rating FROM matches WHERE mode = 'premier' AND cs_rating IS NOT NULL "
                   "ORDER BY started_at DESC, id DESC LIMIT 1")) {
        stakes.current = *anchor;
        stakes.current_source = "anchor";
    }
    // The lock taken above is still held, as median_exact_delta() needs.
    const MedianDelta wins = median_exact_delta(conn, "win");
    const MedianDelta losses = median_exact_delta(conn, "loss");
    stakes.win_median = wins.median;
    stakes.win_samples = wins.samples;
    stakes.loss_median = losses.median;
    stakes.loss_samples = losses.samples;
    return stakes;
}

void bind_rating_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    d.bind("rank_reject_reading", [](CallContext& c) -> Reply {
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        auto live = c.app().states().get<stats::LiveRatingState>();
        return app::to_reply(
            stats::rank_reject_reading(**db, live.get(), c.arg<std::int64_t>("matchId"), unix_now_secs(c.app().clock())));
    });
    d.bind("rank_timeline", [](CallContext& c) -> Reply {
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(rank_timeline(**db, c.arg<std::int64_t>("limit")));
    });
    d.bind("stats_rating_stakes", [](CallContext& c) -> Reply {
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        // stats_rating_stakes() reports no failure, so its value is wrapped directly, where
        // rank_timeline() passes a Result through to_reply().
        return app::Answer::value(stats_rating_stakes(**db, unix_now_secs(c.app().clock())));
    });
}

}  // namespace qivo::sync
