// The statistics commands as the front end calls them.
#include "stats/stats_commands.hpp"

#include <gtest/gtest.h>

#include "support/dispatch_fixture.hpp"
#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"
#include "core/clock.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats {
namespace {

// Runs commands through the shell that the dispatch fixture provides. The constructor installs the
// fixture but registers no database, so a test that skips open() sees the commands without their
// state.
struct StatsCommands : ::testing::Test, qivo::testing::DispatchFixture {
    StatsCommands() { install(); }

    // Opens stats.db in a temp folder and registers it (and the recorder).
    std::shared_ptr<StatsDb> open(bool with_recorder = true) {
        auto db = open_stats_db(dir.path());
        EXPECT_TRUE(db) << db.error();
        app->states().put(*db);
        if (with_recorder) app->states().put(std::make_shared<MatchRecorder>());
        // The caller and the app's registered state share this one database, so rows a test writes
        // here are what the commands read.
        return *db;
    }

    void exec(StatsDb& db, std::string_view sql) {
        auto lock = db.lock();
        auto st = lock->exec(sql);
        // A failed ASSERT leaves this helper, not the test that called it; the test is still
        // marked as failed.
        ASSERT_TRUE(st) << st.error();
    }

    qivo::testing::TempDir dir;
};

// Valid arguments for each command. The expected answers for an empty database are matched to
// these rows by position, so the two lists must change together.
const char* const kCommands[][2] = {
    {"stats_get_history", R"({"limit":10,"offset":0})"},
    {"stats_get_session", R"({})"},
    {"stats_get_tilt", R"({"streak":3,"enabled":true,"window":5})"},
    {"stats_get_trends", R"({"limit":10,"sessionOnly":false})"},
    {"stats_get_map_stats", R"({"sessionOnly":false})"},
    {"stats_get_alltime", R"({})"},
};

TEST_F(StatsCommands, FailWhenTheDatabaseIsNotOpen) {
    for (const auto& [name, args] : kCommands) {
        auto a = shell.invoke(name, args);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.text(), "state `StatsDb` is not registered (needed by command " + std::string(name) + ")");
    }
    // With the database present, the missing recorder is the next state to be reported.
    open(/*with_recorder=*/false);
    auto a = shell.invoke("stats_get_session", "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "state `MatchRecorder` is not registered (needed by command stats_get_session)");
}

TEST_F(StatsCommands, AnswersOfAnEmptyDatabase) {
    open();
    // Same order as kCommands. Without data, lists come back as empty arrays and a missing summary
    // as null, while the tilt answer remains a full object.
    const std::string expected[] = {R"({"items":[],"total":0,"unreadable":0,"unreadableReason":null,"waiting":[]})", "null", R"({"tilted":false,"reason":"","suggestion":""})",
                                    "[]", "[]", "null"};
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        auto a = shell.invoke(kCommands[i][0], kCommands[i][1]);
        EXPECT_TRUE(a.ok) << kCommands[i][0] << ": " << a.text();
        EXPECT_EQ(a.json, expected[i]) << kCommands[i][0];
    }
}

TEST_F(StatsCommands, ArgumentsAreDecodedBeforeTheBodyRuns) {
    // With the database and recorder registered, a failure below can't come from missing state.
    open();
    struct Case {
        const char* name;
        const char* args;
    };
    // A whole number written as 5.0 is refused for an integer, a required key may not be missing,
    // and an optional one such as mapFilter or maxIdleMs must still have the right type when
    // given.
    const Case bad[] = {
        {"stats_get_history", R"({"limit":5.0,"offset":0})"},
        {"stats_get_history", R"({"offset":0})"},
        {"stats_get_history", R"({"limit":5,"offset":0,"mapFilter":3})"},
        {"stats_get_trends", R"({"limit":5,"sessionOnly":"yes"})"},
        {"stats_get_map_stats", R"({})"},
        {"stats_get_tilt", R"({"streak":3,"enabled":true})"},
        {"stats_get_session", R"({"maxIdleMs":"60000"})"},
    };
    for (const auto& c : bad) {
        auto a = shell.invoke(c.name, c.args);
        EXPECT_FALSE(a.ok) << c.name << " " << c.args;
        EXPECT_NE(a.text().find(c.name), std::string::npos) << a.text();
    }
}

TEST_F(StatsCommands, ReadsOfAStoredSession) {
    auto db = open();
    // Read from the app's own clock, which the idle check is measured against.
    const std::int64_t now = unix_now_secs(app->clock());
    {
        auto lock = db->lock();
        auto s = lock->prepare("INSERT INTO sessions (started_at, ended_at) VALUES (?1, ?2)");
        ASSERT_TRUE(s->bind_all(now - 7200, now - 570));
        ASSERT_TRUE(s->run());
    }
    // In this new file the session above has id 1. The third match belongs to no session, and its
    // map name differs in case alone.
    exec(*db,
         "INSERT INTO matches (map, mode, started_at, result, kills, deaths, session_id) VALUES "
         "('de_nuke', 'premier', 10, 'win', 12, 5, 1), ('de_nuke', 'premier', 20, 'loss', 3, 9, 1), "
         "('DE_NUKE', 'premier', 30, 'win', 20, 10, NULL)");

    auto history = shell.invoke("stats_get_history", R"({"limit":1,"offset":0,"mapFilter":"de_nuke"})");
    ASSERT_TRUE(history.ok) << history.text();
    // The filter is case-sensitive, so DE_NUKE is not counted. The limit cuts the page to the
    // newest match, id 2, while the total still covers both that fit the filter.
    EXPECT_EQ(history.json.rfind(R"({"items":[{"id":2,"map":"de_nuke",)", 0), 0u) << history.json;
    EXPECT_NE(history.json.find(R"(],"total":2,"unreadable":0,)"), std::string::npos) << history.json;

    // Last activity 570 s ago (the real clock may tick on while the test runs):
    // shown with 10 minutes of idle allowed, hidden with 9.
    auto shown = shell.invoke("stats_get_session", R"({"maxIdleMs":600000})");
    ASSERT_TRUE(shown.ok) << shown.text();
    EXPECT_EQ(shown.json.rfind(R"({"sessionId":1,)", 0), 0u) << shown.json;
    EXPECT_NE(shown.json.find(R"("wins":1,"losses":1,)"), std::string::npos) << shown.json;
    // 540000 ms is 540 s, less than the 570 s of idle time. The 600 s limit above leaves 30 s of
    // slack for a slow run.
    auto idle = shell.invoke("stats_get_session", R"({"maxIdleMs":540000})");
    EXPECT_EQ(idle.json, "null");
    auto unchecked = shell.invoke("stats_get_session", R"({"maxIdleMs":null})");
    EXPECT_NE(unchecked.json, "null");

    // The window holds the newest match alone, the win without a session, so no run of losses
    // begins.
    auto tilt = shell.invoke("stats_get_tilt", R"({"streak":1,"enabled":true,"window":1})");
    EXPECT_EQ(tilt.json, R"({"tilted":false,"reason":"","suggestion":""})");

    // The session's two matches from oldest to newest: 12/5 = 2.4 and 3/9 = 0.333. With no damage
    // or rounds stored, adr is null.
    auto trends = shell.invoke("stats_get_trends", R"({"limit":5,"sessionOnly":true})");
    EXPECT_EQ(trends.json, R"([{"startedAt":10,"kd":2.4,"adr":null},{"startedAt":20,"kd":0.3333333333333333,"adr":null}])");

    // Names that differ in case are separate maps: 1 win of 2 gives 50.0, and 1 of 1 gives 100.0.
    auto maps = shell.invoke("stats_get_map_stats", R"({"sessionOnly":false})");
    EXPECT_EQ(maps.json, R"([{"map":"de_nuke","matches":2,"wins":1,"winRate":50.0},)"
                         R"({"map":"DE_NUKE","matches":1,"wins":1,"winRate":100.0}])");

    auto alltime = shell.invoke("stats_get_alltime", "{}");
    ASSERT_TRUE(alltime.ok) << alltime.text();
    EXPECT_EQ(alltime.json.rfind(R"({"sessionId":null,"startedAt":10,"matches":3,"wins":2,"losses":1,)", 0), 0u)
        << alltime.json;
}

}  // namespace
}  // namespace qivo::stats
