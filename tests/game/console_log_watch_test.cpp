#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/clock.hpp"
#include "game/console_log.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string status_block(const std::vector<std::string>& names, const std::string& map = "de_dust2") {
    std::string text =
        "[Console] ----- Status -----\n"
        "[Console] loaded spawngroup(  1)  : SV:  [1: " + map + " | main lump | mapload]\n"
        "[Console] players  : " + std::to_string(names.size()) + " humans, 0 bots (0 max)\n"
        "[Console] ---------players--------\n"
        "[Console]   id     time ping loss      state   rate adr name\n";
    int id = 2;
    for (const auto& n : names) text += "[Console]  " + std::to_string(id++) + "    00:21   0    0     active 786432 '" + n + "'\n";
    return text + "[Console] #end\n";
}

// The reader on a log file in a temp folder, with the game, the map and the
// roster played by the test and the time moved by hand.
class ConsoleLogWatchTest : public ::testing::Test {
protected:
    ConsoleLogWatchTest() : log_(dir_ / "console.log") {}

    ~ConsoleLogWatchTest() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    void start() {
        thread_ = std::jthread([this](std::stop_token stop) {
            ConsoleLogWatch watch{
                clock_,
                [this] { return running_.load(); },
                [this] {
                    ++path_searches_;
                    std::lock_guard lock(mu_);
                    return path_;
                },
                [this] {
                    std::lock_guard lock(mu_);
                    return map_;
                },
                [this](ConsoleStatus s) {
                    std::lock_guard lock(mu_);
                    handed_.push_back(std::move(s));
                },
                floor_,
            };
            console_log_watcher(watch, stop);
        });
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }

    // Moves the time on by `d` and waits until the reader has acted on it
    // and sleeps again.
    void pass(Clock::Duration d) {
        clock_.advance(d);
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }

    void append(const std::string& text) {
        std::ofstream(log_, std::ios::binary | std::ios::app) << text;
    }
    void set_map(std::string map) {
        std::lock_guard lock(mu_);
        map_ = std::move(map);
    }
    void set_path(std::optional<fs::path> p) {
        std::lock_guard lock(mu_);
        path_ = std::move(p);
    }
    std::vector<ConsoleStatus> handed() {
        std::lock_guard lock(mu_);
        return handed_;
    }
    std::vector<std::string> last_names() {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        if (!handed_.empty())
            for (const auto& r : handed_.back().rows) out.push_back(r.name);
        return out;
    }

    testing::TempDir dir_;
    fs::path log_;
    ManualClock clock_;
    std::atomic<bool> running_{true};
    std::atomic<int> path_searches_{0};
    std::atomic<std::uint64_t> floor_{0};
    std::mutex mu_;
    std::optional<fs::path> path_{log_};
    std::string map_ = "de_dust2";
    std::vector<ConsoleStatus> handed_;
    std::jthread thread_;
};

TEST_F(ConsoleLogWatchTest, ReadsOnlyWhatWasWrittenWhileWatchingAndHandsTheNewestBlock) {
    append(std::string(100000, '.') + "\n" + status_block({"Before One", "Before Two"}));
    start();
    EXPECT_TRUE(handed().empty()) << "a block from before the watch began was read";

    append(status_block({"Alice", "Bob"}));
    pass(4s);
    ASSERT_EQ(handed().size(), 1u);
    EXPECT_EQ(last_names(), (std::vector<std::string>{"Alice", "Bob"}));
    EXPECT_EQ(handed().back().map, "de_dust2");
    EXPECT_EQ(handed().back().player_count, 2u);

    // The same block is handed again on the next tick.
    pass(4s);
    ASSERT_EQ(handed().size(), 2u);
    EXPECT_EQ(handed()[0], handed()[1]);

    // Two blocks since the map began: only the later one. Bytes that are not
    // UTF-8 are replaced, not fatal.
    append("[Console] chatter\n" + status_block({"Carol", "D\xff\xfe"}));
    pass(4s);
    EXPECT_EQ(last_names(), (std::vector<std::string>{"Carol", "D\uFFFD\uFFFD"}));

    // No map in the game state (main menu): nothing is read.
    set_map("");
    append(status_block({"Menu"}));
    pass(4s);
    EXPECT_EQ(handed().size(), 3u);
}

TEST_F(ConsoleLogWatchTest, ANewMapStartsAtTheEndAndClearsTheFloor) {
    start();
    append(status_block({"Old Map Player"}));
    pass(4s);
    ASSERT_EQ(last_names(), std::vector<std::string>{"Old Map Player"});

    floor_ = 12345;
    set_map("de_inferno");
    pass(4s);
    EXPECT_EQ(floor_.load(), 0u);
    EXPECT_EQ(handed().size(), 1u) << "the old map's block was read again";

    append(status_block({"New Map Player"}, "de_inferno"));
    pass(4s);
    ASSERT_EQ(handed().size(), 2u);
    EXPECT_EQ(last_names(), std::vector<std::string>{"New Map Player"});
    EXPECT_EQ(handed().back().map, "de_inferno");
}

TEST_F(ConsoleLogWatchTest, TheFloorHidesBlocksPrintedBeforeARosterReset) {
    start();
    append(status_block({"Before Reset"}));
    floor_ = fs::file_size(log_);  // what the roster does when it resets its session
    pass(4s);
    EXPECT_TRUE(handed().empty());

    append(status_block({"After Reset"}));
    pass(4s);
    EXPECT_EQ(last_names(), std::vector<std::string>{"After Reset"});
}

TEST_F(ConsoleLogWatchTest, ALogReplacedByAShorterOneIsReadFromTheStart) {
    append(std::string(50000, '#') + "\n");
    start();
    {
        std::ofstream(log_, std::ios::binary | std::ios::trunc) << status_block({"Fresh Game"});
    }
    ASSERT_LT(fs::file_size(log_), 50000u);
    pass(4s);
    EXPECT_EQ(last_names(), std::vector<std::string>{"Fresh Game"});

    // A missing file skips the tick quietly; the next one tries again.
    fs::remove(log_);
    pass(4s);
    EXPECT_EQ(handed().size(), 1u);
    append(status_block({"Back Again"}));
    pass(4s);
    EXPECT_EQ(last_names(), std::vector<std::string>{"Back Again"});
}

TEST_F(ConsoleLogWatchTest, WaitsForTheGameAndSearchesTheLogOnlyAfterARestart) {
    running_ = false;
    set_path(std::nullopt);
    start();
    pass(3s);
    EXPECT_EQ(path_searches_.load(), 0);

    running_ = true;
    pass(3s);
    EXPECT_EQ(path_searches_.load(), 1);  // not found: wait for the game to end

    append(status_block({"Early"}));
    set_path(log_);
    pass(5s);
    pass(5s);
    EXPECT_EQ(path_searches_.load(), 1) << "searched again while the game kept running";

    running_ = false;
    pass(5s);  // the game ended: back to waiting for it
    running_ = true;
    pass(3s);
    EXPECT_EQ(path_searches_.load(), 2);
    EXPECT_TRUE(handed().empty()) << "a block from before the watch began was read";

    append(status_block({"Late"}));
    pass(4s);
    EXPECT_EQ(last_names(), std::vector<std::string>{"Late"});

    // The game stops: the watch ends and the reader waits for it again.
    running_ = false;
    append(status_block({"After Exit"}));
    pass(4s);
    pass(3s);
    EXPECT_EQ(handed().size(), 1u);
}

}  // namespace
}  // namespace qivo::game
