// Every statement the read models, the begin and the finish of a match run
// on `matches` finds its rows through an index: none walks the whole table,
// whose rows carry scoreboards of several kilobytes. The statements are
// captured from the real code paths, then each one's plan is asked for.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "lifecycle_fixture.hpp"
#include "stats/encounters.hpp"
#include "stats/finalize.hpp"
#include "stats/history.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/session_summary.hpp"
#include "stats/trends.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::stats {
namespace {

using testing::ClockAt;
using testing::LifecycleTest;

// Fixed present for the test; the stored session and its six matches all lie before it.
constexpr std::int64_t kPlanNow = 1'700'000'000;

// SQLite calls this as each statement starts, with ctx being the set given at registration.
// sqlite3_sql gives the text with its parameters unexpanded, so a statement run many times with
// different values fills one entry.
int collect_statement(unsigned type, void* ctx, void* stmt, void*) {
    if (type == SQLITE_TRACE_STMT)
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
            static_cast<std::set<std::string>*>(ctx)->insert(sql);
    return 0;
}

class QueryPlans : public LifecycleTest {
protected:
    // Runs `work` and answers the statements it ran.
    template <class F>
    std::set<std::string> statements_of(F&& work) {
        // SQLite holds the address of this set while the trace is on, so the trace has to be
        // removed before the function returns.
        std::set<std::string> seen;
        {
            // The lock covers only the registration, because work() goes through db() itself. The
            // trace belongs to the connection and stays on after the lock is released.
            auto lock = db().lock();
            sqlite3_trace_v2(lock->raw(), SQLITE_TRACE_STMT, collect_statement, &seen);
        }
        work();
        auto lock = db().lock();
        sqlite3_trace_v2(lock->raw(), 0, nullptr, nullptr);
        return seen;
    }

    // The plan lines of one statement.
    std::vector<std::string> plan_of(const std::string& sql) {
        // The captured text may still hold unbound parameters, which does not matter here, since
        // SQLite plans the statement without running it. Column 3 of each row is the readable
        // description of one step.
        std::vector<std::string> lines;
        auto lock = db().lock();
        auto stmt = lock->prepare("EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(stmt) << sql << ": " << stmt.error();
        // EXPECT_TRUE only records the failure, and ASSERT_TRUE cannot be used in a function that
        // returns a value, so the early return keeps a failed statement from being stepped.
        if (!stmt) return lines;
        (void)stmt->for_each_row([&](const SqliteRow& row) { lines.emplace_back(row.raw_text(3)); });
        return lines;
    }
};

// SQLite has worded this step both with and without "TABLE", so both prefixes are tried. The name
// must end there or be followed by a space, which keeps other tables whose names begin the same
// way out. "SCAN matches USING COVERING INDEX x" is not counted, as it walks an index.
bool scans_the_matches_table(const std::string& line) {
    for (const char* prefix : {"SCAN matches", "SCAN TABLE matches"}) {
        const std::string p = prefix;
        if (line.rfind(p, 0) == 0 && (line.size() == p.size() || line[p.size()] == ' ') &&
            line.find("INDEX") == std::string::npos)
            return true;
    }
    return false;
}

TEST_F(QueryPlans, NoReadModelWalksTheWholeMatchesTable) {
    stats::ScoreboardPlayer self, other;
    self.steam_id64 = "76561197960265729";
    self.team = 2;
    self.is_self = true;
    other.steam_id64 = "76561197960265730";
    other.team = 3;
    const std::string board = stats::scoreboard_to_json({self, other});
    const auto session = add_session(kPlanNow - 7'200, kPlanNow - 3'600);
    for (int i = 0; i < 6; ++i)
        add_match({.map = i % 2 ? "de_nuke" : "de_inferno",
                   .started_at = kPlanNow - 7'000 + i * 600,
                   .result = i % 3 ? "win" : "loss",
                   .cs_rating = 15'000 + i,
                   .scoreboard = board,
                   .session_id = session});

    const auto statements = statements_of([&] {
        // An ASSERT in here leaves only the lambda, not the test. The count must be above zero so
        // that the back-fill has really worked on rows and run its statements.
        ASSERT_GT(backfill_encounters(db(), [] {}), 0);
        // Run with and without a map, so that the statements of both forms are captured.
        for (const std::optional<std::string>& filter : {std::optional<std::string>{}, std::optional<std::string>{"de_nuke"}})
            ASSERT_TRUE(stats_get_history(db(), 20, 1, filter));
        ASSERT_TRUE(stats_get_session(db(), recorder_, 1'800'000, ClockAt(kPlanNow)));
        ASSERT_TRUE(load_stats_snapshot(*app_));
        ASSERT_TRUE(stats_get_alltime(db()));
        ASSERT_TRUE(stats_get_tilt(db(), 3, true, 10));
        for (bool session_only : {false, true}) {
            ASSERT_TRUE(stats_get_map_stats(db(), session_only));
            ASSERT_TRUE(stats_get_trends(db(), 20, session_only));
        }
        auto lines = encounters_scorelines(db(), other.steam_id64);
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 6u);
        ASSERT_TRUE(encounters_for_player(db(), other.steam_id64));
        // The match is begun as premier because the check at the end expects its finish to run the
        // rating reconciliation.
        ASSERT_TRUE(stats_begin_match(*app_, db(), recorder_, "de_nuke", "premier", 1'800'000, ClockAt(kPlanNow)));
        FinalizeArgs args;
        args.result = "win";
        args.tilt_enabled = true;
        args.tilt_streak = 3;
        args.tilt_window = 5;
        ASSERT_TRUE(stats_finalize_match(*app_, db(), recorder_, args, ClockAt(kPlanNow + 1'800)));
    });

    // These two guard against an empty pass: if nothing were captured, the loop below would find
    // no fault.
    int on_matches = 0;
    bool reconciled = false;
    for (const auto& sql : statements) {
        // The back-fill finds a batch's stored encounters by match.
        if (sql.rfind("SELECT match_id, steam_id64 FROM encounters", 0) == 0) {
            for (const auto& line : plan_of(sql))
                EXPECT_NE(line.find("COVERING INDEX idx_encounters_match"), std::string::npos) << line;
        }
        // An INSERT adds rows and has none to find; updates and deletions that name the table are
        // still checked.
        if (sql.find("matches") == std::string::npos || sql.rfind("INSERT", 0) == 0) continue;
        ++on_matches;
        const auto plan = plan_of(sql);
        for (const auto& line : plan) EXPECT_FALSE(scans_the_matches_table(line)) << line << "\n  in: " << sql;
        // The rating reconciliation reads columns stored after the
        // scoreboards: from its index alone, never from the rows.
        if (sql.find("rating_delta_exact FROM matches WHERE mode = 'premier'") != std::string::npos) {
            reconciled = true;
            // A single plan line also rules out an extra step, such as a temporary B-tree for
            // sorting.
            ASSERT_EQ(plan.size(), 1u) << sql;
            EXPECT_NE(plan[0].find("COVERING INDEX idx_matches_mode_rating"), std::string::npos) << plan[0];
        }
    }
    EXPECT_GT(on_matches, 0) << "the statements were captured";
    EXPECT_TRUE(reconciled) << "the finish of a premier match reconciles the ratings";
}

}  // namespace
}  // namespace qivo::stats
