// The match the program records from the game's posts, fed the posts of a
// match in the game's own order through the real game link on loopback
// into a real stats.db: the finish waits for the final score, which the game
// sends one post after "gameover", and stores the match once; a match
// joined late says from which round it was recorded; a figure no match can
// hold is never stored; a round's winner counts only from its own post.
#include "stats/match_tracker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "stats/finalize.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/http_client.hpp"
#include "support/match_posts.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats {
namespace {

using nlohmann::json;
constexpr const char* kSelf = "76561198000000001";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();

class MatchTrackerTest : public testing::StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        program::wire_game(*app_, tracker_);
        app_->states().put(db_);
        app_->states().put(recorder_);
        app_->states().put(tracker_);
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd.has_value()) << fd.error();
        port_ = *game::local_port(*fd);
        gsi_ = std::make_shared<game::GsiShared>(kToken, port_, false);
        app_->states().put(gsi_);
        ASSERT_TRUE(game::spawn_gsi_server(*app_, gsi_, *fd, {}));
    }
    void TearDown() override { app_.reset(); }

    // The user's post: the map's phase and round, the score as the game
    // shows it, the round block; the user on CT.
    json post(const std::string& phase, int round, int ct, int t, const json& round_block = json::object()) {
        return qivo::testing::user_post(kSelf, map_, phase, round, ct, t, round_block);
    }
    // Sends one post to the game link as the game does; the link merges it
    // into the state it keeps and hands that to the tracker.
    void follow(json p) {
        p["auth"] = {{"token", kToken}};
        auto reply = qivo::testing::http_request(port_, "POST", "/", p.dump());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
    }
    // A match of its own, on `map`: the rows of the case before are gone.
    qivo::testing::PlayedMatch fresh_match(std::string map) {
        exec("DELETE FROM matches");
        qivo::testing::PlayedMatch m;
        m.map = std::move(map);
        return m;
    }
    void play_match(const qivo::testing::PlayedMatch& m) {
        qivo::testing::PlayedMatch with_token = m;
        with_token.token = kToken;
        for (const json& p : qivo::testing::match_posts(with_token)) ASSERT_NO_FATAL_FAILURE(follow(p));
    }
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
    // The newest stored match as the history reads it.
    MatchRow newest() {
        auto page = stats_get_history(*db_, 1, 0, std::nullopt);
        EXPECT_TRUE(page) << page.error();
        EXPECT_FALSE(!page || page->items.empty());
        return page && !page->items.empty() ? page->items[0] : MatchRow{};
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
    std::shared_ptr<game::GsiShared> gsi_;
    std::uint16_t port_ = 0;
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
        for (json p : recorded) follow(std::move(p));
        json last = recorded.front();  // the user's own view again at the map's end
        last.erase("previously");
        last.erase("added");
        last["map"]["phase"] = "gameover";
        last["map"]["round"] = 3;
        last["map"]["team_ct"]["score"] = 1;
        last["map"]["team_t"]["score"] = 1;
        last["round"] = {{"phase", "over"}, {"win_team", "CT"}};
        follow(last);
        EXPECT_TRUE(rows().empty());
        if (final_score_sent) {
            last["map"]["team_ct"]["score"] = 2;
            follow(last);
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

// A match the program joins while it is played (started or restarted
// mid-match) keeps the game's score and its rounds, says from which round it
// was recorded, and divides what it summed per round by the rounds it summed
// over: the damage by the rounds recorded, the head-shots by the kills made
// in them. In every round the user makes one kill, a head-shot in the even
// ones, and deals 100 damage.
TEST_F(MatchTrackerTest, AMatchJoinedLateSaysFromWhichRoundAndAveragesOverTheRoundsItSaw) {
    struct Case {
        const char* what;
        int own, other, heard_after;
        std::int64_t rounds_recorded;
        std::optional<std::int64_t> from_round;
        double hs_pct;
    };
    const std::vector<Case> cases = {
        // Rounds 9-24: 16 kills, 8 of them head-shots (the even rounds).
        {"restarted after round 8 of 24", 13, 11, 8, 16, 9, 50.0},
        // Rounds 21-22: 2 kills, one head-shot (round 22).
        {"started after round 20 of 22", 13, 9, 20, 2, 21, 50.0},
        {"heard from warmup on", 13, 11, 0, 24, std::nullopt, 50.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        qivo::testing::PlayedMatch match = fresh_match("de_ancient" + std::to_string(i));
        match.own_rounds = c.own;
        match.other_rounds = c.other;
        match.heard_after = c.heard_after;
        ASSERT_NO_FATAL_FAILURE(play_match(match));
        ASSERT_EQ(rows().size(), 1u) << recording();
        const MatchRow m = newest();
        EXPECT_EQ(m.score_self, c.own);
        EXPECT_EQ(m.score_enemy, c.other);
        EXPECT_EQ(m.result, "win");
        EXPECT_EQ(m.kills, c.own + c.other) << "the game's kills of the whole match";
        EXPECT_EQ(m.rounds_played, c.rounds_recorded);
        EXPECT_EQ(m.recorded_from_round, c.from_round);
        EXPECT_EQ(recording()["fromRound"], c.from_round ? json(*c.from_round) : json()) << "what Play and History say";
        ASSERT_TRUE(m.adr && m.hs_pct);
        EXPECT_DOUBLE_EQ(*m.adr, 100.0);
        EXPECT_DOUBLE_EQ(*m.hs_pct, c.hs_pct);
        // The session's totals divide the same way.
        auto session = stats_get_session(*db_, *recorder_, std::nullopt, clock_);
        ASSERT_TRUE(session && *session);
        ASSERT_TRUE((*session)->hs_pct && (*session)->adr);
        EXPECT_DOUBLE_EQ(*(*session)->hs_pct, c.hs_pct);
        EXPECT_DOUBLE_EQ(*(*session)->adr, 100.0);
    }
}

// A figure no match can hold, sent by the game's posts from round 4 of 6
// on, never reaches the match as its bound: a counter keeps the last value
// a post held readably; a round's damage is left out with its round, so the
// average divides by the rounds summed; a figure no post ever held readably
// is not stored, and the match is left out of the totals with its reason.
TEST_F(MatchTrackerTest, AFigureNoMatchCanHoldIsNeverStoredInPlaceOfTheMatchs) {
    using Post = std::function<void(json&, int)>;
    auto from_round_4 = [](std::vector<std::string> path, json value) -> Post {
        return [path, value](json& p, int round) {
            if (round < 4) return;
            json* at = &p;
            for (const auto& step : path) at = &(*at)[step];
            *at = value;
        };
    };
    struct Case {
        const char* what;
        Post alter;
        std::int64_t kills, deaths, mvps, rounds;
        double adr;
        std::optional<std::string> unreadable;
    };
    // Rounds 1-3 readable: kills 3, deaths 1, MVPs 0 when round 4 begins;
    // the whole match ends with kills 6, deaths 2, MVPs 1.
    const std::vector<Case> cases = {
        {"kills 2^63-1", from_round_4({"player", "match_stats", "kills"}, kHuge), 3, 2, 1, 6, 100.0, std::nullopt},
        {"deaths -3", from_round_4({"player", "match_stats", "deaths"}, -3), 6, 1, 1, 6, 100.0, std::nullopt},
        {"MVPs 10^6", from_round_4({"player", "match_stats", "mvps"}, 1'000'000), 6, 2, 0, 6, 100.0, std::nullopt},
        {"round damage 2^63-1", from_round_4({"player", "state", "round_totaldmg"}, kHuge), 6, 2, 1, 3, 100.0,
         std::nullopt},
        {"kills 2^63-1 and deaths -1 from the first post on",
         [](json& p, int) {
             p["player"]["match_stats"]["kills"] = kHuge;
             p["player"]["match_stats"]["deaths"] = -1;
         },
         0, 0, 1, 6, 100.0, "kills and deaths"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        qivo::testing::PlayedMatch match = fresh_match("de_vertigo" + std::to_string(i));
        match.own_rounds = 4;
        match.other_rounds = 2;
        match.alter = c.alter;
        ASSERT_NO_FATAL_FAILURE(play_match(match));
        ASSERT_EQ(rows().size(), 1u) << recording();
        const MatchRow m = newest();
        EXPECT_EQ(m.score_self, 4);
        EXPECT_EQ(m.score_enemy, 2);
        EXPECT_EQ(m.kills, c.kills);
        EXPECT_EQ(m.deaths, c.deaths);
        EXPECT_EQ(m.mvps, c.mvps);
        EXPECT_EQ(m.rounds_played, c.rounds);
        ASSERT_TRUE(m.adr);
        EXPECT_DOUBLE_EQ(*m.adr, c.adr);
        EXPECT_EQ(m.unreadable_figures, c.unreadable);

        auto session = stats_get_session(*db_, *recorder_, std::nullopt, clock_);
        ASSERT_TRUE(session && *session);
        const SessionSummary& s = **session;
        if (!c.unreadable) {
            EXPECT_EQ(s.matches, 1);
            EXPECT_EQ(s.kills, c.kills);
            EXPECT_FALSE(s.left_out);
            continue;
        }
        // Left out of the totals, named with its reason.
        EXPECT_EQ(s.matches, 0);
        EXPECT_EQ(s.left_out, 1);
        ASSERT_TRUE(s.left_out_matches);
        ASSERT_EQ(s.left_out_matches->size(), 1u);
        EXPECT_EQ((*s.left_out_matches)[0].id, m.id);
        EXPECT_EQ((*s.left_out_matches)[0].map, match.map);
        EXPECT_EQ((*s.left_out_matches)[0].reason,
                  "the game sent its kills and deaths as figures no match can hold, so they were not stored");
    }
}

// The game state keeps a round's winner after that round: a gameover post
// that names no winner of its own (at 8 : 3 after round 12) does not count
// round 11's winner again; one that names its own does.
TEST_F(MatchTrackerTest, ARoundsWinnerCountsOnlyFromThePostThatEndsIt) {
    struct Case {
        const char* what;
        bool names_winner;
        bool final_score_post;
        std::int64_t self, enemy;
    };
    const std::vector<Case> cases = {
        {"no winner of its own, the wait runs out", false, false, 8, 3},
        {"its own winner, no final score", true, false, 9, 3},
        {"its own winner and the final score", true, true, 9, 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        qivo::testing::PlayedMatch match = fresh_match("de_overpass" + std::to_string(i));
        // The user wins rounds 1-8 and 12 (the last), loses 9-11: round 11,
        // won by T, is the round whose winner the state keeps.
        match.own_rounds = 9;
        match.other_rounds = 3;
        match.last_round_names_winner = c.names_winner;
        match.final_score_post = c.final_score_post;
        ASSERT_NO_FATAL_FAILURE(play_match(match));
        if (!c.final_score_post) clock_.advance(kScoreSettleWait);
        ASSERT_TRUE(qivo::testing::eventually([&] { return rows().size() == 1; })) << recording();
        EXPECT_EQ(rows()[0].self, c.self);
        EXPECT_EQ(rows()[0].enemy, c.enemy);
        EXPECT_EQ(rows()[0].result, "win");
    }
}
}  // namespace
}  // namespace qivo::stats
