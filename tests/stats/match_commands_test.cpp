// The match lifecycle and encounter commands as the front end calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats {
namespace {

// Installs the commands but registers no database or recorder. Each test puts those into the app's
// states itself, which lets the first test also see what a command answers while they are absent.
struct MatchCommands : ::testing::Test, qivo::testing::DispatchFixture {
    MatchCommands() { install(); }
    qivo::testing::TempDir dir;
};

TEST_F(MatchCommands, AMatchFromBeginToFinish) {
    // The arguments are valid, so the refusal can only come from the missing state.
    auto missing = shell.invoke("stats_record_round", R"({"won":true,"roundDmg":80,"roundHs":1})");
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.text(), "state `MatchRecorder` is not registered (needed by command stats_record_round)");

    auto db = open_stats_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    app->states().put(*db);
    app->states().put(std::make_shared<MatchRecorder>());

    // The answer is the session's id as JSON text: 1 in the fresh database, and 2 once
    // stats_new_session has run below.
    auto begun = shell.invoke("stats_begin_match", R"({"map":"de_ancient","mode":"competitive","sessionGapMs":1800000})");
    ASSERT_TRUE(begun.ok) << begun.text();
    EXPECT_EQ(begun.json, "1");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(shell.invoke("stats_record_round", R"({"won":true,"roundDmg":100,"roundHs":1})").ok);
    // The map and mode "x" differ on purpose from those given at the beginning; the stored match
    // keeps "de_ancient". Four rounds of 100 damage give 400 / 4 = 100 per round, and four
    // headshots among eight kills give 50%.
    auto done = shell.invoke("stats_finalize_match",
                             R"({"map":"x","mode":"x","kills":8,"deaths":2,"assists":1,"mvps":2,"score":20,)"
                             R"("scoreSelf":13,"scoreEnemy":null,"result":"win","tiltStreak":3,"tiltEnabled":false,"tiltWindow":5})");
    ASSERT_TRUE(done.ok) << done.text();
    auto r = nlohmann::json::parse(done.json);
    EXPECT_EQ(r["match"]["map"], "de_ancient");
    EXPECT_DOUBLE_EQ(r["match"]["adr"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(r["match"]["hsPct"].get<double>(), 50.0);
    EXPECT_TRUE(r["match"]["scoreEnemy"].is_null());
    EXPECT_EQ(r["session"]["wins"], 1);
    // A streak of 3 is passed, but tilt detection is switched off, so the flag must stay false.
    EXPECT_EQ(r["tilt"]["tilted"], false);

    EXPECT_EQ(shell.invoke("stats_new_session", "{}").json, "2");
    EXPECT_EQ(shell.invoke("stats_abandon_match", "{}").json, "null");
    EXPECT_EQ(shell.invoke("encounters_for_player", R"({"steamId64":"1"})").json, "[]");
    EXPECT_EQ(shell.invoke("encounters_scorelines", R"({"steamId64":"1"})").json, "[]");
    EXPECT_EQ(shell.invoke("stats_clear_history", "{}").json, "null");
    // The ID must be a JSON string. A number is refused rather than converted.
    EXPECT_FALSE(shell.invoke("encounters_for_player", R"({"steamId64":7})").ok);
}

// Figures no match can hold are refused by the commands with a sentence that
// names them, and change nothing.
TEST_F(MatchCommands, FiguresNoMatchCanHoldAreRefused) {
    auto db = open_stats_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    app->states().put(*db);
    app->states().put(std::make_shared<MatchRecorder>());
    // Far longer than any map name, to reach the length check while the rest of the arguments stay
    // valid.
    const std::string long_map(100'000, 'm');
    struct Case {
        const char* command;
        std::string args;
        const char* error_part;
    };
    const Case cases[] = {
        {"stats_begin_match", R"({"map":")" + long_map + R"(","mode":"competitive","sessionGapMs":1})", "map name"},
        {"stats_begin_match", R"({"map":"de_nuke","mode":"a\u0000b","sessionGapMs":1})", "mode name"},
        {"stats_record_round", R"({"won":true,"roundDmg":-1,"roundHs":0})", "round's damage"},
        {"stats_record_round", R"({"won":true,"roundDmg":9223372036854775807,"roundHs":0})", "round's damage"},
        {"stats_record_round", R"({"won":true,"roundDmg":10,"roundHs":101})", "head-shot kills"},
        {"stats_finalize_match",
         R"({"map":"x","mode":"x","kills":9223372036854775807,"deaths":2,"assists":1,"mvps":2,"score":20,)"
         R"("result":"win","tiltStreak":3,"tiltEnabled":false,"tiltWindow":5})",
         "kills"},
        {"stats_finalize_match",
         R"({"map":"x","mode":"x","kills":8,"deaths":2,"assists":1,"mvps":2,"score":20,)"
         R"("result":"x","tiltStreak":3,"tiltEnabled":false,"tiltWindow":5})",
         "a win, a loss or a tie"},
    };
    for (const Case& c : cases) {
        // Cuts the arguments to 80 characters, or the long map name would flood a failure message.
        SCOPED_TRACE(c.command + std::string(" ") + c.args.substr(0, 80));
        auto answer = shell.invoke(c.command, c.args);
        ASSERT_FALSE(answer.ok);
        EXPECT_NE(answer.text().find(c.error_part), std::string::npos) << answer.text();
    }
    // Reads the tables directly, since a refused begin must not leave a session behind either. The
    // fallback of -1 turns a failed query into a failed check instead of a false zero.
    auto lock = (*db)->lock();
    EXPECT_EQ(lock->query_int64("SELECT COUNT(*) FROM matches").value_or(-1), 0);
    EXPECT_EQ(lock->query_int64("SELECT COUNT(*) FROM sessions").value_or(-1), 0);
}

}  // namespace
}  // namespace qivo::stats
