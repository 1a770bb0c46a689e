// The main process's rank capture: real child processes (the program itself
// on the fake Steam client library, or small scripts), polled on a manual
// clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "game/process.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/gc_rank_capture.hpp"
#include "sync/pins.hpp"
#include "sync_process/driving.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;
namespace fs = std::filesystem;

// Runs the capture on a worker thread against real child processes and checks its outcome, the
// children started and what stays in the cache. The fake library reads its orders from a script
// file and leaves a record file, from which the tests take the child's pid and its init mark. The
// child lives in real time while the capture polls on the manual clock, so a test first waits for
// the child with real sleeps and then moves the clock. The kept reading, the captured pins and the
// launch window outlive a test, so the fixture resets them.
constexpr std::uint32_t kRankAccount = 123456;

// Signal 0 delivers nothing and only asks whether the pid can be signalled. A child that has ended
// but was not waited for still exists, so false means reaped as well as killed.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// The fake library's script and record, and a HOME whose Steam registry
// names the user, for the children this process starts.
class RankCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // A reading left by an earlier test would answer the next capture without starting a
        // child.
        gc_rank_cache().clear();
        (void)take_captured_pins();
        // The launch window is process-wide and each test has its own clock:
        // a window an earlier test opened must not hold this one's captures.
        game::cs2_launch_window().open_until(Clock::Instant{});
        write_file(dir_ / "home" / ".steam" / "registry.vdf", registry_vdf(kRankAccount));
    }
    void TearDown() override { gc_rank_cache().clear(); }

    void script(const std::string& text) { write_file(script_, text); }
    // A line "load 4321" gives 4321: the first five characters are the word and its space. With no
    // record written, the list is empty.
    std::vector<pid_t> children_started() const {
        std::vector<pid_t> out;
        for (const auto& line : lines_of(record_))
            if (line.starts_with("load ")) out.push_back(std::stoi(line.substr(5)));
        return out;
    }
    bool child_initialised() const {
        auto lines = lines_of(record_);
        return std::find(lines.begin(), lines.end(), "init") != lines.end();
    }
    // The capture sleeps on the manual clock, so it needs a thread of its own. The future comes
    // from std::async and its destructor waits for the capture, so a test has to move the clock
    // until the capture returns.
    std::future<CaptureOutcome> start(std::chrono::seconds secs,
                                      std::optional<fs::path> exe = fs::path(QIVO_EXE)) {
        return std::async(std::launch::async, [this, secs, exe] {
            return capture_premier_rating(fake_steam_library(), secs, clock_, exe);
        });
    }
    // Waits up to 10 s of real time (1000 times 10 ms), because moving the manual clock does not
    // hurry the child.
    void wait_until_initialised() {
        for (int i = 0; i < 1000 && !child_initialised(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(child_initialised());
    }

    // Declared first because the paths and environment values below are built from it; members go
    // in reverse order, so the folder outlives them.
    TempDir dir_;
    fs::path script_ = dir_ / "script.txt";
    fs::path record_ = dir_ / "record.txt";
    ScopedEnv home_{"HOME", (dir_ / "home").c_str()};
    ScopedEnv script_env_{"QIVO_FAKE_STEAM_SCRIPT", script_.c_str()};
    ScopedEnv record_env_{"QIVO_FAKE_STEAM_RECORD", record_.c_str()};
    ScopedEnv version_{"QIVO_GC_VERSION", "2000300"};
    ManualClock clock_;
};

TEST_F(RankCapture, CallersTogetherShareOneChildAndTheReadingIsKeptFor120s) {
    script("reply 9109 9110 " + hex(premier_hello(15234, -12.5f)) + "\nreply 9127 9128 " +
           hex(players_profile(kRankAccount, {4850})) + "\n");
    ::testing::internal::CaptureStderr();
    // Both captures start before the clock moves. The one that gets the lock second finds the
    // reading of the first, which the line on stderr shows.
    auto first = start(60s);
    auto second = start(60s);
    const CaptureOutcome expected = CapturedRank{15234, -12.5f};
    EXPECT_EQ(drive(clock_, first, kGcCapturePoll), expected);
    EXPECT_EQ(drive(clock_, second, kGcCapturePoll), expected);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(children_started().size(), 1u);
    EXPECT_NE(err.find("[gc-capture] cache hit after lock \u2014 reusing the just-captured rank"), std::string::npos)
        << err;
    // The pins come from the second scripted reply and are handed over apart from the outcome,
    // which holds only the rank.
    auto pins = take_captured_pins();
    ASSERT_TRUE(pins.has_value());
    EXPECT_EQ(pins->display_items_defidx, std::vector<std::uint32_t>{4850});

    // Within 120 s: the kept reading, no child.
    clock_.advance(119s);
    // Called without a thread: a kept reading is returned without sleeping, so nobody has to move
    // the clock.
    EXPECT_EQ(capture_premier_rating(fake_steam_library(), 60s, clock_, fs::path(QIVO_EXE)), expected);
    EXPECT_EQ(children_started().size(), 1u);

    // After 120 s: a new child.
    clock_.advance(1s);
    // 119 s and 1 s make the reading at least 120 s old, and at that age it no longer counts.
    auto third = start(60s);
    EXPECT_EQ(drive(clock_, third, kGcCapturePoll), expected);
    EXPECT_EQ(children_started().size(), 2u);
}

TEST_F(RankCapture, AHangingChildIsKilledOnceTheCaptureTimeAndEightSecondsHavePassed) {
    script("init hang\n");
    auto result = start(1s);
    wait_until_initialised();
    auto pids = children_started();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // The limit is 1 s + 8 s = 9 s. After 8.9 s the child must still live; the further 0.1 s
    // reaches the limit exactly.
    clock_.advance(8900ms);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_TRUE(process_exists(pids[0])) << "still inside the 9 s";
    clock_.advance(100ms);
    EXPECT_EQ(result.get(), CaptureOutcome(CaptureNone{}));
    // Checked after get(), since the capture returns only when the child has been killed and
    // waited for.
    EXPECT_FALSE(process_exists(pids[0])) << "killed and reaped";
    EXPECT_FALSE(cached_gc_rank(clock_).has_value());
}

TEST_F(RankCapture, TheGameStartingKillsTheChildAtTheNextPoll) {
    TempDir bin;
    // The game is looked up by process name, so a copy of sleep under that name stands for it.
    fs::copy_file("/bin/sleep", bin / "cs2.exe");
    for (bool by_window : {false, true}) {
        // Without this the second round would find the init line and the pid of the first and go
        // on before its own child is ready.
        std::remove(record_.c_str());
        script("init hang\n");
        auto result = start(60s);
        wait_until_initialised();
        auto pids = children_started();
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
        std::unique_ptr<qivo::testing::ChildProcess> game;
        if (by_window)
            game::cs2_launch_window().open_until(clock_.now() + 30s);
        else
            game = std::make_unique<qivo::testing::ChildProcess>((bin / "cs2.exe").string(),
                                                                 std::vector<std::string>{"600"},
                                                                 qivo::testing::EnvChange{});
        if (game) {
            for (int i = 0; i < 500 && !game::is_process_running("cs2.exe"); ++i) std::this_thread::sleep_for(10ms);
        }
        // One poll step is far below the 60 s capture time, so only the game or its launch window
        // can have ended the capture.
        clock_.advance(kGcCapturePoll);
        EXPECT_EQ(result.get(), CaptureOutcome(CaptureNone{})) << by_window;
        EXPECT_FALSE(process_exists(pids[0])) << by_window;
        // The process must be gone before the second round, which is to be stopped by the launch
        // window alone.
        if (game) {
            game->signal(SIGKILL);
            game->wait(10s);
        }
        clock_.advance(31s);  // the launch window closes
    }
}

// What the parent makes of the child's output, with a script as the child.
TEST_F(RankCapture, OutputOfTheChildIsReadFromItsLastMarkedLines) {
    struct Case {
        const char* what;
        std::string output;
        std::optional<CapturedRank> rank;
        bool pins;
    } cases[] = {
        {"rank without change", "@@QIVOGC@@ RANK 15234\n", CapturedRank{15234, 0}, false},
        {"third token ignored", "@@QIVOGC@@ RANK 15234 -12.5 x\n", CapturedRank{15234, -12.5f}, false},
        {"bad change counts 0", "@@QIVOGC@@ RANK 15234 abc\n", CapturedRank{15234, 0}, false},
        {"rating not a number", "@@QIVOGC@@ RANK abc 1\n", std::nullopt, false},
        {"two result lines: the last", "@@QIVOGC@@ RANK 1 1\nnoise\n@@QIVOGC@@ RANK 2 -3\n", CapturedRank{2, -3},
         false},
        {"none", "@@QIVOGC@@ NONE\n", std::nullopt, false},
        {"error", "@@QIVOGC@@ ERR boom\n", std::nullopt, false},
        {"no result line", "hello\n", std::nullopt, false},
        {"bad pins line keeps the rank", "@@QIVOGC@@ RANK 7 1\n@@QIVOGCPINS@@ {\"displayItemsDefidx\":[1\n",
         CapturedRank{7, 1}, false},
        {"pins as an array", "@@QIVOGC@@ RANK 7 1\r\n  @@QIVOGCPINS@@ [[1,2],5,99]  \r\n", CapturedRank{7, 1}, true},
        {"not UTF-8 reads as empty", "@@QIVOGC@@ RANK 7 1\n\xff\n", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A reading kept from the case before would be returned without running the script.
        gc_rank_cache().clear();
        (void)take_captured_pins();
        write_file(dir_ / "output.txt", c.output);
        // The bytes go through a file and cat, so the shell never interprets the carriage returns
        // or the invalid UTF-8 byte.
        write_file(dir_ / "child.sh", "#!/bin/sh\nexec cat '" + (dir_ / "output.txt").string() + "'\n");
        fs::permissions(dir_ / "child.sh", fs::perms::owner_all);
        ::testing::internal::CaptureStderr();
        auto result = start(5s, dir_ / "child.sh");
        auto outcome = drive(clock_, result, kGcCapturePoll);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (c.rank)
            EXPECT_EQ(outcome, CaptureOutcome(*c.rank)) << c.what;
        else
            EXPECT_EQ(outcome, CaptureOutcome(CaptureNone{})) << c.what;
        EXPECT_EQ(cached_gc_rank(clock_), c.rank) << c.what << ": only a reading is kept";
        auto pins = take_captured_pins();
        EXPECT_EQ(pins.has_value(), c.pins) << c.what;
        // [[1,2],5,99] gives the display items 1 and 2, then 5 and 99; the blanks and the carriage
        // return around the line do no harm.
        if (c.pins) {
            EXPECT_EQ(*pins, (stats::EquippedPins{{1, 2}, 5, 99})) << c.what;
        }
        // The outcome is the same as for NONE, so the child's error text shows only on stderr.
        if (std::string_view(c.what) == "error") {
            EXPECT_NE(err.find("[gc-capture] child reported error: boom"), std::string::npos) << err;
        }
    }
}

TEST_F(RankCapture, NothingStartsWhileTheGameIsBeingLaunchedOrWithoutAProgram) {
    game::cs2_launch_window().open_until(clock_.now() + 30s);
    EXPECT_EQ(capture_premier_rating(fake_steam_library(), 5s, clock_, fs::path(QIVO_EXE)),
              CaptureOutcome(CaptureNone{}));
    // The window is closed at exactly 30 s. Were it still open, the next call would give
    // CaptureNone and not the spawn error.
    clock_.advance(30s);
    auto missing = capture_premier_rating(fake_steam_library(), 5s, clock_, dir_ / "no-such-program");
    ASSERT_TRUE(std::holds_alternative<CaptureError>(missing));
    EXPECT_TRUE(std::get<CaptureError>(missing).message.starts_with("spawn GC capture child: "));
    EXPECT_TRUE(children_started().empty());
}

TEST(GcSyncBlocked, TrueWhileTheGameOrTheDemoManagerRuns) {
    TempDir bin;
    EXPECT_FALSE(gc_sync_blocked());
    for (const char* name : {"cs demo manager.exe", "cs2.exe"}) {
        fs::copy_file("/bin/sleep", bin / name);
        qivo::testing::ChildProcess program((bin / name).string(), {"600"}, {});
        bool seen = false;
        // The assignment in the condition keeps the last answer for the check below; the wait
        // lasts at most 5 s of real time.
        for (int i = 0; i < 500 && !(seen = gc_sync_blocked()); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(seen) << name;
        program.signal(SIGKILL);
        program.wait(10s);
        EXPECT_FALSE(gc_sync_blocked()) << name;
    }
}

}  // namespace
}  // namespace qivo::sync
