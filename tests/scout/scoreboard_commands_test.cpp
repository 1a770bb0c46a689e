// The scoreboard reader's commands as the front end calls them.
#include "scout/scoreboard_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/headless/headless_window_capture.hpp"
#include "stats/live_rating.hpp"
#include "scout/scoreboard_pass.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using qivo::testing::read_file;

// The clock is declared before the dispatch fixture, so it outlives the app that refers to it.
class ScoreboardCommands : public ::testing::Test {
protected:
    ScoreboardCommands() {
        // The app is replaced first, because the capture is registered in it and the commands are
        // installed after that.
        fx_.app = std::make_unique<app::App>(fx_.shell, web::AppContext{}, clock_);
        // No game window: every capture comes back empty.
        fx_.app->states().put(std::static_pointer_cast<platform::WindowCapture>(capture_));
        fx_.install();
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<platform::HeadlessWindowCapture> capture_ = std::make_shared<platform::HeadlessWindowCapture>();
};

TEST_F(ScoreboardCommands, LiveRatingWithAndWithoutTheState) {
    // Without a rating state the command still succeeds, with a null rating and zero confidence.
    auto answer = fx_.shell.invoke("scoreboard_live_rating", "{}");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"rating":null,"confidence":0,"map":""})");

    auto live = std::make_shared<stats::LiveRatingState>();
    fx_.app->states().put(live);
    // Two readings 30 points apart on one map support each other, and the answer is the first,
    // 12010, not their mean of 12025.
    live->vote(12'010, "de_mirage");
    live->vote(12'040, "de_mirage");
    answer = fx_.shell.invoke("scoreboard_live_rating", "{}");
    EXPECT_EQ(answer.json, R"({"rating":12010,"confidence":85,"map":"de_mirage"})");
}

TEST_F(ScoreboardCommands, TestScanWithoutAGameWindow) {
    // The burst pauses on the manual clock; move it on while it waits.
    std::atomic<bool> done{false};
    // Starts as a failure, so the check below passes only if the scan stored a result.
    Result<std::string> text = fail("not run");
    std::thread scan([&] {
        text = scoreboard_test_scan(*fx_.app);
        done = true;
    });
    while (!done)
        if (clock_.wait_for_sleepers(1, 2ms)) clock_.advance(10ms);
    scan.join();
    ASSERT_TRUE(text) << text.error();
    // An empty capture does not end the burst; all five are tried.
    EXPECT_EQ(capture_->calls(), 5u);
    EXPECT_EQ(*text, *scoreboard_debug_text(ScoreboardOcrDebug{.note = kNoCaptureNote}));
    EXPECT_TRUE(text->starts_with("{\n  \"captured\": false,\n")) << *text;
    // The returned text is also left in the runtime directory, and the two must be identical.
    EXPECT_EQ(read_file(tmp_ / "qivo" / "qivo_scoreboard.json"), *text);
}

}  // namespace
}  // namespace qivo::scout
