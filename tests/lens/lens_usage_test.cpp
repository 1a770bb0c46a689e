// Lens use counts in a real stats.db in a temp folder.
#include "lens/lens_usage.hpp"

#include <set>
#include <thread>

#include "lens_fixture.hpp"
#include "stats/stats_db.hpp"

namespace qivo::lens {
namespace {

using nlohmann::json;

// Every test here works on one StatsDb handle: the constructor creates the table, then puts the
// same handle into the app's states, so what record_lens_usage writes is what row() and exec()
// see.
class LensUsageTest : public testing_support::LensAppFixture {
protected:
    LensUsageTest() {
        auto db = stats::open_stats_db(tmp_.path() / "db");
        EXPECT_TRUE(db) << (db ? "" : db.error());
        db_ = *db;
        EXPECT_TRUE(init_lens_usage_schema(*db_->lock()));
        app_.states().put(db_);
    }
    // Gives [name, count, synced, last_at] for one id. A NULL name shows as "<null>" to keep it
    // apart from an empty one, and an id with no row leaves the result as JSON null.
    json row(const std::string& id) {
        auto conn = db_->lock();
        auto stmt = conn->prepare_cached("SELECT name, count, synced, last_at FROM lens_usage WHERE lens_id = ?1");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE((*stmt)->bind_all(id));
        json out;
        (void)(*stmt)->for_each_row([&](const SqliteRow& r) {
            auto v = r.read<std::optional<std::string>, std::int64_t, std::int64_t, std::int64_t>();
            // A fatal assertion returns from this lambda only, so row() still returns null.
            ASSERT_TRUE(v);
            out = {std::get<0>(*v).value_or("<null>"), std::get<1>(*v), std::get<2>(*v), std::get<3>(*v)};
        });
        return out;
    }
    void exec(const std::string& sql) { ASSERT_TRUE(db_->lock()->exec(sql)); }

    std::shared_ptr<stats::StatsDb> db_;
};

TEST_F(LensUsageTest, TheSchemaKeepsItsColumnTexts) {
    EXPECT_NE(kLensUsageSchema.find("\n    lens_id  TEXT PRIMARY KEY,\n    name     TEXT,\n"), std::string::npos);
    EXPECT_NE(kLensUsageSchema.find("    last_at  INTEGER\n"), std::string::npos);
    EXPECT_TRUE(init_lens_usage_schema(*db_->lock()));  // again: nothing happens
}

TEST_F(LensUsageTest, UsesCountTrimmedAndTheLatestNameWins) {
    const std::int64_t now = unix_now_secs(clock_);
    record_lens_usage(app_, "l", "First");
    EXPECT_EQ(row("l"), json({"First", 1, 0, now}));
    clock_.advance(std::chrono::seconds(5));
    // Trimming makes " l " hit the row of "l", so its count goes from 1 to 2 instead of a second
    // row starting at 1.
    record_lens_usage(app_, " l ", " Second ");
    EXPECT_EQ(row("l"), json({"Second", 2, 0, now + 5}));
    // An empty name replaces the stored one too, and is kept as "" rather than NULL.
    record_lens_usage(app_, "l", "");
    EXPECT_EQ(row("l"), json({"", 3, 0, now + 5}));
    // The id is empty once trimmed, so there is no row and no fourth event.
    record_lens_usage(app_, "   ", "blank");
    EXPECT_EQ(emitted("lens:usage"), (std::vector<std::string>{R"({"count":1,"lensId":"l"})", R"({"count":2,"lensId":"l"})",
                                                                R"({"count":3,"lensId":"l"})"}));
    EXPECT_EQ(lens_usage_counts(app_), (std::map<std::string, std::int64_t>{{"l", 3}}));
}

TEST_F(LensUsageTest, DeltasSkipReportedAndUnreadableRows) {
    EXPECT_TRUE(lens_usage_counts(app_).empty());
    // SQLite lets a TEXT PRIMARY KEY hold NULL, so the broken row can exist. Pending is count
    // minus synced: a gives 5 - 3 = 2, c gives 1, b and z give 0.
    exec("INSERT INTO lens_usage (lens_id, name, count, synced) VALUES ('a', 'A', 5, 3), ('b', NULL, 2, 2),"
         " (NULL, 'broken', 4, 0), ('c', NULL, 1, 0), ('z', 'Z', 0, 0)");
    std::vector<LensUsageDelta> deltas;
    {
        auto conn = db_->lock();
        deltas = pending_lens_usage_deltas(*conn);
    }
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0].lens_id, "a");
    EXPECT_EQ(deltas[0].delta, 2);
    EXPECT_EQ(deltas[1].lens_id, "c");
    EXPECT_EQ(deltas[1].name, "");
    // These are totals, not deltas, so b is listed although nothing is pending.
    EXPECT_EQ(lens_usage_counts(app_), (std::map<std::string, std::int64_t>{{"a", 5}, {"b", 2}, {"c", 1}}));
}

TEST_F(LensUsageTest, ConcurrentUsesEachSeeTheirOwnCount) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 100; ++i) record_lens_usage(app_, "l", "L");
        });
    // Destroying a jthread joins it, so all 800 calls are done before the checks.
    threads.clear();
    EXPECT_EQ(row("l")[1], 800);
    std::set<std::int64_t> counts;
    for (const auto& payload : emitted("lens:usage")) counts.insert(json::parse(payload)["count"].get<std::int64_t>());
    // A count read apart from its own increment could repeat, leaving fewer than 800 distinct
    // values.
    EXPECT_EQ(counts.size(), 800u);
    EXPECT_EQ(*counts.rbegin(), 800);
}

using LensUsageWithoutDb = testing_support::LensAppFixture;

TEST_F(LensUsageWithoutDb, NothingIsCountedOrEmitted) {
    record_lens_usage(app_, "l", "L");
    EXPECT_TRUE(emitted("lens:usage").empty());
    EXPECT_TRUE(lens_usage_counts(app_).empty());
}

}  // namespace
}  // namespace qivo::lens
