#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "game/process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The machine's processes narrowed to the children of this test, so that
// ending "every game process" can only ever end the ones the test started.
class OwnChildren final : public platform::ProcessTable {
public:
    bool walk(const std::function<bool(const platform::ProcessEntry&)>& visit) const override {
        auto self = static_cast<std::uint32_t>(::getpid());
        return real_.walk([&](const platform::ProcessEntry& e) { return e.parent_pid != self || visit(e); });
    }
    std::optional<std::string> image_path(std::uint32_t pid) const override { return real_.image_path(pid); }
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override {
        bool ours = false;
        walk([&](const platform::ProcessEntry& e) {
            ours = e.pid == pid;
            return !ours;
        });
        return ours && real_.terminate(pid, exit_code);
    }

private:
    platform::ProcessTable& real_ = platform::system_process_table();
};

// Copies of a small system program under the game's names, running.
class GameProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"cs2.exe", "CS2.EXE", "cs demo manager.exe"}) {
            fs::path exe = dir_ / name;
            fs::copy_file("/bin/sleep", exe);
            children_.push_back(std::make_unique<testing::ChildProcess>(exe.string(), std::vector<std::string>{"600"},
                                                                        testing::EnvChange{}));
        }
    }

    testing::TempDir dir_;
    std::vector<std::unique_ptr<testing::ChildProcess>> children_;
};

TEST_F(GameProcesses, FoundWholeInAnyLetterCaseAndListedOnceInOrder) {
    for (const char* name : {"cs2.exe", "CS2.EXE", "Cs2.Exe", "cs demo manager.exe", "CS DEMO MANAGER.EXE"})
        EXPECT_TRUE(is_process_running(name)) << name;
    for (const char* name : {"cs2", "cs2.ex", "s2.exe", "cs demo manager"}) EXPECT_FALSE(is_process_running(name)) << name;

    EXPECT_EQ(process_exe_name(static_cast<std::uint32_t>(children_[1]->pid())), "cs2.exe");

    auto names = list_processes();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name listed twice";
    EXPECT_EQ(std::count(names.begin(), names.end(), "cs2.exe"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "cs demo manager.exe"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "CS2.EXE"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
}

TEST_F(GameProcesses, ForceCloseEndsEveryGameAndDemoManagerProcessAndCountsThem) {
    OwnChildren own;
    ASSERT_EQ(list_processes(own), (std::vector<std::string>{"cs demo manager.exe", "cs2.exe"}));

    EXPECT_EQ(force_close_cs2(own), 3u);
    for (auto& child : children_) EXPECT_EQ(child->wait(10s), 128 + SIGKILL);
    EXPECT_FALSE(is_process_running(own, "cs2.exe"));
    EXPECT_FALSE(is_process_running(own, "cs demo manager.exe"));
    EXPECT_EQ(force_close_cs2(own), 0u);
}

// A launcher script that replaces itself with the game (as the game's own
// start script does) keeps its process id: a walk after that names the
// process by its new executable, however many walks saw the script before.
TEST(LinuxGameBinary, AScriptThatBecomesTheGameIsFoundByTheNextWalk) {
    testing::TempDir dir;
    fs::copy_file("/bin/sleep", dir / "cs2");
    testing::write_file(dir / "go", "");
    testing::ChildProcess launcher("/bin/sh",
                                   {"-c", "while [ -e '" + (dir / "go").string() + "' ]; do sleep 0.05; done; exec '" +
                                              (dir / "cs2").string() + "' 600"},
                                   testing::EnvChange{});
    OwnChildren own;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(is_process_running(own, "cs2.exe"));
    fs::remove(dir / "go");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!is_process_running(own, "cs2.exe") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(is_process_running(own, "cs2.exe"));
    launcher.signal(SIGKILL);
}

// On Linux the game runs as its own binary "cs2": it counts as "cs2.exe",
// for finding and for ending it, while a search for "cs2" itself finds only
// that name.
TEST(LinuxGameBinary, CountsAsTheGame) {
    testing::TempDir dir;
    fs::copy_file("/bin/sleep", dir / "cs2");
    testing::ChildProcess game((dir / "cs2").string(), {"600"}, testing::EnvChange{});
    OwnChildren own;
    EXPECT_TRUE(is_process_running(own, "cs2.exe"));
    EXPECT_TRUE(is_process_running(own, "CS2.EXE"));
    EXPECT_TRUE(is_process_running(own, "cs2"));
    EXPECT_FALSE(is_process_running(own, "cs demo manager.exe"));

    EXPECT_EQ(force_close_cs2(own), 1u);
    EXPECT_EQ(game.wait(10s), 128 + SIGKILL);
}

// The Linux Steam client runs as "steam": it counts as "steam.exe", so the
// "is Steam running" checks see it; the name rule stays whole-name only.
TEST(LinuxSteamClient, CountsAsSteamExe) {
    testing::TempDir dir;
    fs::copy_file("/bin/sleep", dir / "steam");
    testing::ChildProcess steam((dir / "steam").string(), {"600"}, testing::EnvChange{});
    OwnChildren own;
    for (const char* name : {"steam.exe", "Steam.exe", "steam"}) EXPECT_TRUE(is_process_running(own, name)) << name;
    for (const char* name : {"steamwebhelper", "steam.ex", "cs2.exe"}) EXPECT_FALSE(is_process_running(own, name)) << name;
    EXPECT_EQ(force_close_cs2(own), 0u);
    steam.signal(SIGKILL);
}

// A listing taken before the game ended and its id went to another program:
// the id is listed under the game's name, the machine runs something else
// under it.
class StaleListing final : public platform::ProcessTable {
public:
    explicit StaleListing(std::uint32_t pid) : pid_(pid) {}
    bool walk(const std::function<bool(const platform::ProcessEntry&)>& visit) const override {
        visit({pid_, static_cast<std::uint32_t>(::getpid()), "cs2.exe"});
        return true;
    }
    std::optional<std::string> image_path(std::uint32_t pid) const override { return real_.image_path(pid); }
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override {
        return pid == pid_ && real_.terminate(pid, exit_code);
    }
    bool terminate_if(std::uint32_t pid, const std::function<bool(const std::string&)>& still_wanted,
                      std::uint32_t exit_code) override {
        return pid == pid_ && real_.terminate_if(pid, still_wanted, exit_code);
    }

private:
    std::uint32_t pid_;
    platform::ProcessTable& real_ = platform::system_process_table();
};

TEST(ForceClose, AnIdNowHeldByAnotherProgramIsLeftAlone) {
    testing::TempDir dir;
    fs::copy_file("/bin/sleep", dir / "editor");
    testing::ChildProcess other((dir / "editor").string(), {"600"}, testing::EnvChange{});
    StaleListing stale(static_cast<std::uint32_t>(other.pid()));

    EXPECT_EQ(force_close_cs2(stale), 0u);
    EXPECT_FALSE(other.wait(200ms).has_value()) << "another program was killed";
    other.signal(SIGKILL);
}

}  // namespace
}  // namespace qivo::game
