// The match the program records from the game's posts, fed the posts of a
// short match in the game's own order: the finish waits for the final score,
// which the game sends one post after "gameover", and stores the match once.
#include "stats/match_tracker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/finalize.hpp"
#include "stats/match_recorder.hpp"
#include "stats_fixture.hpp"
#include "support/eventually.hpp"

namespace qivo::stats {
namespace {

using nlohmann::json;
constexpr const char* kSelf = "76561198000000001";

class MatchTrackerTest : public testing::StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        app_->states().put(db_);
        app_->states().put(recorder_);
        app_->states().put(tracker_);
    }
    void TearDown() override { app_.reset(); }

    // The user's post: the map's phase and round, the score as the game
    // shows it, the round block; the user on CT.
    json post(const std::string& phase, int round, int ct, int t, const json& round_block = json::object()) {
        return {{"provider", {{"steamid", kSelf}}},
                {"map", {{"mode", "premier"}, {"name", map_}, {"phase", phase}, {"round", round},
                         {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}},
                {"round", round_block},
                {"player", {{"steamid", kSelf}, {"team", "CT"},
                            {"state", {{"round_totaldmg", 100}, {"round_killhs", 1}}},
                            {"match_stats", {{"kills", 10 + round}, {"deaths", 5}, {"assists", 2}, {"mvps", 1}, {"score", 30}}}}}};
    }
    void follow(const json& p) { tracker_->follow(*app_, p); }
    json next_map() {
        json p = post("warmup", 0, 0, 0);
        p["map"]["name"] = "de_inferno";
        return p;
    }
    // Warmup, then three rounds that the user's side wins 2 : 1; the last
    // one ends the match with "gameover" and the score before it.
    void play() {
        follow(post("warmup", 0, 0, 0));
        follow(post("live", 0, 0, 0, {{"phase", "live"}}));
        follow(post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}}));
        follow(post("live", 1, 1, 0, {{"phase", "freezetime"}}));
        follow(post("live", 2, 1, 1, {{"phase", "over"}, {"win_team", "T"}}));
        follow(post("live", 2, 1, 1, {{"phase", "live"}}));
        follow(post("gameover", 3, 1, 1, {{"phase", "over"}, {"win_team", "CT"}}));
    }
    struct Row {
        std::int64_t self, enemy, rounds, kills;
        std::string result;
    };
    std::vector<Row> rows() {
        std::vector<Row> out;
        auto lock = db_->lock();
        auto stmt = lock->prepare("SELECT score_self, score_enemy, rounds_played, kills, result FROM matches ORDER BY id");
        EXPECT_TRUE(stmt);
        (void)stmt->for_each_row([&](const SqliteRow& r) {
            out.push_back({r.int64(0).value_or(-1), r.int64(1).value_or(-1), r.int64(2).value_or(-1),
                           r.int64(3).value_or(-1), r.text(4).value_or("")});
        });
        return out;
    }
    // The last "stats:recording" payload.
    json recording() {
        json last;
        for (const auto& e : shell_.events())
            if (e.event == kRecordingEvent) last = json::parse(e.payload);
        return last;
    }

    std::string map_ = "de_nuke";
    ManualClock clock_;
    platform::HeadlessShell shell_;
    std::unique_ptr<app::App> app_ = std::make_unique<app::App>(shell_, web::AppContext{}, clock_);
    std::shared_ptr<MatchRecorder> recorder_ = std::make_shared<MatchRecorder>();
    std::shared_ptr<MatchTracker> tracker_ = std::make_shared<MatchTracker>();
};

// However the score settles, the match is stored once with the final score,
// the rounds counted and the last figures.
TEST_F(MatchTrackerTest, TheFinishWaitsForTheFinalScore) {
    struct Case {
        const char* what;
        std::vector<json> after;  // the posts after the final score
        bool wait_runs_out;
    };
    const std::vector<Case> cases = {
        {"a later post of the finished map with the same score", {post("gameover", 3, 2, 1, {{"phase", "over"}})}, false},
        {"the next map begins", {next_map()}, false},
        {"nothing more: the wait runs out", {}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        exec("DELETE FROM matches");
        map_ = "de_nuke" + std::to_string(i);
        play();
        EXPECT_TRUE(rows().empty()) << "the gameover post still holds the score before the last round";
        follow(post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}}));
        EXPECT_TRUE(rows().empty()) << "one changed score is not yet settled";
        for (const auto& p : c.after) follow(p);
        if (c.wait_runs_out) clock_.advance(kScoreSettleWait);
        ASSERT_TRUE(qivo::testing::eventually([&] { return rows().size() == 1; })) << rows().size();
        const Row r = rows()[0];
        EXPECT_EQ(r.self, 2);
        EXPECT_EQ(r.enemy, 1);
        EXPECT_EQ(r.result, "win");
        EXPECT_EQ(r.rounds, 3);
        EXPECT_EQ(r.kills, 13);
        // The page hears of the finished match, or of the next one begun;
        // the event follows the stored row.
        const bool next = !c.after.empty() && c.after[0]["map"]["name"] == "de_inferno";
        json shown;
        qivo::testing::eventually([&] {
            shown = recording();
            return shown.value("finished", true) == !next && (next || shown["matchId"].is_number());
        });
        EXPECT_EQ(shown.value("finished", true), !next) << shown;
        if (!next) {
            EXPECT_TRUE(shown["matchId"].is_number()) << shown;
        }
        // Nothing more is stored, whatever comes later.
        clock_.advance(kScoreSettleWait * 2);
        follow(post("gameover", 3, 2, 1, {{"phase", "over"}}));
        EXPECT_EQ(rows().size(), 1u);
    }
}

// A match finished by hand while the game ends it is not stored a second
// time; the page hears that the recording is over.
TEST_F(MatchTrackerTest, AMatchFinishedByHandIsNotStoredAgain) {
    play();
    FinalizeArgs by_hand;
    by_hand.result = "loss";
    ASSERT_TRUE(stats_finalize_match(*app_, *db_, *recorder_, by_hand, clock_));
    follow(post("gameover", 3, 2, 1, {{"phase", "over"}}));
    follow(post("gameover", 3, 2, 1, {{"phase", "over"}}));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].result, "loss");
    const json shown = recording();
    EXPECT_EQ(shown["finished"], true) << shown;
    EXPECT_TRUE(shown["matchId"].is_null()) << shown;
}

}  // namespace
}  // namespace qivo::stats
