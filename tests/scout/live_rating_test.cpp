// The own rating's votes, their choice, and storing a confident one as the
// live rank on a real stats.db.
#include "scout/live_rating.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_fixture.hpp"
#include "sync/live_rank.hpp"

namespace qivo::scout {
namespace {

constexpr const char* kPremierMirage = R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "live"}})";

TEST(LiveRatingChoice, ClustersCountsAndConfidence) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> reads;
        std::vector<LiveRatingVote> votes;
        std::optional<std::int64_t> rating;
        std::int64_t confidence;
    };
    const Case cases[] = {
        {"a read within 60 joins the first entry; 90 away starts its own",
         {12'010, 12'040, 12'100},
         {{12'010, 2}, {12'100, 1}},
         12'010,
         85},
        {"of equal counts the later entry", {12'000, 13'000}, {{12'000, 1}, {13'000, 1}}, 13'000, 60},
        {"three agreeing reads", {15'000, 15'060, 14'940}, {{15'000, 3}}, 15'000, 95},
        {"a fourth changes nothing", {15'000, 15'000, 15'000, 15'000}, {{15'000, 4}}, 15'000, 95},
        {"61 away is another entry", {15'000, 15'061}, {{15'000, 1}, {15'061, 1}}, 15'061, 60},
        {"no votes", {}, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        LiveRatingState state;
        for (auto r : c.reads) state.vote(r, "de_mirage");
        EXPECT_EQ(state.votes(), c.votes) << c.what;
        const auto snap = live_rating_snapshot(state);
        EXPECT_EQ(snap.rating, c.rating) << c.what;
        EXPECT_EQ(snap.confidence, c.confidence) << c.what;
        EXPECT_EQ(snap.map, c.reads.empty() ? "" : "de_mirage") << c.what;
        EXPECT_EQ(state.votes(), c.votes) << "the snapshot leaves the votes: " << c.what;

        const auto taken = take_live_rating(state);
        if (c.rating) {
            EXPECT_EQ(taken, (LiveRatingReading{*c.rating, c.confidence})) << c.what;
        } else {
            EXPECT_EQ(taken, std::nullopt) << c.what;
        }
        EXPECT_TRUE(state.votes().empty()) << c.what;
        EXPECT_EQ(live_rating_snapshot(state), LiveRatingSnapshot{}) << c.what;
    }
}

TEST(LiveRatingChoice, AnotherMapOrATakeStartsAfresh) {
    LiveRatingState state;
    for (auto r : {15'000, 15'000, 15'000}) state.vote(r, "de_mirage");
    state.vote(9'000, "de_nuke");
    EXPECT_EQ(state.votes(), (std::vector<LiveRatingVote>{{9'000, 1}}));
    EXPECT_EQ(live_rating_snapshot(state).map, "de_nuke");

    (void)take_live_rating(state);
    state.vote(9'000, "de_nuke");
    EXPECT_EQ(state.votes(), (std::vector<LiveRatingVote>{{9'000, 1}}));
}

TEST(LiveRatingChoice, DistinctEntriesAreBounded) {
    LiveRatingState state;
    for (std::size_t i = 0; i < kLiveRatingMaxEntries + 10; ++i)
        state.vote(static_cast<std::int64_t>(i) * 1'000, "de_mirage");
    EXPECT_EQ(state.votes().size(), kLiveRatingMaxEntries);
    // Existing entries still gain votes.
    state.vote(0, "de_mirage");
    EXPECT_EQ(state.votes().front(), (LiveRatingVote{0, 2}));
}

// Voting through the application: game state, the shared votes and stats.db.
class LiveRatingVoting : public stats::testing::StatsDbTest {
protected:
    void SetUp() override {
        StatsDbTest::SetUp();
        app_.states().put(gsi_);
        app_.states().put(live_);
        app_.states().put(db_);
        set_state(kPremierMirage);
    }
    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        gsi_->state = nlohmann::json::parse(json);
    }
    void vote(std::vector<std::int64_t> reads) { vote_live_rating(app_, reads); }
    std::optional<sync::LiveRank> live_row() {
        auto lock = db().lock();
        return sync::live_rank_get(lock.conn(), unix_now_secs(clock_));
    }
    void store(std::int64_t rating, const char* map) {
        auto lock = db().lock();
        ASSERT_TRUE(sync::live_rank_set(lock.conn(), rating, map, unix_now_secs(clock_) - 600));
    }

    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<LiveRatingState> live_ = std::make_shared<LiveRatingState>();
};

TEST_F(LiveRatingVoting, AConfidentReadingIsStoredOnceAndReconciled) {
    // An anchored premier match and an unrated one after it: the live row
    // newer than both rates the newest one when the ratings are reconciled.
    add_match({.started_at = 1'000, .cs_rating = 11'900, .cs_rating_source = "gc"});
    const auto newest = add_match({.started_at = 5'000});

    vote({12'010});
    EXPECT_EQ(live_row(), std::nullopt) << "one read is not enough";
    vote({12'040, 12'100});
    EXPECT_EQ(live_->votes(), (std::vector<LiveRatingVote>{{12'010, 2}, {12'100, 1}}));
    EXPECT_EQ(live_rating_snapshot(*live_), (LiveRatingSnapshot{12'010, 85, "de_mirage"}));
    auto row = live_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rating, 12'010);
    EXPECT_EQ(row->map, "de_mirage");
    EXPECT_EQ(row->captured_at, unix_now_secs(clock_));
    {
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT cs_rating FROM matches WHERE id = ?1");
        ASSERT_TRUE(stmt->bind_all(newest));
        ASSERT_TRUE(*stmt->step());
        EXPECT_EQ(*stmt->row().opt_int64(0), 12'010) << "the ratings were reconciled";
    }

    // Written once: more agreeing reads leave the row's time alone.
    clock_.advance(std::chrono::seconds(30));
    vote({12'010});
    EXPECT_EQ(live_row()->captured_at, unix_now_secs(clock_) - 30);
}

TEST_F(LiveRatingVoting, AStoredRowOfThisMapWithin60IsKept) {
    struct Case {
        std::int64_t read;
        const char* stored_map;
        bool rewritten;
    };
    const Case cases[] = {
        {12'070, "de_mirage", false},
        {12'071, "de_mirage", true},
        {12'010, "de_nuke", true},
    };
    for (const auto& c : cases) {
        (void)take_live_rating(*live_);
        store(12'010, c.stored_map);
        const auto before = live_row()->captured_at;
        vote({c.read, c.read});
        const auto row = live_row();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->captured_at != before, c.rewritten) << c.read << " " << c.stored_map;
        EXPECT_EQ(row->rating, c.rewritten ? c.read : 12'010) << c.read;
        EXPECT_EQ(row->map, c.rewritten ? "de_mirage" : c.stored_map) << c.read;
    }
}

TEST_F(LiveRatingVoting, VotesOutsideARankedMatchAreDropped) {
    for (const char* state : {R"({"map": {"name": "de_mirage", "mode": "casual"}})",
                              R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "gameover"}})", "{}"}) {
        set_state(state);
        vote({12'000, 12'000});
        EXPECT_TRUE(live_->votes().empty()) << state;
        EXPECT_EQ(live_row(), std::nullopt) << state;
    }
    // Without the shared votes nothing happens either.
    set_state(kPremierMirage);
    platform::HeadlessShell shell;
    app::App bare{shell, web::AppContext{}, clock_};
    bare.states().put(gsi_);
    bare.states().put(db_);
    vote_live_rating(bare, std::vector<std::int64_t>{12'000, 12'000});
    EXPECT_EQ(live_row(), std::nullopt);
}

TEST_F(LiveRatingVoting, ANewMapReplacesTheVotes) {
    vote({15'000, 15'000, 15'000});
    set_state(R"({"map": {"name": "de_nuke", "mode": "competitive"}})");
    vote({9'000});
    EXPECT_EQ(live_rating_snapshot(*live_), (LiveRatingSnapshot{9'000, 60, "de_nuke"}));
    EXPECT_EQ(live_row()->map, "de_mirage") << "one read on the new map stores nothing";
}

}  // namespace
}  // namespace qivo::scout
