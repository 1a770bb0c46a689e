/*
 * Gives each test a database of its own: SetUp opens one below a new temp folder, and the add_
 * helpers insert rows and return their ids, so a test can pass a session's id on to its matches.
 * The helpers and exec each take the connection through lock() and hold it until they return.
 */
#pragma once
// A real stats.db in a temp folder, with helpers that store sessions and
// matches through bound parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "stats/stats_db.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats::testing {

// A clock standing still at `secs` Unix seconds, for the commands that read
// the time themselves: ClockAt(1'000) passes where a `const Clock&` goes.
class ClockAt {
public:
    // The clock is private and leaves this class only as const, so callers cannot move its time
    // through it.
    explicit ClockAt(std::int64_t secs) : clock_(Clock::WallTime{std::chrono::seconds{secs}}) {}
    // The reference points into this object. A temporary ClockAt lasts until the end of the full
    // call expression, so the callee must not keep the reference longer.
    operator const Clock&() const { return clock_; }  // NOLINT: implicit on purpose

private:
    ManualClock clock_;
};

// Tests name just the fields they care about with designated initializers, which must follow the
// declaration order, so moving a field can break their build. An empty optional means the match
// has no such value, which is not the same as 0.
struct MatchSpec {
    std::string map = "de_mirage";
    std::string mode = "premier";
    // Matches that leave this out share one start time, so a test about order has to set it.
    std::int64_t started_at = 1'000;
    std::optional<std::int64_t> ended_at{};
    std::string result = "win";
    std::optional<std::int64_t> score_self{};
    std::optional<std::int64_t> score_enemy{};
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    std::int64_t mvps = 0;
    std::int64_t score = 0;
    std::optional<double> adr{};
    std::optional<double> hs_pct{};
    std::int64_t rounds_played = 0;
    std::int64_t total_dmg = 0;
    std::int64_t hs_kills = 0;
    std::optional<std::int64_t> cs_rating{};
    std::optional<std::int64_t> cs_rating_delta{};
    std::optional<std::string> scoreboard{};
    std::optional<std::int64_t> session_id{};
    std::string source = "gsi";
    std::optional<std::string> share_code{};
    std::optional<std::string> cs_rating_source{};
    std::optional<std::int64_t> rating_delta_exact{};
    std::optional<std::int64_t> ocr_pre_rating{};
    std::optional<std::int64_t> ocr_confidence{};
    std::optional<std::string> demo_url{};
    std::optional<std::string> region{};
};

class StatsDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_stats_db(dir_.path() / "data");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test reaches a null
        // db_.
        ASSERT_TRUE(opened) << opened.error();
        db_ = *opened;
    }

    StatsDb& db() { return *db_; }

    // Runs SQL that takes no values (fixture set-up only).
    void exec(std::string_view sql) {
        auto lock = db_->lock();
        auto st = lock->exec(sql);
        // ASSERT_TRUE returns from exec alone; the calling test is marked failed but runs on.
        ASSERT_TRUE(st) << st.error();
    }

    std::int64_t add_session(std::int64_t started_at, std::optional<std::int64_t> ended_at = std::nullopt,
                             std::int64_t net_result = 0) {
        auto lock = db_->lock();
        auto stmt = lock->prepare("INSERT INTO sessions (started_at, ended_at, net_result) VALUES (?1, ?2, ?3)");
        // ASSERT_ macros need a void function, so the helpers that return an id use EXPECT_.
        EXPECT_TRUE(stmt) << stmt.error();
        EXPECT_TRUE(stmt->bind_all(started_at, ended_at, net_result));
        auto st = stmt->run();
        EXPECT_TRUE(st) << st.error();
        // Read under the same lock as the insert, so the id belongs to this row.
        return lock->last_insert_rowid();
    }

    std::int64_t add_match(const MatchSpec& m) {
        auto lock = db_->lock();
        auto stmt = lock->prepare(
            "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
            "assists, mvps, score, adr, hs_pct, rounds_played, total_dmg, hs_kills, cs_rating, cs_rating_delta, "
            "scoreboard, session_id, source, share_code, cs_rating_source, rating_delta_exact, ocr_pre_rating, "
            "ocr_confidence, demo_url, region) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
            "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29)");
        EXPECT_TRUE(stmt) << stmt.error();
        // Values bind by position: adr is the thirteenth column and goes to ?13. A new column
        // needs the same place in the column list, the placeholders and this call.
        auto bound = stmt->bind_all(m.map, m.mode, m.started_at, m.ended_at, m.result, m.score_self, m.score_enemy,
                                    m.kills, m.deaths, m.assists, m.mvps, m.score, m.adr, m.hs_pct, m.rounds_played,
                                    m.total_dmg, m.hs_kills, m.cs_rating, m.cs_rating_delta, m.scoreboard,
                                    m.session_id, m.source, m.share_code, m.cs_rating_source, m.rating_delta_exact,
                                    m.ocr_pre_rating, m.ocr_confidence, m.demo_url, m.region);
        EXPECT_TRUE(bound) << bound.error();
        auto st = stmt->run();
        EXPECT_TRUE(st) << st.error();
        return lock->last_insert_rowid();
    }

    // Declared before db_, so the fixture drops its database handle before the folder object is
    // destroyed.
    qivo::testing::TempDir dir_;
    std::shared_ptr<StatsDb> db_;
};

}  // namespace qivo::stats::testing
