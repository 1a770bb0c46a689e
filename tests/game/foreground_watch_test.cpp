/*
 * Runs the foreground watcher on its own thread against headless window and process tables, and
 * checks the events it emits on the shell. A manual clock keeps the two threads in step: the test
 * changes the foreground window, advances the clock, then waits until the watcher sleeps again
 * before it reads the events. The expected payloads pile up over the steps, so a repeated or late
 * event shows at the step where it appears.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.hpp"
#include "game/foreground_watch.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "platform/headless/headless_shell.hpp"

namespace qivo::game {
namespace {

using namespace std::chrono_literals;
using platform::WindowInfo;

TEST(ForegroundWatch, AnnouncesEachChangeOfForegroundProgramOnce) {
    platform::HeadlessShell shell;
    ManualClock clock;
    platform::HeadlessWindowTable windows;
    platform::HeadlessProcessTable processes;
    processes.add(100, "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe");
    processes.add(200, "C:\\Program Files\\Mozilla Firefox\\FIREFOX.EXE");
    processes.add(300, std::nullopt);  // a process whose image name cannot be read
    processes.add(400, "/opt/Überall/Ωmega.exe");

    // Declared after everything it captures by reference, so its destructor requests the stop and
    // joins while the shell, clock and tables still exist, also when an ASSERT leaves the test
    // early.
    std::jthread watcher([&](std::stop_token stop) { foreground_watcher(shell, clock, windows, processes, stop); });
    ASSERT_TRUE(clock.wait_for_sleepers(1));

    // Payloads are JSON texts, hence the inner quotes, and hold the lower-cased file name after
    // the last slash or backslash. A program without a readable name, or process 0, announces
    // nothing and does not reset the last name: the browser is not announced again after the
    // unreadable program, but the game is, since firefox.exe was announced in between.
    struct Step {
        const char* what;
        std::optional<WindowInfo> foreground;
        std::optional<std::string> announced;  // payload of a new event, if any
    } steps[] = {
        {"no foreground window yet", std::nullopt, std::nullopt},
        {"the game", WindowInfo{1, 100, true, false}, "\"cs2.exe\""},
        {"another window of the game", WindowInfo{2, 100, true, false}, std::nullopt},
        {"a browser, upper-case image", WindowInfo{3, 200, true, false}, "\"firefox.exe\""},
        {"an unreadable program", WindowInfo{4, 300, true, false}, std::nullopt},
        {"back to the browser", WindowInfo{3, 200, true, false}, std::nullopt},
        {"a window without process", WindowInfo{5, 0, true, false}, std::nullopt},
        {"back to the game", WindowInfo{1, 100, true, false}, "\"cs2.exe\""},
        {"a non-ASCII name", WindowInfo{6, 400, true, false}, "\"ωmega.exe\""},
    };
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        windows.set_foreground_window(step.foreground);
        clock.advance(800ms);
        // Without this wait the events could be read before the watcher has looked at the new
        // window.
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << step.what;
        if (step.announced) expected.push_back(*step.announced);
        auto events = shell.events();
        std::vector<std::string> payloads;
        for (const auto& e : events) {
            EXPECT_EQ(e.event, "foreground:changed");
            payloads.push_back(e.payload);
        }
        EXPECT_EQ(payloads, expected) << step.what;
    }
}

}  // namespace
}  // namespace qivo::game
