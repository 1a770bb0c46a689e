// The overlay, board and deck windows, their monitors, the keeper and the
// capture bracket, driven through the front end's commands on the headless
// shell.
#include "game/overlay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessShell;
using platform::Monitor;
using platform::Position;
using platform::Size;
using nlohmann::json;

// Has no name, so list_monitors has to make one up. Both monitors have scale 1.0, so logical and
// physical pixels agree wherever this pair is used.
const Monitor kLeft{"", {0, 0}, {1920, 1080}, 1.0};
// Begins at x 1920, exactly where kLeft ends, so an x coordinate alone tells which of the two a
// window was placed on.
const Monitor kRight{"DP-2", {1920, 0}, {1920, 1080}, 1.0};

// An application on the headless shell with a manual clock, its own data
// folder and the program's commands.
struct Desk {
    // Declared before app, so the folder, the shell and the clock are destroyed after the
    // application that was built on them.
    testing::TempDir tmp;
    HeadlessShell shell;
    ManualClock clock;
    std::unique_ptr<app::App> app;
    std::shared_ptr<app::Dispatcher> dispatcher;

    // The settings are written as raw text, not as a JSON value, so a test can also supply a
    // broken file. With nullopt there is no settings file at all.
    explicit Desk(std::optional<std::string> settings = std::nullopt) {
        ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        // The data folder variable and the file are both in place before the App is built below.
        // The variable belongs to the whole process, so keep only one Desk alive at a time; the
        // tests that need several give each its own scope.
        if (settings) {
            fs::create_directories(tmp.path() / "app.qivo");
            std::ofstream(tmp.path() / "app.qivo" / "qivo.json") << *settings;
        }
        // The dispatcher is built on the App, and the commands are bound before it is installed,
        // so shell.invoke finds the full set from the first call.
        app = std::make_unique<app::App>(shell, web::AppContext{}, clock);
        dispatcher = std::make_shared<app::Dispatcher>(*app);
        program::bind_all_commands(*dispatcher);
        app::install_dispatcher(*app, dispatcher);
    }
    // Shutdown comes first, while the dispatcher and the shell still exist. The dispatcher was
    // built on *app, so this handle to it is let go before the App itself.
    ~Desk() {
        app->shutdown();
        dispatcher.reset();
        app.reset();
    }

    // The stored shareable choice is loaded after the overlay window exists, because loading also
    // sets that window's display affinity; the capture tests read the affinity right after this
    // call.
    void make_windows() {
        ASSERT_TRUE(create_overlay_window(*app));
        load_overlay_shareable(*app);
        ASSERT_TRUE(create_board_window(*app));
        ASSERT_TRUE(create_deck_window(*app));
    }
    // With the primary second, "the first of the list" and "the primary" are different places: x 0
    // against x 1920.
    void two_monitors_primary_second() {
        shell.set_monitors({kLeft, kRight});
        shell.set_primary_monitor(kRight);
    }

    // For calls that must succeed; args is JSON text and the parsed answer comes back, null for
    // commands with nothing to report. Tests of refused arguments use shell.invoke directly, since
    // a refusal here fails the test.
    json call(const std::string& name, const std::string& args = "{}") {
        auto answer = shell.invoke(name, args);
        EXPECT_TRUE(answer.ok) << name << ": " << answer.text();
        return json::parse(answer.json);
    }
    // Returns a snapshot, not a live view: read the window again after each change. An unknown
    // label is recorded as a failure and yields a default state, so the test can run on.
    HeadlessShell::WindowState window(std::string_view label) {
        auto w = shell.window(label);
        EXPECT_TRUE(w.has_value()) << label;
        return w.value_or(HeadlessShell::WindowState{});
    }
    fs::path settings_file() const { return tmp.path() / "app.qivo" / "qivo.json"; }
};

// No settings file is given, so this also fixes the defaults: the overlay lets the pointer through
// and is kept out of captures, the deck takes the pointer, and the board has no capture exclusion.
TEST(OverlayWindows, AreCreatedHiddenWithTheirProperties) {
    Desk d;
    d.make_windows();
    for (auto label : {kOverlayWindow, kBoardWindow, kDeckWindow}) {
        SCOPED_TRACE(label);
        auto w = d.window(label);
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.focused);
        EXPECT_TRUE(w.always_on_top);
        EXPECT_TRUE(w.config.transparent);
        EXPECT_FALSE(w.config.decorations);
        EXPECT_TRUE(w.config.skip_taskbar);
        EXPECT_EQ(w.config.url, "index.html");
    }
    auto overlay = d.window(kOverlayWindow);
    EXPECT_TRUE(overlay.ignore_cursor_events);
    EXPECT_EQ(overlay.ex_style, kOverlayExStyle);
    EXPECT_EQ(overlay.display_affinity, platform::display_affinity::kExcludeFromCapture);
    EXPECT_EQ(overlay.config.browser_args, kOverlayBrowserArgs);
    EXPECT_EQ(overlay.size, (Size{1920, 1080}));
    auto deck = d.window(kDeckWindow);
    EXPECT_FALSE(deck.ignore_cursor_events);
    EXPECT_EQ(deck.ex_style, kDeckExStyle);
    EXPECT_EQ(deck.size, (Size{360, 300}));
    EXPECT_EQ(d.window(kBoardWindow).display_affinity, platform::display_affinity::kNone);
}

TEST(OverlayMonitors, ListInTheShellsOrder) {
    struct Case {
        std::string name;
        std::vector<Monitor> monitors;
        std::optional<Monitor> primary;
        json expected;
    };
    // Index counts from 0 but a made-up name counts from 1, so index 1 becomes "Display 2". Sizes
    // are reported undivided by the scale: 2560 at 1.25 stays 2560, not 2048. Without a known
    // primary, no entry is marked.
    const std::vector<Case> cases = {
        {"two monitors, the primary listed second, the first without a name",
         {kLeft, Monitor{"", {1920, 0}, {2560, 1440}, 1.25}},
         Monitor{"", {1920, 0}, {2560, 1440}, 1.25},
         json::parse(R"([
            {"index":0,"name":"Display 1","x":0,"y":0,"width":1920,"height":1080,"scale_factor":1.0,"is_primary":false},
            {"index":1,"name":"Display 2","x":1920,"y":0,"width":2560,"height":1440,"scale_factor":1.25,"is_primary":true}])")},
        {"no primary known", {kRight}, std::nullopt,
         json::parse(R"([{"index":0,"name":"DP-2","x":1920,"y":0,"width":1920,"height":1080,"scale_factor":1.0,"is_primary":false}])")},
        {"no monitors", {}, std::nullopt, json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        d.shell.set_monitors(c.monitors);
        d.shell.set_primary_monitor(c.primary);
        auto answer = d.shell.invoke("list_monitors");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(json::parse(answer.json), c.expected);
        // Comparing parsed JSON ignores the order of keys, so the raw text is checked for index
        // and name coming first. An empty list has no entry to check.
        if (!c.monitors.empty()) {
            EXPECT_TRUE(answer.json.starts_with(R"([{"index":0,"name":)")) << answer.json;
        }
    }
}

TEST(OverlayMonitors, SetOverlayMonitorMovesTheOverlayOrFallsBackToThePrimary) {
    struct Case {
        std::string args;
        Position expected;  // logical, scale 1
    };
    const std::vector<Case> cases = {
        {R"({"index":0})", {0, 0}},     // the first of the list, not the primary
        {R"({"index":1})", {1920, 0}},  //
        {R"({"index":7})", {1920, 0}},  // past the end: the primary
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Desk d;
        d.two_monitors_primary_second();
        d.make_windows();
        // Starts the overlay at a place that no case expects, so a command that moves nothing
        // cannot pass.
        ASSERT_TRUE(d.shell.set_position(kOverlayWindow, {5, 5}));
        EXPECT_EQ(d.call("set_overlay_monitor", c.args), json(nullptr));
        auto w = d.window(kOverlayWindow);
        EXPECT_EQ(w.position, c.expected);
        EXPECT_EQ(w.size, (Size{1920, 1080}));
        EXPECT_GE(w.topmost_raises, 1);
        // The index is kept as given; the list is unchanged.
        EXPECT_EQ(overlay_state(*d.app).overlay_monitor_index.load(), json::parse(c.args)["index"].get<std::uint64_t>());
        EXPECT_EQ(d.call("list_monitors").size(), 2u);
    }
}

TEST(OverlayMonitors, RefusedIndexesLeaveTheOverlayWhereItIs) {
    Desk d;
    d.two_monitors_primary_second();
    d.make_windows();
    ASSERT_TRUE(d.shell.set_position(kOverlayWindow, {5, 5}));
    // A negative number, a fraction, a string and a missing value: each must be refused, with a
    // message that names both the command and the argument.
    for (std::string args : {R"({"index":-1})", R"({"index":1.5})", R"({"index":"1"})", R"({})"}) {
        SCOPED_TRACE(args);
        auto answer = d.shell.invoke("set_overlay_monitor", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text().find("set_overlay_monitor"), std::string::npos) << answer.text();
        EXPECT_NE(answer.text().find("index"), std::string::npos) << answer.text();
    }
    EXPECT_EQ(d.window(kOverlayWindow).position, (Position{5, 5}));
}

// The toggle answers with the visibility reached, not the one asked for. Here the window exists
// but has no monitor to go on, so the answer is false while the wanted flag is still set.
TEST(OverlayMonitors, WithNoMonitorTheOverlayCannotBeShownButStaysWanted) {
    Desk d;
    d.shell.set_monitors({});
    d.shell.set_primary_monitor(std::nullopt);
    d.make_windows();
    EXPECT_EQ(d.call("toggle_overlay_cmd"), json(false));
    EXPECT_FALSE(d.window(kOverlayWindow).visible);
    EXPECT_TRUE(overlay_state(*d.app).overlay_wanted_visible.load());
}

TEST(DeckBounds, SizesAndPlacesTheDeckOnOneMonitor) {
    struct Case {
        std::string name;
        std::vector<Monitor> monitors;
        std::uint64_t overlay_monitor;
        // The request as sent to the command; size and place below are the expected result, in
        // logical pixels.
        double w, h, x, y;
        Size size;
        Position place;
    };
    const std::vector<Monitor> two = {kLeft, kRight};
    // The requested top-left corner picks the monitor: x 1900 is on the left one, though most of a
    // 360 wide deck would lie on the right, so x is pulled back to 1920 - 360 = 1560. The default
    // place is centred and 80 above the bottom: x 1920 + (1920 - 360) / 2 = 2700, y 1080 - 300 -
    // 80 = 700. Without monitors, a 1920 by 1080 area at the origin is assumed. The 3840 by 2160
    // monitor at scale 2 counts as 1920 by 1080.
    const std::vector<Case> cases = {
        {"past the right edge and the bottom", two, 0, 360, 300, 2500, 2000, {360, 300}, {2500, 780}},
        {"nearest is the left monitor", two, 0, 360, 300, 1900, 100, {360, 300}, {1560, 100}},
        {"inside, kept as asked", two, 0, 360, 300, 100, 200, {360, 300}, {100, 200}},
        {"sides below 120 become 120", two, 0, 50, 500, 10, 10, {120, 500}, {10, 10}},
        {"negative x: bottom centre of the overlay's monitor", two, 1, 360, 300, -1, 5000, {360, 300}, {2700, 700}},
        {"negative y: the same", two, 0, 360, 300, 400, -3, {360, 300}, {780, 700}},
        {"overlay monitor past the end: the first monitor", two, 9, 360, 300, -1, -1, {360, 300}, {780, 700}},
        {"no monitors, default place", {}, 0, 360, 300, -1, 0, {360, 300}, {780, 700}},
        {"no monitors, requested place", {}, 0, 360, 300, 3000, 3000, {360, 300}, {1560, 780}},
        {"a deck larger than the monitor sits at its top-left", two, 0, 4000, 2000, 2500, 10, {4000, 2000}, {1920, 0}},
        {"scaled monitor in logical pixels", {Monitor{"hi", {0, 0}, {3840, 2160}, 2.0}}, 0, 360, 300, 5000, 5000,
         {360, 300}, {1560, 780}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        d.shell.set_monitors(c.monitors);
        d.make_windows();
        // Written straight into the state, so that only the deck command is exercised and an index
        // past the end, such as 9, can be set without moving the overlay.
        overlay_state(*d.app).overlay_monitor_index.store(c.overlay_monitor);
        // The doubles are sent as 360.0 and the like; the whole-number form is covered by the next
        // test.
        json args = {{"width", c.w}, {"height", c.h}, {"x", c.x}, {"y", c.y}};
        EXPECT_EQ(d.call("set_deck_bounds", args.dump()), json(nullptr));
        auto deck = d.window(kDeckWindow);
        EXPECT_EQ(deck.size, c.size);
        EXPECT_EQ(deck.position, c.place);
    }
}

TEST(DeckBounds, PositionIsReportedInLogicalPixels) {
    Desk d;
    EXPECT_EQ(d.call("get_deck_position"), json::parse("[0,0]"));  // no deck yet
    d.make_windows();
    d.shell.set_scale_factor(2.0);
    // The odd 101 shows that nothing is rounded: at scale 2 it must come back as 50.5.
    ASSERT_TRUE(d.shell.set_physical_position(kDeckWindow, {300, 101}));
    EXPECT_EQ(d.call("get_deck_position"), json::parse("[150,50.5]"));
    // Integers are accepted for every bound.
    EXPECT_EQ(d.call("set_deck_bounds", R"({"width":400,"height":300,"x":10,"y":20})"), json(nullptr));
}

TEST(OverlayToggles, FollowTheWindowAndTheWantedFlags) {
    Desk d;
    auto& state = overlay_state(*d.app);
    // Without windows: neutral answers; set_overlay_visible still records.
    EXPECT_EQ(d.call("toggle_overlay_cmd"), json(false));
    // With no window to toggle, the wanted flag stays as it was, unlike set_overlay_visible below,
    // which records the wish even without a window.
    EXPECT_FALSE(state.overlay_wanted_visible.load());
    EXPECT_EQ(d.call("toggle_deck_cmd"), json(false));
    EXPECT_EQ(d.call("is_overlay_visible"), json(false));
    EXPECT_EQ(d.call("set_overlay_visible", R"({"visible":true})"), json(nullptr));
    EXPECT_TRUE(state.overlay_wanted_visible.load());
    EXPECT_EQ(d.call("set_overlay_visible", R"({"visible":false})"), json(nullptr));

    d.make_windows();
    EXPECT_EQ(d.call("toggle_overlay_cmd"), json(true));
    EXPECT_TRUE(state.overlay_wanted_visible.load());
    EXPECT_EQ(d.call("is_overlay_visible"), json(true));
    EXPECT_EQ(d.call("toggle_overlay_cmd"), json(false));
    EXPECT_FALSE(state.overlay_wanted_visible.load());
    EXPECT_FALSE(d.window(kOverlayWindow).visible);

    // A visibility that cannot be read counts as hidden: the toggle shows.
    d.shell.fail_operation("is_visible", std::string(kOverlayWindow));
    EXPECT_EQ(d.call("toggle_overlay_cmd"), json(true));
    // The failure is still in force, so the query answers false although the toggle has just
    // reported the overlay as shown.
    EXPECT_EQ(d.call("is_overlay_visible"), json(false));

    EXPECT_EQ(d.call("set_board_visible", R"({"visible":true})"), json(nullptr));
    EXPECT_TRUE(state.board_wanted_visible.load());
    EXPECT_EQ(d.call("is_board_visible"), json(true));
    EXPECT_EQ(d.call("set_board_visible", R"({"visible":false})"), json(nullptr));
    EXPECT_EQ(d.call("is_board_visible"), json(false));

    // Only a real boolean is taken: the number 1 and a missing argument are both refused.
    EXPECT_FALSE(d.shell.invoke("set_board_visible", R"({"visible":1})").ok);
    EXPECT_FALSE(d.shell.invoke("set_deck_visible", R"({})").ok);
}

TEST(OverlayToggles, TheDeckComesUpUnderThePointerAndGoesAway) {
    Desk d;
    d.make_windows();
    ASSERT_TRUE(d.shell.set_position(kDeckWindow, {100, 200}));
    EXPECT_EQ(d.call("toggle_deck_cmd"), json(true));
    auto deck = d.window(kDeckWindow);
    EXPECT_TRUE(deck.visible);
    EXPECT_TRUE(deck.focused);
    // The pointer is moved to the middle of the deck: 100 + 360 / 2 = 280 and 200 + 300 / 2 = 350.
    // That is why the first loss of focus below finds it over the deck.
    EXPECT_EQ(d.shell.cursor_position().value(), (Position{280, 350}));

    // Losing the focus with the pointer over it keeps it; outside hides it.
    d.shell.user_focus_change(kDeckWindow, false);
    EXPECT_TRUE(d.window(kDeckWindow).visible);
    // One pixel left of the deck's edge at x 100, with y still within its height, so x alone
    // decides.
    d.shell.set_cursor(Position{99, 350});
    d.shell.user_focus_change(kDeckWindow, false);
    EXPECT_FALSE(d.window(kDeckWindow).visible);
    // A pointer that cannot be read keeps it.
    EXPECT_EQ(d.call("set_deck_visible", R"({"visible":true})"), json(nullptr));
    d.shell.set_cursor(std::nullopt);
    d.shell.user_focus_change(kDeckWindow, false);
    EXPECT_TRUE(d.window(kDeckWindow).visible);

    EXPECT_EQ(d.call("toggle_deck_cmd"), json(false));
    EXPECT_FALSE(d.window(kDeckWindow).visible);
    EXPECT_EQ(d.call("set_deck_visible", R"({"visible":true})"), json(nullptr));
    EXPECT_EQ(d.call("is_deck_visible"), json(true));
    EXPECT_EQ(d.call("dismiss_deck"), json(nullptr));
    EXPECT_EQ(d.call("is_deck_visible"), json(false));
}

TEST(OverlayKeeper, ReshowsAWantedOverlayWithinOneCycleAndRaisesTheVisibleFamily) {
    Desk d;
    d.two_monitors_primary_second();
    d.make_windows();
    // Two more windows of the family, one visible and one hidden, show that the keeper raises the
    // first and neither raises nor shows the second.
    platform::WindowConfig strip;
    strip.label = "livescout";
    strip.visible = true;
    strip.focus = false;
    ASSERT_TRUE(d.shell.create_window(strip));
    platform::WindowConfig dossier;
    dossier.label = "dossier";
    dossier.visible = false;
    ASSERT_TRUE(d.shell.create_window(dossier));

    EXPECT_EQ(d.call("set_overlay_monitor", R"({"index":1})"), json(nullptr));
    EXPECT_EQ(d.call("set_overlay_visible", R"({"visible":true})"), json(nullptr));
    // Hidden by something other than the commands, and moved away.
    ASSERT_TRUE(d.shell.hide(kOverlayWindow));
    ASSERT_TRUE(d.shell.set_position(kOverlayWindow, {0, 0}));
    const int strip_raises = d.window("livescout").topmost_raises;

    ASSERT_TRUE(spawn_overlay_tracker(*d.app));
    // Waits until the keeper sleeps on the manual clock. Only then is it certain to be idle, so
    // the window can be read and the clock advanced without a race.
    ASSERT_TRUE(d.clock.wait_for_sleepers(1));
    EXPECT_FALSE(d.window(kOverlayWindow).visible);  // not before the first second
    d.clock.advance(std::chrono::seconds(1));
    // Asleep again means that the whole cycle is done, so the checks below see its complete
    // result.
    ASSERT_TRUE(d.clock.wait_for_sleepers(1));
    auto overlay = d.window(kOverlayWindow);
    EXPECT_TRUE(overlay.visible);
    // Not only shown but also put back on the chosen monitor, index 1, after the move to x 0.
    EXPECT_EQ(overlay.position, (Position{1920, 0}));
    EXPECT_FALSE(d.window(kBoardWindow).visible);    // not wanted
    EXPECT_FALSE(d.window(kDeckWindow).visible);     // never re-shown
    EXPECT_FALSE(d.window("dossier").visible);
    // Exactly one raise for one cycle, counted from the value taken before the keeper started.
    EXPECT_EQ(d.window("livescout").topmost_raises, strip_raises + 1);
    EXPECT_EQ(d.window("dossier").topmost_raises, 0);
    EXPECT_FALSE(d.window("livescout").focused);

    // Once unwanted through the command, it stays hidden.
    EXPECT_EQ(d.call("set_overlay_visible", R"({"visible":false})"), json(nullptr));
    d.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(d.clock.wait_for_sleepers(1));
    EXPECT_FALSE(d.window(kOverlayWindow).visible);
}

TEST(OverlayCapture, OverlappingCapturesKeepTheOverlayOutUntilTheLastEnds) {
    Desk d(R"({"overlayShareable": true})");
    d.make_windows();
    auto affinity = [&] { return d.window(kOverlayWindow).display_affinity; };
    using platform::display_affinity::kExcludeFromCapture;
    using platform::display_affinity::kNone;
    EXPECT_EQ(d.call("get_overlay_shareable"), json(true));
    EXPECT_EQ(affinity(), kNone);

    // Held by pointer so that the first bracket can end while the second still runs, an order that
    // plain scopes cannot give.
    auto first = std::make_unique<CaptureBracket>(*d.app);
    EXPECT_TRUE(first->guarded());
    EXPECT_EQ(affinity(), kExcludeFromCapture);
    // The user allows captures again mid-capture: stored, not applied yet.
    EXPECT_EQ(d.call("set_overlay_shareable", R"({"on":true})"), json(nullptr));
    EXPECT_EQ(affinity(), kExcludeFromCapture);
    auto second = std::make_unique<CaptureBracket>(*d.app);
    first.reset();
    EXPECT_EQ(affinity(), kExcludeFromCapture);
    // The guard counts the open brackets: two were open and one has ended. The affinity goes back
    // only when the count reaches 0.
    EXPECT_EQ(overlay_state(*d.app).capture_guard.load(), 1u);
    second.reset();
    EXPECT_EQ(affinity(), kNone);
    EXPECT_EQ(overlay_state(*d.app).capture_guard.load(), 0u);

    // A change to "not shareable" during a capture wins at its end.
    {
        // The inner scope ends this bracket before the check below. On ending it applies the
        // choice stored by then, not the one it found at the start.
        CaptureBracket b(*d.app);
        EXPECT_EQ(d.call("set_overlay_shareable", R"({"on":false})"), json(nullptr));
    }
    EXPECT_EQ(affinity(), kExcludeFromCapture);
    // Not shareable: the bracket has nothing to do.
    CaptureBracket idle(*d.app);
    EXPECT_FALSE(idle.guarded());
    EXPECT_EQ(overlay_state(*d.app).capture_guard.load(), 0u);
}

TEST(OverlayCapture, TheCaptureWaitsForTheExclusionOnTheClock) {
    Desk d(R"({"overlayShareable": true})");
    d.make_windows();
    // Atomic because the capture thread writes these while the test thread reads them.
    std::atomic<bool> captured{false};
    std::atomic<std::uint32_t> seen_affinity{99};
    std::thread t([&] {
        capture_without_overlay(*d.app, {}, [&] {
            seen_affinity = d.window(kOverlayWindow).display_affinity;
            captured = true;
        });
    });
    // The capture thread is now asleep between excluding the overlay and capturing. As the clock
    // moves only by hand, the check that nothing was captured yet cannot be overtaken.
    ASSERT_TRUE(d.clock.wait_for_sleepers(1));
    EXPECT_FALSE(captured.load());
    d.clock.advance(std::chrono::milliseconds(60));
    t.join();
    EXPECT_TRUE(captured.load());
    // The affinity is recorded inside the capture callback, which proves that the overlay was out
    // at that moment; the next check shows it was let back in afterwards.
    EXPECT_EQ(seen_affinity.load(), platform::display_affinity::kExcludeFromCapture);
    EXPECT_EQ(d.window(kOverlayWindow).display_affinity, platform::display_affinity::kNone);
}

TEST(OverlayCapture, TheShareableChoiceIsStoredAndOnlyABooleanCounts) {
    struct Case {
        std::string file;
        bool expected;
    };
    // A string, a number, a missing key and an unreadable file all count as not shareable, so the
    // overlay then stays excluded from captures.
    for (const auto& c : std::vector<Case>{{R"({"overlayShareable": true})", true},
                                          {R"({"overlayShareable": "true"})", false},
                                          {R"({"overlayShareable": 1})", false},
                                          {R"({})", false},
                                          {R"(not json)", false}}) {
        SCOPED_TRACE(c.file);
        Desk d(c.file);
        d.make_windows();
        EXPECT_EQ(d.call("get_overlay_shareable"), json(c.expected));
        EXPECT_EQ(d.window(kOverlayWindow).display_affinity,
                  c.expected ? platform::display_affinity::kNone : platform::display_affinity::kExcludeFromCapture);
    }
    // Starts without a settings file, so the command has to create it as well as apply the choice
    // to the window at once.
    Desk d;
    d.make_windows();
    EXPECT_EQ(d.call("set_overlay_shareable", R"({"on":true})"), json(nullptr));
    std::ifstream in(d.settings_file());
    EXPECT_EQ(json::parse(in)["overlayShareable"], json(true));
    EXPECT_EQ(d.window(kOverlayWindow).display_affinity, platform::display_affinity::kNone);
    EXPECT_FALSE(d.shell.invoke("set_overlay_shareable", R"({"on":"yes"})").ok);
}

TEST(OverlaySettings, TheHudIsHandedBackAsStored) {
    // The stored value may be of any JSON kind and comes back unchanged, nested values and nulls
    // included; a missing key gives null. Both sides are compared parsed, so the order of keys
    // does not matter.
    for (auto [file, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"hud":{"b":[1,2.5,"x"],"a":null}})", R"({"a":null,"b":[1,2.5,"x"]})"},
             {R"({"hud":"compact"})", R"("compact")"},
             {R"({"other":1})", "null"}}) {
        SCOPED_TRACE(file);
        Desk d(file);
        EXPECT_EQ(d.call("get_active_hud"), json::parse(expected));
    }
}

}  // namespace
}  // namespace qivo::game
