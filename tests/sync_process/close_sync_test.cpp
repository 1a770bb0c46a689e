// The sync after the game closes, on a manual clock: real processes named
// like the game and Steam, the fake sync helper answering busy and then with
// a match.
#include <gtest/gtest.h>

#include <thread>

#include "sync/close_sync.hpp"
#include "sync/gc_rank_capture.hpp"
#include "sync/share_code_walk.hpp"
#include "sync/sync_run.hpp"
#include "sync_process/sync_world.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

constexpr auto kStep = 150ms;

struct CloseSync : public ::testing::Test {
    ManualClock clock;
    SyncWorld w{&clock};
    std::optional<NamedProcess> game{std::in_place, "cs2.exe"};
    std::jthread loop;
    Clock::Instant closed_at;

    void SetUp() override {
        share_code_walk_requested().store(false);
        MatchSpec m;
        m.started_at = 1'699'990'000;
        w.helper_lists({m});
        // The game runs when the loop starts; a pending code waits in the queue.
        w.exec("INSERT INTO sharecode_queue (code, match_id, resolved, discovered_at) VALUES ('c', '', 0, 1)");
        loop = std::jthread([this](std::stop_token stop) { close_sync_loop(*w.fx.app, stop); });
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    void TearDown() override {
        loop.request_stop();
        loop.join();
    }

    // Closes the game and lets the loop see it at its next check.
    void close_game() {
        game->stop();
        gc_rank_cache().store(clock.now(), CapturedRank{15000, 0.0f});
        clock.advance(kCloseSyncCheck);
        closed_at = clock.now();
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }
    // Moves the clock on in small steps until the sequence after the closing
    // has ended; the clock time since the closing of each helper run's start.
    std::vector<Clock::Duration> run_sequence() {
        std::vector<Clock::Duration> starts;
        for (int i = 0; i < 20'000 && sync_busy(); ++i) {
            if (clock.wait_for_sleepers(1, 5ms)) clock.advance(kStep);
            while (w.helper_runs().size() > starts.size()) starts.push_back(clock.now() - closed_at);
        }
        EXPECT_FALSE(sync_busy()) << "the sequence ends";
        return starts;
    }
};

TEST_F(CloseSync, RetriesWhileTheCoordinatorIsBusyThenStoresAndResumesTheWalk) {
    w.helper_exits("4 4 0");
    ::testing::internal::CaptureStderr();
    close_game();
    EXPECT_FALSE(gc_rank_cache().get(clock.now())) << "the rank cache is emptied";
    EXPECT_TRUE(sync_busy());
    EXPECT_TRUE(w.helper_runs().empty()) << "nothing before the 8 s wait";
    auto starts = run_sequence();
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(starts.size(), 3u);
    // No run starts before the settling wait, nor a retry before its pause
    // (a start is seen at most one step after its run has ended). How much
    // later a start is seen is no measure: the clock also moves while a
    // helper run polls it, for as long as the run takes in real time.
    EXPECT_GE(starts[0], kCloseSyncSettle);
    for (int i = 1; i < 3; ++i) EXPECT_GE(starts[i] - starts[i - 1], kCloseSyncRetryPause - kStep) << i;
    const std::string busy = "Game Coordinator busy (already connected) \u2014 retry shortly";
    EXPECT_NE(err.find("[close-sync] attempt 1/6 failed (GC likely still busy): " + busy), std::string::npos) << err;
    EXPECT_NE(err.find("[close-sync] attempt 2/6 failed (GC likely still busy): " + busy), std::string::npos) << err;
    EXPECT_EQ(err.find("attempt 3/6"), std::string::npos) << err;

    ASSERT_EQ(w.events("sync:complete").size(), 1u);
    EXPECT_EQ(w.events("sync:complete")[0]["inserted"], 1);
    EXPECT_TRUE(w.events("sync:error").empty()) << "busy attempts are not announced";
    EXPECT_EQ(w.rows("SELECT share_code FROM matches"), (std::vector<json>{{"1-10"}}));
    EXPECT_TRUE(share_code_walk_requested().load()) << "a pending code resumes the walk";
}

TEST_F(CloseSync, NothingRunsWhileASyncHoldsTheFlagOrWithoutSteam) {
    // A sync started from the front end holds the flag: this closing is skipped.
    ASSERT_TRUE(try_take_sync_busy());
    close_game();
    for (int i = 0; i < 200; ++i)
        if (clock.wait_for_sleepers(1, 2ms)) clock.advance(kStep);
    EXPECT_TRUE(w.helper_runs().empty());
    EXPECT_FALSE(share_code_walk_requested().load());
    release_sync_busy();

    // Steam went away with the game: the sequence ends after the wait.
    game.emplace("cs2.exe");
    clock.advance(kCloseSyncCheck);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    w.steam->stop();
    close_game();
    EXPECT_TRUE(sync_busy());
    auto starts = run_sequence();
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(w.events("sync:complete").empty());
    EXPECT_TRUE(share_code_walk_requested().load()) << "the walk is resumed all the same";
}

}  // namespace
}  // namespace qivo::sync
