// The rating views: the timeline of rated premier matches and the typical
// change of a win or a loss.
#include "sync/rank_timeline.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rating_fixture.hpp"
#include "support/dispatch_fixture.hpp"
#include "stats/live_rank.hpp"

namespace qivo::sync {
namespace {

using testing::Row;

constexpr std::int64_t kTimelineNow = 1'700'000'000;

class RatingViews : public testing::RatingDbTest {
protected:
    std::int64_t add(std::int64_t at, std::optional<std::int64_t> rating, std::optional<std::string> source = "gc",
                     std::optional<std::int64_t> delta = std::nullopt, std::optional<std::int64_t> exact = 1,
                     std::string result = "win", std::optional<std::int64_t> confidence = std::nullopt) {
        return insert(Row{.started_at = at,
                          .result = std::move(result),
                          .cs_rating = rating,
                          .cs_rating_delta = delta,
                          .cs_rating_source = std::move(source),
                          .rating_delta_exact = exact,
                          .ocr_confidence = confidence});
    }
    // Exact changes of one result, oldest first.
    void add_changes(const std::vector<std::int64_t>& deltas, const std::string& result, std::int64_t from = 1'000) {
        for (std::size_t i = 0; i < deltas.size(); ++i)
            add(from + static_cast<std::int64_t>(i), 10'000, "gc", deltas[i], 1, result);
    }
};

TEST_F(RatingViews, TimelineKeepsTheOldestPointsAndCountsAll) {
    for (int i = 0; i < 8; ++i) add(1'000 + i, 10'000 + i);
    add(2'000, 11'000, "ocr", 5, 0, "loss", 85);
    add(2'001, std::nullopt, std::nullopt);
    add(2'002, std::nullopt, std::nullopt);
    insert(Row{.mode = "competitive", .started_at = 500, .cs_rating = 1});
    struct Case {
        std::int64_t limit;
        std::size_t points;
    };
    for (const Case c : {Case{0, 9}, Case{-1, 9}, Case{5, 5}}) {
        auto t = rank_timeline(db(), c.limit);
        ASSERT_TRUE(t) << t.error();
        ASSERT_EQ(t->anchors.size(), c.points) << c.limit;
        EXPECT_EQ(t->anchors.front().cs_rating, 10'000) << "oldest first";
        EXPECT_EQ(t->total_rated, 8) << c.limit;
        EXPECT_EQ(t->total_ocr, 1) << c.limit;
        EXPECT_EQ(t->total_unrated, 2) << c.limit;
    }
}

TEST_F(RatingViews, PointsTellSourceConfidenceAndExactness) {
    const auto unsourced = add(1'000, 10'000, std::nullopt, 12, 1);
    const auto steam = add(1'001, 10'020, "gc", 20, 0, "win", 95);
    const auto read = add(1'002, 10'040, "ocr", 20, std::nullopt, "win", 85);
    const auto read_unsure = add(1'003, 10'060, "ocr", std::nullopt, 1);
    auto t = rank_timeline(db(), 0);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->anchors.size(), 4u);
    const RankPoint expected[] = {
        {unsourced, 1'000, 10'000, 12, true, "win", "de_mirage", "gc", std::nullopt},
        {steam, 1'001, 10'020, 20, false, "win", "de_mirage", "gc", std::nullopt},
        {read, 1'002, 10'040, 20, false, "win", "de_mirage", "ocr", 85},
        {read_unsure, 1'003, 10'060, std::nullopt, true, "win", "de_mirage", "ocr", std::nullopt},
    };
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t->anchors[i], expected[i]) << i;
    EXPECT_EQ(t->total_rated, 2);
    EXPECT_EQ(write_json_text(t->anchors[0]),
              R"({"id":1,"startedAt":1000,"csRating":10000,"csRatingDelta":12,"exact":true,"result":"win",)"
              R"("map":"de_mirage","ratingSource":"gc","confidence":null})");
}

TEST_F(RatingViews, MedianOfExactChanges) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> deltas;
        const char* result;
        std::optional<std::int64_t> median;
        std::int64_t samples;
    };
    std::vector<std::int64_t> many;
    for (int i = 0; i < 25; ++i) many.push_back(i < 5 ? 1'000 : 20);  // the 5 oldest are far off
    const Case cases[] = {
        {"odd count", {20, 31, 25}, "win", 25, 3},
        {"even count", {20, 25, 30, 33}, "win", 27, 4},
        {"two samples", {-21, -30}, "loss", std::nullopt, 2},
        {"even count truncated toward zero", {-20, -21, -30, -31}, "loss", -25, 4},
        {"the 20 newest of 25", many, "win", 20, 20},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches");
        add_changes(c.deltas, c.result);
        // Neither inexact changes nor ties count.
        add(5'000, 10'000, "gc", 999, 0, c.result);
        add(5'001, 10'000, "gc", 999, std::nullopt, c.result);
        add(5'002, 10'000, "gc", 999, 1, "tie");
        auto lock = db().lock();
        auto m = median_exact_delta(lock.conn(), c.result);
        EXPECT_EQ(m.median, c.median) << c.what;
        EXPECT_EQ(m.samples, c.samples) << c.what;
    }
}

TEST_F(RatingViews, StakesPreferAFreshLiveRow) {
    auto stakes = stats_rating_stakes(db(), kTimelineNow);
    EXPECT_EQ(write_json_text(stakes),
              R"({"current":null,"currentSource":null,"winMedian":null,"lossMedian":null,"winSamples":0,"lossSamples":0})");

    add_changes({20, 25, 31}, "win", kTimelineNow - 9'000);
    add(kTimelineNow - 100, 12'345, "gc", -20, 1, "loss");
    stakes = stats_rating_stakes(db(), kTimelineNow);
    EXPECT_EQ(stakes.current, 12'345);
    EXPECT_EQ(stakes.current_source, "anchor");
    EXPECT_EQ(stakes.win_median, 25);
    EXPECT_EQ(stakes.loss_samples, 1);

    {
        auto lock = db().lock();
        ASSERT_TRUE(stats::live_rank_set(lock.conn(), 12'400, "de_ancient", kTimelineNow - 10'799));
    }
    stakes = stats_rating_stakes(db(), kTimelineNow);
    EXPECT_EQ(stakes.current, 12'400);
    EXPECT_EQ(stakes.current_source, "live");
    // Three hours on, the live row is gone and the newest match counts again.
    stakes = stats_rating_stakes(db(), kTimelineNow + 2);
    EXPECT_EQ(stakes.current_source, "anchor");
}

TEST_F(RatingViews, CommandsAnswerThroughTheDispatcher) {
    qivo::testing::DispatchFixture f;
    f.app->states().put(db_);
    f.install();
    add(1'000, 10'000, "gc", 20, 1);
    auto timeline = f.shell.invoke("rank_timeline", R"({"limit":0})");
    ASSERT_TRUE(timeline.ok) << timeline.text();
    EXPECT_EQ(nlohmann::json::parse(timeline.json)["totalRated"], 1);
    auto stakes = f.shell.invoke("stats_rating_stakes", "{}");
    ASSERT_TRUE(stakes.ok) << stakes.text();
    EXPECT_EQ(nlohmann::json::parse(stakes.json)["currentSource"], "anchor");
    auto rejected = f.shell.invoke("rank_reject_reading", R"({"matchId":1})");
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.text(), stats::kRejectGcText);
}

}  // namespace
}  // namespace qivo::sync
