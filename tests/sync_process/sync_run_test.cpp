// A sync run in process: the fake helper lists matches, the loopback Steam
// Web API gives profiles, the loopback replay server gives map and region,
// a real stats.db stores and merges them, and the events tell the front end.
#include <gtest/gtest.h>

#include <future>

#include "core/clock.hpp"
#include "sync/pins.hpp"
#include "sync/sync_run.hpp"
#include "sync_process/sync_world.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

// Fixture for whole runs through the shell's commands. Tests set up the fake sources in w, invoke
// a command, and then compare its answer with the database rows and the recorded events.
struct SyncRun : public ::testing::Test {
    SyncWorld w;
    // One day back, so the offsets used below, at most 6000 seconds plus a match's length, stay in
    // the past.
    const std::int64_t t0 = unix_now_secs() - 86'400;

    // Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. After a
    // failure the answer is still parsed and returned.
    json call(const std::string& name, std::int64_t limit) {
        auto answer = w.fx.shell.invoke(name, json{{"limit", limit}}.dump());
        EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
        return json::parse(answer.json);
    }
    // A refusal's answer is a JSON string holding the error text. An unexpected success returns an
    // empty string instead, since reading an object as a string would throw.
    std::string refused(const std::string& name, std::int64_t limit = 8) {
        auto answer = w.fx.shell.invoke(name, json{{"limit", limit}}.dump());
        EXPECT_FALSE(answer.ok) << name << ": " << answer.json;
        return answer.ok ? std::string() : json::parse(answer.json).get<std::string>();
    }
    // A live-recorded row.
    std::int64_t live_row(const std::string& map, std::int64_t started_at, std::int64_t ended_at) {
        w.exec("INSERT INTO matches (map, mode, started_at, ended_at, result, kills, deaths, source) VALUES ('" + map +
               "', 'competitive', " + std::to_string(started_at) + ", " + std::to_string(ended_at) +
               ", 'loss', 18, 12, 'gsi')");
        // Ids grow with each insert, so the highest one belongs to the row just added. Tests keep
        // it to check which row survives a merge.
        return w.rows("SELECT MAX(id) FROM matches")[0][0].get<std::int64_t>();
    }
    // The reservation is ten times the id, which makes share codes easy to predict: match 2 is
    // stored as "2-20". An empty demo_path leaves demo_url as MatchSpec sets it.
    MatchSpec spec(std::uint64_t id, std::int64_t offset, const std::string& demo_path, std::string_view map) {
        MatchSpec m;
        m.match_id = id;
        m.reservation = id * 10;
        m.started_at = static_cast<std::uint32_t>(t0 + offset);
        if (!demo_path.empty()) m.demo_url = w.replay_url(demo_path, map);
        return m;
    }
};

TEST_F(SyncRun, StoresProfilesReplayDetailsAndMergesTheLiveTwin) {
    MatchSpec a = spec(1, 0, "/1.dem.bz2", "de_mirage");
    MatchSpec b = spec(2, 3000, "/2.dem.bz2", "de_nuke");
    MatchSpec c = spec(3, 6000, "", "");
    // This path was not set up through replay_url, so the replay gives no details: the row ends
    // with an empty map and a null region.
    c.demo_url = w.replay_server.url("/gone.dem.bz2");
    c.duration.reset();
    // Listed out of order on purpose. Rows are stored oldest first, so after the live row with id
    // 1 come a as 2, b as 3 and c as 4; b's id then disappears in the merge.
    w.helper_lists({c, a, b});
    // The twin of b: it starts 100 seconds later and spells the map in capitals, so the merge must
    // tolerate both differences.
    const std::int64_t live = live_row("DE_NUKE", t0 + 3100, t0 + 5000);
    store_captured_pins(stats::EquippedPins{{4609, 4700}, std::nullopt, 1'700'000'100});

    json result = call("sync_recent_matches", 8);
    // b counts as inserted although it is merged into the live row later in the same run.
    EXPECT_EQ(result["inserted"], 3);
    EXPECT_EQ(result["skipped"], 0);
    EXPECT_EQ(result["status"]["state"], "connected");
    EXPECT_EQ(result["status"]["matchesBackfilled"], 3);

    EXPECT_EQ(w.events("sync:progress"),
              (std::vector<json>{{{"done", 1}, {"total", 3}}, {{"done", 2}, {"total", 3}}, {{"done", 3}, {"total", 3}}}));
    ASSERT_EQ(w.events("sync:complete").size(), 1u);
    // The front end gets the same object from the event as the caller gets from the command.
    EXPECT_EQ(w.events("sync:complete")[0], result);
    EXPECT_TRUE(w.events("sync:error").empty());
    EXPECT_EQ(w.event_names("sync:").back(), "sync:complete");
    EXPECT_EQ(w.setting("premierSelfPins"),
              json::parse(R"({"displayItemsDefidx":[4609,4700],"featuredDisplayItemDefidx":null,"capturedAt":1700000100})"));
    EXPECT_EQ(w.events("premier:self-pins").size(), 1u);

    auto rows = w.rows(
        "SELECT id, share_code, map, region, source, ended_at - started_at, merged_from_id IS NOT NULL, cs_rating "
        "FROM matches ORDER BY started_at");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], json::parse(R"([2, "1-10", "de_mirage", "eu_west", "sync", 2400, 0, null])"));
    EXPECT_EQ(rows[1][0], live) << "the twin is kept under the live row's id";
    // The merged row takes the share code and region from b but keeps the live row's map spelling
    // and times: 5000 - 3100 = 1900 seconds, not the listed 2400.
    EXPECT_EQ(rows[1], json::parse("[" + std::to_string(live) +
                                   R"(, "2-20", "DE_NUKE", "eu_west", "merged", 1900, 1, null])"));
    EXPECT_EQ(rows[2], json::parse(R"([4, "3-30", "", null, "sync", 0, 0, 15234])"))
        << "no duration: ended_at = started_at; the rating lands on the newest synced match";

    auto board = json::parse(w.rows("SELECT scoreboard FROM matches WHERE share_code = '1-10'")[0][0].get<std::string>());
    ASSERT_EQ(board.size(), 10u);
    // Profile names are "p" plus the Steam id from its 15th character on. Scoreboard entry 0
    // belongs to account 101, entry 1 to 102, and so on.
    EXPECT_EQ(board[0]["name"], "p" + steam_id_of(101).substr(14));
    EXPECT_EQ(board[0]["avatar"], "https://avatars.example/" + steam_id_of(101) + ".jpg");
    EXPECT_EQ(board[5]["isSelf"], true);
}

TEST_F(SyncRun, ASecondCallMeanwhileIsRefusedAndARepeatUpdatesInPlace) {
    MatchSpec a = spec(1, 0, "/1.dem.bz2", "de_mirage");
    MatchSpec b = spec(2, 3000, "", "");
    MatchSpec c = spec(3, 6000, "", "");
    c.duration.reset();
    w.helper_lists({a, b, c});
    // Starts 60 seconds after a on the same map, so the first run merges a into this row; the
    // later checks on live are about match a.
    const std::int64_t live = live_row("de_mirage", t0 + 60, t0 + 2000);
    {
        // Keeps the first run busy for half a second so that the second call arrives while it is
        // still going.
        ScopedEnv slow("QIVO_FAKE_HELPER_SLEEP_MS", "500");
        auto first = std::async(std::launch::async, [&] { return w.fx.shell.invoke("sync_recent_matches", R"({"limit":8})"); });
        // Waits for the helper's record of a run. Without it the second call could get in first
        // and be the one that is accepted.
        for (int i = 0; i < 1000 && w.helper_runs().empty(); ++i) std::this_thread::sleep_for(5ms);
        // A different command from the first, which shows that both share one busy state.
        EXPECT_EQ(refused("sync_backfill_matches"), kSyncBusyText);
        EXPECT_EQ(w.events("sync:error"), (std::vector<json>{{{"reason", kSyncBusyText}}}));
        EXPECT_TRUE(first.get().ok);
    }
    EXPECT_EQ(w.helper_runs().size(), 1u) << "the refused call ran nothing";

    // What a demo pass and the rating reconciliation wrote stays; so do the
    // start, the share code and the merged row's end and source.
    auto board = json::parse(w.rows("SELECT scoreboard FROM matches WHERE id = " + std::to_string(live))[0][0].get<std::string>());
    board[3]["name"] = "from the demo";
    {
        // The inner block ends the statement and the lock before the next queries.
        auto lock = w.db->lock();
        auto stmt = lock->prepare("UPDATE matches SET scoreboard = ?1, cs_rating = 14000 WHERE id = ?2");
        ASSERT_TRUE(stmt && stmt->bind_all(board.dump(), live) && stmt->run());
    }
    const auto before = w.rows("SELECT id, started_at, share_code, cs_rating, source FROM matches ORDER BY id");
    // The starts move but ids and reservations stay, so the share codes still match and all three
    // are updates rather than inserts.
    a.started_at += 120;
    b.started_at += 120;
    c.started_at += 120;
    // The user is entry 5, the first player of the second team, so 13 to 3 is a loss with an own
    // score of 3.
    a.team_scores = {13, 3};
    w.helper_lists({a, b, c});
    json again = call("sync_recent_matches", 8);
    EXPECT_EQ(again["inserted"], 0);
    EXPECT_EQ(again["skipped"], 3);
    EXPECT_EQ(w.rows("SELECT id, started_at, share_code, cs_rating, source FROM matches ORDER BY id"), before);
    // By id the rows are the merged one, b and c. The first keeps the live end at 2000, b gets
    // 3000 + 120 + 2400 = 5520 although its stored start stays at 3000, and c has no duration and
    // keeps 6000.
    EXPECT_EQ(w.rows("SELECT ended_at - " + std::to_string(t0) + " FROM matches ORDER BY id"),
              (std::vector<json>{{2000}, {3000 + 120 + 2400}, {6000}}))
        << "the merged row keeps its end; a synced one ends with its listed start and duration; none: kept";
    EXPECT_EQ(w.rows("SELECT result, score_self FROM matches WHERE id = " + std::to_string(live))[0],
              json::parse(R"(["loss", 3])"))
        << "the listed figures are written";
    board = json::parse(w.rows("SELECT scoreboard FROM matches WHERE id = " + std::to_string(live))[0][0].get<std::string>());
    // Entry 3 keeps the name written by hand above, while its neighbour still has the one from its
    // profile.
    EXPECT_EQ(board[3]["name"], "from the demo");
    EXPECT_EQ(board[4]["name"], "p" + steam_id_of(105).substr(14));
}

TEST_F(SyncRun, OrderLimitAndAnEmptyList) {
    // Equal starts are stored in the order of their share codes.
    MatchSpec seven = spec(7, 0, "", "");
    MatchSpec five = spec(5, 0, "", "");
    // The list is 7, 5, 6. Match 6 starts 50 seconds earlier and is stored first; 5 and 7 tie on
    // their start and follow by share code.
    w.helper_lists({seven, five, spec(6, -50, "", "")});
    EXPECT_EQ(call("sync_recent_matches", 8)["inserted"], 3);
    EXPECT_EQ(w.rows("SELECT share_code FROM matches ORDER BY id"),
              (std::vector<json>{{"6-60"}, {"5-50"}, {"7-70"}}));

    // A negative limit is 0, which still keeps one match.
    w.exec("DELETE FROM matches");
    // The kept match is the last in storing order: 5 and 7 are the newest and tie, and "7-70"
    // sorts after "5-50".
    EXPECT_EQ(call("sync_backfill_matches", -5)["inserted"], 1);
    EXPECT_EQ(w.rows("SELECT share_code FROM matches"), (std::vector<json>{{"7-70"}}));

    // No matches (exit 5): the demo pass and the merge still run.
    w.exec("DELETE FROM matches");
    const std::string url = w.replay_url("/9.dem.bz2", "de_dust2");
    // A row as an earlier sync could have left it: no map and no end, just a demo address whose
    // replay names de_dust2, the map of the live row added next.
    w.exec("INSERT INTO matches (map, mode, started_at, result, share_code, demo_url, source) VALUES ('', 'premier', " +
           std::to_string(t0) + ", 'win', '9-90', '" + url + "', 'sync')");
    const std::int64_t live = live_row("de_dust2", t0 + 30, t0 + 1800);
    w.helper_exits("5");
    json empty = call("sync_recent_matches", 8);
    EXPECT_EQ(empty["inserted"], 0);
    EXPECT_EQ(empty["skipped"], 0);
    EXPECT_EQ(w.last_event("sync:complete"), empty);
    // A single row remains, under the live id and with the synced share code, so the merge ran
    // although the helper listed nothing.
    EXPECT_EQ(w.rows("SELECT id, share_code, source FROM matches"),
              (std::vector<json>{{live, "9-90", "merged"}}));
}

TEST_F(SyncRun, StoringAndMergeFailuresAreAnnounced) {
    w.helper_lists({spec(1, 0, "", ""), spec(2, 100, "", ""), spec(3, 200, "", "")});
    // Lets two inserts through and aborts the third, so the run fails with part of its work done.
    w.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON matches WHEN (SELECT COUNT(*) FROM matches) >= 2 "
           "BEGIN SELECT RAISE(ABORT, 'third insert refused'); END");
    const std::string error = refused("sync_recent_matches");
    EXPECT_NE(error.find("third insert refused"), std::string::npos) << error;
    EXPECT_EQ(w.events("sync:error"), (std::vector<json>{{{"reason", error}}}));
    EXPECT_EQ(w.events("sync:progress").size(), 2u);
    EXPECT_TRUE(w.events("sync:complete").empty());
    // The two matches stored before the failure stay; the run is not rolled back as a whole.
    EXPECT_EQ(w.rows("SELECT share_code FROM matches ORDER BY id"), (std::vector<json>{{"1-10"}, {"2-20"}}));

    // A merge that fails: its text is the answer and the event.
    w.exec("DROP TRIGGER refuse_third");
    // Fires just when a row's source becomes 'merged', so storing works and the merge step alone
    // fails. The first trigger had to go before this, as it would also refuse the live row below.
    w.exec("CREATE TRIGGER refuse_merge BEFORE UPDATE OF source ON matches WHEN NEW.source = 'merged' "
           "BEGIN SELECT RAISE(ABORT, 'merge refused'); END");
    live_row("", t0 + 150, t0 + 2000);
    // Gives the live row and the stored ones the same map, so that the live row, 50 seconds after
    // match 2, has a twin to merge with.
    w.exec("UPDATE matches SET map = 'de_anubis' WHERE source IN ('gsi', 'sync')");
    const std::string merge_error = refused("sync_recent_matches");
    EXPECT_NE(merge_error.find("merge refused"), std::string::npos) << merge_error;
    // Looks at the last error because the one from the first run is still in the event list.
    EXPECT_EQ(w.last_event("sync:error"), (json{{"reason", merge_error}}));
    EXPECT_TRUE(w.events("sync:complete").empty());
    EXPECT_FALSE(sync_busy()) << "every way out clears the busy flag";
}

TEST_F(SyncRun, RefusalsOfTheSourceAreAnnounced) {
    w.steam->stop();
    EXPECT_EQ(refused("sync_recent_matches"), "Steam is not running");
    EXPECT_EQ(w.events("sync:error"), (std::vector<json>{{{"reason", "Steam is not running"}}}));
    // The refusal comes before any helper process is started.
    EXPECT_TRUE(w.helper_runs().empty());
}

}  // namespace
}  // namespace qivo::sync
