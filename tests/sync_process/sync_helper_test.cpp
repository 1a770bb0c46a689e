// One run of the sync helper, with the fake helper as the tool.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "core/workers.hpp"
#include "game/process.hpp"
#include "support/process.hpp"
#include "support/proto_writer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "game/gc_capture_gate.hpp"
#include "sync/sync_helper.hpp"
#include "sync_process/driving.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using qivo::testing::ProtoWriter;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;
namespace fs = std::filesystem;

using Records = Result<std::vector<CDataGcCStrike15V2MatchInfo>>;

// Two match records with one round-statistics entry each.
std::string two_matches() {
    // Both ids go into field 4 of the same outer message, so the bytes read back as one repeated
    // field with two entries. Each entry has its id in field 1 and one nested message in field 5.
    ProtoWriter list;
    for (std::uint64_t id : {11u, 22u})
        list.message(4, ProtoWriter().uint(1, id).message(5, ProtoWriter().uint(4, 24).uint(15, 1800)));
    return list.str();
}

// Fixture that points the helper's environment at temporary folders and runs it against a
// hand-driven clock. What the fake helper did is read back from its record file, as lines that
// start with "pid ", "cwd " or "arg ".
class HelperRun : public ::testing::Test {
protected:
    // The helper runs on another thread because run_helper waits on clock_, and the test thread
    // has to stay free to move that clock. The lambda copies extra but uses the fixture through
    // this, so the future must finish before the fixture is destroyed.
    std::future<Records> start(std::vector<std::string> extra = {}) {
        return std::async(std::launch::async, [this, extra] {
            return run_helper(QIVO_FAKE_SYNC_HELPER, helper_dir_.path(), extra, clock_);
        });
    }
    // For tests that just need the outcome: drive gets the clock, the pending result and the poll
    // interval, so the caller doesn't step time itself.
    Records run(std::vector<std::string> extra = {}) {
        auto result = start(std::move(extra));
        return drive(clock_, result, kHelperPoll);
    }
    fs::path output_path() const { return *helper_output_path(); }
    // Keeps the order of the record file and cuts the four characters of "arg ", so "arg 123"
    // becomes "123".
    std::vector<std::string> recorded_args() const {
        std::vector<std::string> out;
        for (const auto& line : lines_of(record_))
            if (line.starts_with("arg ")) out.push_back(line.substr(4));
        return out;
    }
    // Gives no value until the record has a "pid " line, which lets callers poll it for the
    // helper's start. The first such line wins, so a test that starts several helpers has to
    // delete the record between them.
    std::optional<pid_t> helper_pid() const {
        for (const auto& line : lines_of(record_))
            if (line.starts_with("pid ")) return std::stoi(line.substr(4));
        return std::nullopt;
    }

    // Members are built in the order they are declared. dir_ must come before the paths and the
    // environment entries made from it, and it is destroyed after them.
    TempDir dir_;
    TempDir helper_dir_;
    fs::path record_ = dir_ / "record.txt";
    fs::path source_ = dir_ / "source.bin";
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    ScopedEnv record_env_{"QIVO_FAKE_HELPER_RECORD", record_.c_str()};
    // Poll intervals and the deadline are measured on this clock, so a test can pass the whole
    // deadline with one advance and no real waiting.
    ManualClock clock_;
};

// Each row pairs an exit code with a file. The code decides first: 3 and 5 both come with a valid
// list of two matches, yet 3 gives an error and 5 gives zero records.
TEST_F(HelperRun, ExitCodesAndOutputFile) {
    struct Case {
        const char* what;
        int exit_code;
        // An empty string is not the same as none: it makes an empty file, which counts as a valid
        // list of zero matches, while none with exit 0 is a read error.
        std::optional<std::string> file;  // what the helper writes; none: nothing
        // A value means the run must succeed with that many records; none means it must fail with
        // the text in error.
        std::optional<std::size_t> records;
        std::string error;  // the error, or its beginning when it ends with "…"
    } cases[] = {
        {"0 with a list", 0, two_matches(), 2, ""},
        {"0 with an empty file", 0, std::string(), 0, ""},
        {"2", 2, std::nullopt, std::nullopt, "Steam is not running or not logged in"},
        {"3", 3, two_matches(), std::nullopt, "Steam is not running or not logged in"},
        {"4", 4, std::nullopt, std::nullopt, "Game Coordinator busy (already connected) \u2014 retry shortly"},
        {"8", 8, std::nullopt, std::nullopt, "Game Coordinator busy (already connected) \u2014 retry shortly"},
        {"5: no matches", 5, two_matches(), 0, ""},
        {"6", 6, std::nullopt, std::nullopt,
         "Close CS2 and retry \u2014 the sync helper can't run while CS2 is open"},
        {"7", 7, std::nullopt, std::nullopt, "Sync helper error (exit 7)"},
        {"1", 1, std::nullopt, std::nullopt, "Sync helper error (exit 1)"},
        {"0 without the file", 0, std::nullopt, std::nullopt, "Failed to read sync helper output: \u2026"},
        {"0 with garbage", 0, std::string("\xff\xff\xff"), std::nullopt, "Failed to parse GC response"},
        {"0 with a file over its cap", 0, std::string(kHelperOutputCap + 1, '\0'), std::nullopt,
         "Failed to read sync helper output: the file is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        // A file left by an earlier run is never read.
        write_file(output_path(), two_matches());
        // Declared outside the if so that the variable stays set during run() and is undone at the
        // end of the round. Otherwise a case without a file would inherit the one from the case
        // before.
        std::optional<ScopedEnv> source;
        if (c.file) {
            write_file(source_, *c.file);
            source.emplace("QIVO_FAKE_HELPER_OUTPUT", source_.c_str());
        }
        ScopedEnv code("QIVO_FAKE_HELPER_EXIT", std::to_string(c.exit_code).c_str());
        Records r = run();
        if (c.records) {
            // The streamed r.error() is evaluated only if the assertion fails, so it is not called
            // on a successful result.
            ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
            EXPECT_EQ(r->size(), *c.records) << c.what;
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            const std::string ellipsis = "\u2026";
            if (c.error.ends_with(ellipsis)) {
                // Sizes count bytes, and the ellipsis takes three in UTF-8, so its own size is
                // subtracted rather than 1.
                const std::string prefix = c.error.substr(0, c.error.size() - ellipsis.size());
                EXPECT_TRUE(r.error().starts_with(prefix)) << c.what << ": " << r.error();
                // The prefix alone is not enough: some reason must follow it.
                EXPECT_GT(r.error().size(), prefix.size()) << c.what;
            } else {
                EXPECT_EQ(r.error(), c.error) << c.what;
            }
        }
        // The leftover list was written before the run, so this also proves removal where the
        // helper itself wrote nothing. In "0 without the file", reading that leftover would have
        // given two records instead of an error.
        EXPECT_FALSE(fs::exists(output_path())) << c.what << ": the output file is removed";
    }
}

TEST_F(HelperRun, StartsInItsFolderWithTheOutputFileThenTheExtraArguments) {
    write_file(source_, two_matches());
    ScopedEnv source("QIVO_FAKE_HELPER_OUTPUT", source_.c_str());
    ASSERT_TRUE(run({"123", "456", "0"}).has_value());
    auto lines = lines_of(record_);
    // Stops the test here if the record is too short, since the next check reads the second line
    // by index.
    ASSERT_GE(lines.size(), 2u);
    // The canonical path is compared because a process sees its working folder with symbolic links
    // resolved, and the temporary path may contain some.
    EXPECT_EQ(lines[1], "cwd " + fs::canonical(helper_dir_.path()).string());
    EXPECT_EQ(recorded_args(), (std::vector<std::string>{output_path().string(), "123", "456", "0"}));
    // After masking to the nine permission bits the mode must be exactly 0700: everything for the
    // owner, nothing for group or others.
    EXPECT_EQ(fs::status(output_path().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
        << "the output file lives in a folder of the user's own";
}

TEST_F(HelperRun, TheGameStartingOrTheDeadlineStopsTheHelper) {
    TempDir bin;
    // A real program copied under the game's name, so the process check finds a genuine running
    // "cs2.exe".
    fs::copy_file("/bin/sleep", bin / "cs2.exe");
    // A minute of real sleep, so within the test's waits the helper ends because it was stopped
    // and not because it finished.
    ScopedEnv sleep("QIVO_FAKE_HELPER_SLEEP_MS", "60000");
    for (const char* how : {"game", "launch window", "deadline"}) {
        // Without this, helper_pid() would return the pid of the previous round's dead helper at
        // once.
        std::remove(record_.c_str());
        auto result = start();
        // Polls in real time, for about 10 seconds at most, because the helper is a real process
        // that the manual clock does not affect.
        for (int i = 0; i < 1000 && !helper_pid(); ++i) std::this_thread::sleep_for(10ms);
        auto pid = helper_pid();
        ASSERT_TRUE(pid.has_value()) << how;
        // The clock may move only once run_helper is asleep on it; the advance below is then sure
        // to meet a waiting poll loop.
        ASSERT_TRUE(clock_.wait_for_sleepers(1)) << how;
        // Declared outside the branches so that the game process is still there while the result
        // is collected.
        std::unique_ptr<qivo::testing::ChildProcess> game;
        std::string expected = kGameStartingText;
        if (std::string_view(how) == "game") {
            game = std::make_unique<qivo::testing::ChildProcess>((bin / "cs2.exe").string(),
                                                                 std::vector<std::string>{"600"},
                                                                 qivo::testing::EnvChange{});
            // The new process must be visible before time moves, as a single poll interval is all
            // that the helper loop is then given to notice it.
            for (int i = 0; i < 500 && !game::is_process_running("cs2.exe"); ++i) std::this_thread::sleep_for(10ms);
            clock_.advance(kHelperPoll);
        } else if (std::string_view(how) == "launch window") {
            game::cs2_launch_window().open_until(clock_.now() + 30s);
            clock_.advance(kHelperPoll);
        } else {
            clock_.advance(kHelperDeadline);
            expected =
                "Game Coordinator didn't respond (busy) \u2014 the sync helper was stopped so it can't hold the "
                "connection open. It will retry.";
        }
        Records r = result.get();
        ASSERT_FALSE(r.has_value()) << how;
        EXPECT_EQ(r.error(), expected) << how;
        // Signal 0 sends nothing and just tests whether the pid exists. A killed child that nobody
        // waited for would still exist as a zombie, so a failure here shows that it was reaped
        // too.
        EXPECT_NE(::kill(*pid, 0), 0) << how << ": the helper is killed and reaped";
        if (game) {
            // The game has to be gone before the next round, which would otherwise be stopped for
            // the wrong reason.
            game->signal(SIGKILL);
            game->wait(10s);
        }
        // The launch window was opened for 30 seconds, so 31 more seconds close it before the next
        // round.
        clock_.advance(31s);
        EXPECT_FALSE(fs::exists(output_path())) << how;
    }
    // While the game is being launched nothing starts at all.
    std::remove(record_.c_str());
    game::cs2_launch_window().open_until(clock_.now() + 30s);
    Records r = run();
    EXPECT_EQ(r.error(), kGameStartingText);
    // The helper creates this file when it runs, so its absence shows that no process was started.
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(HelperRun, QuittingTheProgramKillsAndReapsTheHelper) {
    ScopedEnv sleep("QIVO_FAKE_HELPER_SLEEP_MS", "60000");
    game::cs2_launch_window().open_until(clock_.now());  // closed, whatever an earlier test left
    // Declared before result, so it is destroyed after it. The async thread uses workers by
    // reference, and the future's destructor waits for that thread.
    WorkerSet workers;  // what the program stops when it quits
    // Calls run_helper directly because start() has no way to pass a stop token.
    auto result = std::async(std::launch::async, [&] {
        return run_helper(QIVO_FAKE_SYNC_HELPER, helper_dir_.path(), {}, clock_, workers.stop_token());
    });
    for (int i = 0; i < 1000 && !helper_pid(); ++i) std::this_thread::sleep_for(10ms);
    auto pid = helper_pid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // The clock is not advanced after this, so the stop request alone has to end the wait.
    workers.stop_all();
    Records r = result.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kHelperStoppedText);
    EXPECT_NE(::kill(*pid, 0), 0) << "the helper is killed and reaped";
    EXPECT_FALSE(fs::exists(output_path()));
}

// Covers three shapes of input: no match, a match without round statistics, and a match whose
// statistics are complete enough to print.
TEST(GcDumpLines, FirstMatchSummary) {
    EXPECT_EQ(gc_dump_lines({}), std::vector<std::string>{"[gc-dump] first match: (match list empty)"});
    CDataGcCStrike15V2MatchInfo bare;
    EXPECT_EQ(gc_dump_lines({bare}), std::vector<std::string>{"[gc-dump] first match: roundstatsall.len()=0"});
    CDataGcCStrike15V2MatchInfo full;
    full.roundstatsall.resize(2);
    // Just the last of the two entries is filled. The expected "final" lines therefore show that
    // the summary reads the last entry; kills and scores would be empty if it read the first.
    // Deaths stay unset and print as [].
    auto& last = full.roundstatsall.back();
    last.scores = {10, 20};
    last.kills = {1};
    last.match_duration = 1800;
    last.reservation = ServerReservation{{5, 6}};
    EXPECT_EQ(gc_dump_lines({full}), (std::vector<std::string>{
                                         "[gc-dump] first match: roundstatsall.len()=2",
                                         "[gc-dump]   final.scores      = [10, 20]",
                                         "[gc-dump]   final.kills       = [1]",
                                         "[gc-dump]   final.deaths      = []",
                                         "[gc-dump]   final.match_duration = Some(1800)",
                                         "[gc-dump]   account_ids       = Some([5, 6])",
                                     }));
}

}  // namespace
}  // namespace qivo::sync
