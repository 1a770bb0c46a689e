// The match the program records from the game's posts, fed the posts of a
// short match in the game's own order: the finish waits for the final score,
// which the game sends one post after "gameover", and stores the match once.
#include "stats/match_tracker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "game/gsi_merge.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/finalize.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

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

// The game's post of the final score stores the match at once, with the
// final score, the rounds counted and the last figures; nothing later stores
// it again.
TEST_F(MatchTrackerTest, TheFinalScoresPostStoresTheMatchAtOnce) {
    play();
    EXPECT_TRUE(rows().empty()) << "the gameover post still holds the score before the last round";
    follow(post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}}));
    ASSERT_EQ(rows().size(), 1u) << "stored with the final score's post, not after a wait";
    const Row r = rows()[0];
    EXPECT_EQ(r.self, 2);
    EXPECT_EQ(r.enemy, 1);
    EXPECT_EQ(r.result, "win");
    EXPECT_EQ(r.rounds, 3);
    EXPECT_EQ(r.kills, 13);
    const json shown = recording();
    EXPECT_EQ(shown["finished"], true) << shown;
    EXPECT_TRUE(shown["matchId"].is_number()) << shown;

    // Nothing more is stored, whatever comes later.
    follow(post("gameover", 3, 2, 1, {{"phase", "over"}}));
    tracker_->finish_held(*app_);
    clock_.advance(kScoreSettleWait * 2);
    follow(next_map());
    EXPECT_EQ(rows().size(), 1u);
}

// When the game posts no final score (the player left at once), the match is
// finished from the first gameover post with its last round counted for the
// side that won it, however the finish comes: the wait running out, the same
// post again, the next map, or the program quitting.
TEST_F(MatchTrackerTest, AFinishWithoutTheFinalScoreCountsTheLastRoundForItsWinner) {
    enum class End { wait_runs_out, same_post_again, next_map, quit };
    struct Case {
        const char* what;
        End end;
        const char* last_winner;
        std::int64_t self, enemy;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"the wait runs out", End::wait_runs_out, "CT", 2, 1, "win"},
        {"the same post again", End::same_post_again, "CT", 2, 1, "win"},
        {"the next map begins", End::next_map, "CT", 2, 1, "win"},
        {"the program quits", End::quit, "CT", 2, 1, "win"},
        {"the other side won the last round; quit", End::quit, "T", 1, 2, "loss"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        exec("DELETE FROM matches");
        map_ = "de_nuke" + std::to_string(i);
        follow(post("warmup", 0, 0, 0));
        follow(post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}}));
        follow(post("live", 2, 1, 1, {{"phase", "over"}, {"win_team", "T"}}));
        const json first_gameover = post("gameover", 3, 1, 1, {{"phase", "over"}, {"win_team", c.last_winner}});
        follow(first_gameover);
        EXPECT_TRUE(rows().empty()) << "the score lacks the last round: held";
        switch (c.end) {
            case End::wait_runs_out: clock_.advance(kScoreSettleWait); break;
            case End::same_post_again: follow(first_gameover); break;
            case End::next_map: follow(next_map()); break;
            case End::quit: tracker_->finish_held(*app_); break;
        }
        ASSERT_TRUE(qivo::testing::eventually([&] { return rows().size() == 1; })) << rows().size();
        const Row r = rows()[0];
        EXPECT_EQ(r.self, c.self);
        EXPECT_EQ(r.enemy, c.enemy);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.rounds, 3);
        // A quit with nothing held stores nothing more.
        tracker_->finish_held(*app_);
        EXPECT_EQ(rows().size(), 1u);
    }
}

// The recorded posts of a real match's first two rounds (the player dies in
// the second and the game then posts the spectated teammates), merged as the
// game link merges them, and then the map's last round as the game ends it:
// "gameover" at the old score with the round's winner named, and the final
// score one post later, or nothing more before the program quits.
TEST_F(MatchTrackerTest, TheRecordedPostsKeepTheFinalScore) {
    auto text = qivo::testing::read_file(std::filesystem::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" /
                                         "gsi_sequence.json");
    ASSERT_TRUE(text);
    const json recorded = json::parse(*text);
    for (const bool final_score_sent : {true, false}) {
        SCOPED_TRACE(final_score_sent ? "the final score's post" : "no post after the first gameover");
        exec("DELETE FROM matches");
        json state = json::object();
        auto post_as_the_link_merges = [&](json p) {
            // A spectated player's block does not replace the user's own.
            if (p["player"].value("steamid", "") != p["provider"].value("steamid", "")) p.erase("player");
            p.erase("previously");
            p.erase("added");
            game::merge_json_deep(state, p);
            follow(state);
        };
        for (const json& p : recorded) post_as_the_link_merges(p);
        json last = recorded.front();  // the user's own view again at the map's end
        last["map"]["phase"] = "gameover";
        last["map"]["round"] = 3;
        last["map"]["team_ct"]["score"] = 1;
        last["map"]["team_t"]["score"] = 1;
        last["round"] = {{"phase", "over"}, {"win_team", "CT"}};
        post_as_the_link_merges(last);
        EXPECT_TRUE(rows().empty());
        if (final_score_sent) {
            last["map"]["team_ct"]["score"] = 2;
            post_as_the_link_merges(last);
            EXPECT_EQ(rows().size(), 1u) << "stored with the final score's post";
        }
        tracker_->finish_held(*app_);
        ASSERT_EQ(rows().size(), 1u);
        const Row r = rows()[0];
        EXPECT_EQ(r.self, 2);
        EXPECT_EQ(r.enemy, 1);
        EXPECT_EQ(r.result, "win");
        EXPECT_EQ(r.rounds, 3);
        follow(next_map());  // the next recorded match begins afresh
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

// Figures no match can hold, from the game's posts, are held to their bounds
// before anything is stored: the match is kept, and the next finish and the
// session's summary still add up.
TEST_F(MatchTrackerTest, ImpossibleFiguresFromThePostsAreHeldToWhatAMatchCanHold) {
    constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
    map_ = std::string(100'000, 'm');
    auto impossible = [&](json p) {
        p["player"]["match_stats"] = {{"kills", kHuge}, {"deaths", -1}, {"assists", kHuge}, {"mvps", -5}, {"score", kHuge}};
        p["player"]["state"]["round_totaldmg"] = kHuge;
        return p;
    };
    follow(impossible(post("warmup", 0, 0, 0)));
    follow(impossible(post("live", 1, 1, 0, {{"phase", "over"}, {"win_team", "CT"}})));
    follow(impossible(post("gameover", 2, 1, 0, {{"phase", "over"}, {"win_team", "CT"}})));
    follow(impossible(post("gameover", 2, 2, 0, {{"phase", "over"}, {"win_team", "CT"}})));
    ASSERT_EQ(rows().size(), 1u) << recording();
    {
        auto lock = db_->lock();
        auto stmt = lock->prepare("SELECT length(map), kills, deaths, assists, mvps, score, total_dmg FROM matches");
        ASSERT_TRUE(stmt && stmt->step().value_or(false));
        const SqliteRow r = stmt->row();
        EXPECT_EQ(r.int64(0).value_or(-1), static_cast<std::int64_t>(kMaxMapNameBytes));
        EXPECT_EQ(r.int64(1).value_or(-1), kMaxPlayerCount);
        EXPECT_EQ(r.int64(2).value_or(-1), 0);
        EXPECT_EQ(r.int64(3).value_or(-1), kMaxPlayerCount);
        EXPECT_EQ(r.int64(4).value_or(-1), 0);
        EXPECT_EQ(r.int64(5).value_or(-1), kMaxPlayerScore);
        EXPECT_EQ(r.int64(6).value_or(-1), 2 * kMaxRoundDamage);
    }

    // The next match is stored and its finish answers with the session.
    map_ = "de_inferno";
    play();
    follow(post("gameover", 3, 2, 1, {{"phase", "over"}, {"win_team", "CT"}}));
    ASSERT_EQ(rows().size(), 2u);
    const json shown = recording();
    EXPECT_TRUE(shown["failure"].is_null()) << shown;
    auto session = stats_get_session(*db_, *recorder_, std::nullopt, clock_);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(*session);
    EXPECT_EQ((*session)->matches, 2);
    EXPECT_EQ((*session)->kills, kMaxPlayerCount + 13);
}

}  // namespace
}  // namespace qivo::stats
