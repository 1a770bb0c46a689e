#include "game/cs2_launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "game/process.hpp"
#include "game/steam_locate.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/registry.hpp"
#include "game/coplay_scan.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "game/gc_capture_gate.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

void write_file(const fs::path& path, std::string_view text, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    fs::permissions(path, perms);
}

// The lines of a file once it exists (written whole by a rename), or
// nothing after 10 s.
std::optional<Args> wait_for_lines(const fs::path& path) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path)) {
            Args lines;
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// A Steam folder whose steam.exe is a script that writes the arguments it
// was given, one a line, to args.txt beside it.
class FakeSteam {
public:
    FakeSteam() {
        write_file(steam / "config/loginusers.vdf",
                   "\"users\"\n{\n\t\"76561197960265729\"\n\t{\n\t\t\"AccountName\"\t\t\"player\"\n"
                   "\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n");
        write_recorder(steam / "steam.exe");
    }

    void write_recorder(const fs::path& exe) const {
        write_file(exe,
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file().string() + ".part'\nmv '" +
                       args_file().string() + ".part' '" + args_file().string() + "'\n",
                   fs::perms::owner_all);
    }

    // Stores `options` as the game's launch options in Steam (nothing: none).
    void set_launch_options(const std::optional<std::string>& options) const {
        const fs::path localconfig = steam / "userdata/1/config/localconfig.vdf";
        if (!options) {
            fs::remove(localconfig);
            return;
        }
        write_file(localconfig,
                   "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                   "\t\t\t\t\"apps\"\n\t\t\t\t{\n\t\t\t\t\t\"730\"\n\t\t\t\t\t{\n"
                   "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"" +
                       *options + "\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    }

    fs::path args_file() const { return tmp / "args.txt"; }

    qivo::testing::TempDir tmp;
    fs::path steam = tmp / "Steam";
};

// The launch window is process-wide; every test starts with it closed.
void close_launch_window() {
    game::cs2_launch_window().open_until(Clock::Instant::min());
    (void)game::cs2_launch_window().is_open(Clock::Instant::min());
}

class Cs2Launch : public ::testing::Test {
protected:
    Cs2Launch() { close_launch_window(); }
    ~Cs2Launch() override {
        game::coplay_scan_running() = false;
        close_launch_window();
    }

    LaunchEnvironment env(bool game_running = false) {
        return LaunchEnvironment{fake.steam, [game_running] { return game_running; }, "", clock};
    }

    FakeSteam fake;
    ManualClock clock;
};

TEST(SplitLaunchOptions, QuotesGroupAndWhiteSpaceSeparates) {
    struct Case {
        std::string options;
        Args args;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"-novid  -high\t+fps_max 0", {"-novid", "-high", "+fps_max", "0"}},
        {"+exec \"my cfg.cfg\"", {"+exec", "my cfg.cfg"}},
        {"-a\"b c\"d -e", {"-ab cd", "-e"}},
        {"\"\" -x \"\"", {"-x"}},
        {"+name \"unclosed quote runs on", {"+name", "unclosed quote runs on"}},
        {"-a\\\"b c", {"-a\\b c"}},
        {"-a\xC2\xA0-b\xE3\x80\x80-c\xE2\x80\xA9-d", {"-a", "-b", "-c", "-d"}},
        {"\"x\xE3\x80\x80y\"", {"x\xE3\x80\x80y"}},
        {"-caf\xC3\xA9", {"-caf\xC3\xA9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_launch_options(c.options), c.args) << c.options;
}

TEST_F(Cs2Launch, StatusReadsSteamsOptionsAndTellsWhetherTheyLogTheConsole) {
    struct Case {
        std::optional<std::string> stored;
        std::string options;
        bool console_logging;
    };
    const Case cases[] = {
        {std::nullopt, "", false},
        {"-condebug", "-condebug", false},
        {"-novid -condebug -conclearlog", "-novid -condebug -conclearlog", true},
        {"-CONDEBUG -ConClearLog", "-CONDEBUG -ConClearLog", true},
        {"-condebug2 -conclearlog", "-condebug2 -conclearlog", false},
        {"\\\"-condebug -conclearlog\\\"", "\"-condebug -conclearlog\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fake.set_launch_options(c.stored);
        EXPECT_EQ(cs2_launch_status(env(true)), (Cs2LaunchStatus{true, true, c.options, c.console_logging}));
    }

    EXPECT_EQ(write_json_text(cs2_launch_status(env())),
              R"({"steamFound":true,"running":false,"launchOptions":"\"-condebug -conclearlog\"","consoleLogging":false})");
    fs::remove(fake.steam / "steam.exe");
    EXPECT_FALSE(cs2_launch_status(env()).steam_found);
    EXPECT_EQ(cs2_launch_status(LaunchEnvironment{std::nullopt, [] { return false; }, "", clock}), Cs2LaunchStatus{});
}

TEST_F(Cs2Launch, StartsSteamWithEachArgumentWholeAndTheMissingConsoleOptions) {
    struct Case {
        std::optional<std::string> stored;
        Args added;
        std::string applied;
    };
    const Case cases[] = {
        {std::nullopt, {"-condebug", "-conclearlog"}, "-condebug -conclearlog"},
        {"-novid -CONDEBUG", {"-novid", "-CONDEBUG", "-conclearlog"}, "-novid -CONDEBUG -conclearlog"},
        {"+exec \\\"my cfg.cfg\\\"", {"+exec", "my cfg.cfg", "-condebug", "-conclearlog"},
         "+exec my cfg.cfg -condebug -conclearlog"},
        {"-conclearlog -condebug2", {"-conclearlog", "-condebug2", "-condebug"}, "-conclearlog -condebug2 -condebug"},
        {"+say a;b $HOME `id` &", {"+say", "a;b", "$HOME", "`id`", "&", "-condebug", "-conclearlog"},
         "+say a;b $HOME `id` & -condebug -conclearlog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applied);
        fake.set_launch_options(c.stored);
        fs::remove(fake.args_file());

        auto r = launch_cs2(env());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, (Cs2LaunchResult{false, c.applied}));
        Args expected{"-applaunch", "730"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(wait_for_lines(fake.args_file()), expected);
    }
    EXPECT_EQ(write_json_text(Cs2LaunchResult{false, "-condebug -conclearlog"}),
              R"({"alreadyRunning":false,"applied":"-condebug -conclearlog"})");

    EXPECT_TRUE(game::cs2_launch_window_open(clock));
    clock.advance(29s);
    EXPECT_TRUE(game::cs2_launch_window_open(clock));
    clock.advance(1s);
    EXPECT_FALSE(game::cs2_launch_window_open(clock)) << "the window lasts 30 s";
}

TEST_F(Cs2Launch, FailuresBeforeAndAtTheStart) {
    auto no_steam = launch_cs2(LaunchEnvironment{std::nullopt, [] { return true; }, "", clock});
    ASSERT_FALSE(no_steam);
    EXPECT_EQ(no_steam.error(), "Couldn't find your Steam install.");

    fs::remove(fake.steam / "steam.exe");
    auto no_exe = launch_cs2(env(true));
    ASSERT_FALSE(no_exe);
    EXPECT_EQ(no_exe.error(), "Couldn't find Steam's launcher (steam) in your Steam folder or on the PATH: install Steam, "
                              "or start it once.")
        << "checked before the running game";
    EXPECT_FALSE(game::cs2_launch_window_open(clock));

    // A steam.exe that cannot be run.
    write_file(fake.steam / "steam.exe", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    auto not_started = launch_cs2(env());
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error(), "Couldn't start Steam: Permission denied (os error 13)");
    EXPECT_TRUE(game::cs2_launch_window_open(clock)) << "the window is not withdrawn";
}

TEST(SteamExecutable, LinuxLauncherFromTheSteamFolderOrThePath) {
    FakeSteam fake;
    const fs::path bin = fake.tmp / "bin";
    fake.write_recorder(bin / "steam");
    const std::string path_list = "relative/bin:" + bin.string();
    EXPECT_EQ(steam_executable(fake.steam, path_list), fake.steam / "steam.exe");

    fs::remove(fake.steam / "steam.exe");
    EXPECT_EQ(steam_executable(fake.steam, path_list), bin / "steam");
    EXPECT_EQ(steam_executable(fake.steam, ""), std::nullopt);
    EXPECT_EQ(steam_executable(fake.steam, ":.:bin"), std::nullopt) << "never the working folder";

    fake.write_recorder(fake.steam / "steam");
    EXPECT_EQ(steam_executable(fake.steam, path_list), fake.steam / "steam");

    ManualClock clock;
    auto r = launch_cs2(LaunchEnvironment{fake.steam, [] { return false; }, "", clock});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(wait_for_lines(fake.args_file()), (Args{"-applaunch", "730", "-condebug", "-conclearlog"}));
}

TEST_F(Cs2Launch, WaitsAtMostFiftyPausesForACoplayScan) {
    game::coplay_scan_running() = true;
    auto launched = std::async(std::launch::async, [&] { return launch_cs2(env()); });
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << "pause " << i;
        EXPECT_EQ(launched.wait_for(0s), std::future_status::timeout) << "pause " << i;
        clock.advance(100ms);
    }
    auto r = launched.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(wait_for_lines(fake.args_file()), (Args{"-applaunch", "730", "-condebug", "-conclearlog"}));
}

TEST_F(Cs2Launch, WaitsThreeSecondsForARunningRankCapture) {
    std::unique_lock capture(game::gc_capture_lock());
    auto launched = std::async(std::launch::async, [&] { return launch_cs2(env()); });
    for (auto waited = 0ms; waited < 3000ms; waited += 50ms) {
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << waited.count();
        EXPECT_EQ(launched.wait_for(0s), std::future_status::timeout) << waited.count();
        clock.advance(50ms);
    }
    auto r = launched.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(wait_for_lines(fake.args_file()));

    // A capture that has ended lets the launch through at once.
    capture.unlock();
    fs::remove(fake.args_file());
    ASSERT_TRUE(launch_cs2(env()));
    EXPECT_TRUE(wait_for_lines(fake.args_file()));
}

// The game running for real, under its Windows name or its Linux binary's:
// nothing is started and no launch window opens.
TEST(Cs2LaunchWithTheGameRunning, ReportsAlreadyRunning) {
    for (const char* name : {"cs2.exe", "cs2"}) {
        SCOPED_TRACE(name);
        close_launch_window();
        FakeSteam fake;
        fs::copy_file("/bin/sleep", fake.tmp / name);
        qivo::testing::ChildProcess game((fake.tmp / name).string(), {"600"}, {});
        ASSERT_TRUE(is_process_running(kGameExe));

        platform::HeadlessShell shell("app.qivo");
        ManualClock clock;
        app::App app(shell, web::AppContext{}, clock);
        auto registry = std::make_shared<platform::HeadlessRegistry>();
        registry->set(platform::Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, fake.steam.string());
        app.states().put<platform::Registry>(registry);

        EXPECT_TRUE(cs2_launch_status(app).running);
        auto r = launch_cs2(app);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, (Cs2LaunchResult{true, ""}));
        EXPECT_FALSE(game::cs2_launch_window_open(clock));
        EXPECT_FALSE(fs::exists(fake.args_file()));

        game.signal(SIGKILL);
        ASSERT_TRUE(game.wait(10s));
    }
}

}  // namespace
}  // namespace qivo::game
