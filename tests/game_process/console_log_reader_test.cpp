#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_state.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The reader as the application starts it: the game is a real process named
// "cs2.exe", the log sits beside a cfg folder in a temp game tree, the map
// comes from the game state and the blocks reach the roster's input.
TEST(GameProcessConsoleLog, TheApplicationsReaderFollowsTheRunningGamesLog) {
    testing::TempDir dir;
    fs::path csgo = dir / "game" / "csgo";
    fs::create_directories(csgo / "cfg");
    std::ofstream(csgo / "console.log") << "] status\n---------players--------\n2 00:01 0 0 active 0 'Earlier'\n#end\n";

    fs::path exe = dir / "cs2.exe";
    fs::copy_file("/bin/sleep", exe);
    testing::ChildProcess game(exe.string(), {"600"}, {});

    platform::HeadlessShell shell;
    ManualClock clock;
    app::App app(shell, *web::generate_context(), clock);
    auto gsi = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    *gsi->state = nlohmann::json::parse(R"({"map": {"name": "de_overpass"}})");
    auto roster = std::make_shared<RosterState>();
    app.states().put(gsi);
    app.states().put(roster);

    ASSERT_TRUE(spawn_console_log_watcher(app, [cfg = csgo / "cfg"] { return std::optional<fs::path>(cfg); }));
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    std::ofstream(csgo / "console.log", std::ios::app)
        << "[Console] ----- Status -----\n"
           "[Console] loaded spawngroup(  1)  : SV:  [1: de_overpass | main lump | mapload]\n"
           "[Console] players  : 2 humans, 0 bots (0 max)\n"
           "[Console] ---------players--------\n"
           "[Console]   id     time ping loss      state   rate adr name\n"
           "[Console]    2    00:21   0    0     active 786432 loopback 'Ana'\n"
           "[Console]    3    01:05   0    0     active 786432 'Bo'\n"
           "[Console] #end\n";
    clock.advance(4s);
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    std::lock_guard lock(roster->session_mu);
    const auto& block = roster->session.status_block;
    ASSERT_TRUE(block);
    EXPECT_EQ(block->rows, (std::vector<game::ConsoleStatusRow>{{"Ana", 21, 2, true}, {"Bo", 65, 3}}));
    EXPECT_EQ(block->map, "de_overpass");
    EXPECT_EQ(block->player_count, 2u);
}

}  // namespace
}  // namespace qivo::scout
