// Storing a confident reading of the own rating as the live rank on a real
// stats.db.
#include "scout/live_rating.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_fixture.hpp"
#include "stats/live_rank.hpp"

namespace qivo::scout {
namespace {

constexpr const char* kPremierMirage = R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "live"}})";

// Voting through the application: game state, the shared votes and stats.db.
class LiveRatingVoting : public stats::testing::StatsDbTest {
protected:
    // The base class has to run first, as it provides the database that is put here. Voting gets
    // nothing but the application and the reads, so it finds the game state, the votes and the
    // database among these registered states.
    void SetUp() override {
        StatsDbTest::SetUp();
        app_.states().put(gsi_);
        app_.states().put(live_);
        app_.states().put(db_);
        set_state(kPremierMirage);
    }
    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    void vote(std::vector<std::int64_t> reads) { vote_live_rating(app_, reads); }
    std::optional<stats::LiveRank> live_row() {
        auto lock = db().lock();
        return stats::live_rank_get(lock.conn(), unix_now_secs(clock_));
    }
    // The row is dated 600 seconds back, so that a rewrite, which is stamped with the current
    // time, shows as a changed captured_at.
    void store(std::int64_t rating, const char* map) {
        auto lock = db().lock();
        ASSERT_TRUE(stats::live_rank_set(lock.conn(), rating, map, unix_now_secs(clock_) - 600));
    }

    // The application is constructed from the shell and the clock, so both have to be declared
    // before it.
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<stats::LiveRatingState> live_ = std::make_shared<stats::LiveRatingState>();
};

TEST_F(LiveRatingVoting, AConfidentReadingIsStoredOnceAndReconciled) {
    // An anchored premier match and an unrated one after it: the live row
    // newer than both rates the newest one when the ratings are reconciled.
    add_match({.started_at = 1'000, .cs_rating = 11'900, .cs_rating_source = "gc"});
    const auto newest = add_match({.started_at = 5'000});

    vote({12'010});
    EXPECT_EQ(live_row(), std::nullopt) << "one read is not enough";
    // 12'040 lies 30 from the first read and joins its vote, which makes 2; 12'100 lies 90 away
    // and opens a vote of its own. A vote keeps the value it was opened with, 12'010, and that
    // value is stored, not a mean.
    vote({12'040, 12'100});
    EXPECT_EQ(live_->votes(), (std::vector<stats::LiveRatingVote>{{12'010, 2}, {12'100, 1}}));
    EXPECT_EQ(stats::live_rating_snapshot(*live_), (stats::LiveRatingSnapshot{12'010, 85, "de_mirage"}));
    auto row = live_row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rating, 12'010);
    EXPECT_EQ(row->map, "de_mirage");
    EXPECT_EQ(row->captured_at, unix_now_secs(clock_));
    {
        // This block gives the database lock back before live_row() takes it again further down.
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT cs_rating FROM matches WHERE id = ?1");
        ASSERT_TRUE(stmt->bind_all(newest));
        ASSERT_TRUE(*stmt->step());
        EXPECT_EQ(*stmt->row().opt_int64(0), 12'010) << "the ratings were reconciled";
    }

    // Written once: more agreeing reads leave the row's time alone.
    clock_.advance(std::chrono::seconds(30));
    // The clock stands 30 seconds past the first write, so a second write would bring captured_at
    // up to now.
    vote({12'010});
    EXPECT_EQ(live_row()->captured_at, unix_now_secs(clock_) - 30);
}

TEST_F(LiveRatingVoting, AStoredRowOfThisMapWithin60IsKept) {
    struct Case {
        std::int64_t read;
        const char* stored_map;
        bool rewritten;
    };
    // The limit is inclusive: 12'070 is 60 from the stored 12'010 and leaves the row alone, 12'071
    // is 61 away and replaces it. On another map even an equal rating is written again.
    const Case cases[] = {
        {12'070, "de_mirage", false},
        {12'071, "de_mirage", true},
        {12'010, "de_nuke", true},
    };
    for (const auto& c : cases) {
        (void)stats::take_live_rating(*live_);
        // Each case needs votes of its own, hence the take before this: 12'071 is 1 away from the
        // 12'070 of the first case and would otherwise count towards that vote.
        store(12'010, c.stored_map);
        const auto before = live_row()->captured_at;
        // Two agreeing reads are the fewest that lead to a write, so the outcome depends on the
        // stored row alone.
        vote({c.read, c.read});
        const auto row = live_row();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->captured_at != before, c.rewritten) << c.read << " " << c.stored_map;
        EXPECT_EQ(row->rating, c.rewritten ? c.read : 12'010) << c.read;
        EXPECT_EQ(row->map, c.rewritten ? "de_mirage" : c.stored_map) << c.read;
    }
}

TEST_F(LiveRatingVoting, VotesOutsideARankedMatchAreDropped) {
    // In turn: a mode without a rating, a premier match that is over, and a game state with no map
    // at all.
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
    // Three reads give the old map a clear lead. If they survived the map change, 15'000 would
    // still win over the single 9'000 in the snapshot below.
    vote({15'000, 15'000, 15'000});
    set_state(R"({"map": {"name": "de_nuke", "mode": "competitive"}})");
    vote({9'000});
    EXPECT_EQ(stats::live_rating_snapshot(*live_), (stats::LiveRatingSnapshot{9'000, 60, "de_nuke"}));
    EXPECT_EQ(live_row()->map, "de_mirage") << "one read on the new map stores nothing";
}

}  // namespace
}  // namespace qivo::scout
