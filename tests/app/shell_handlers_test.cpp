// The main window, tray and run-event handlers on the headless shell.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "program/setup_hook.hpp"
#include "app/tray.hpp"
#include "app/window_events.hpp"
#include "platform/headless/headless_shell.hpp"

namespace qivo {
namespace {

using platform::ButtonState;
using platform::HeadlessShell;
using platform::MouseButton;
using platform::TrayEvent;

// The constructor sets the shell up in running order: window handler first, then the configured
// windows, then the tray. Tests act as the user through shell_ and check what the handlers did to
// it.
class ShellHandlers : public ::testing::Test {
protected:
    ShellHandlers() : app_(shell_, *web::generate_context()) {
        shell_.set_window_event_handler(
            [this](std::string_view label, platform::WindowEvent& ev) { app::on_window_event(shell_, label, ev); });
        // gtest's ASSERT macros return from the function, which a constructor doesn't allow, so a
        // window that fails is recorded and the setup goes on.
        for (const auto& w : app_.context().windows) EXPECT_TRUE(shell_.create_window(w));
        EXPECT_TRUE(app::create_tray(app_));
        // Entries left in the call list by the setup would spoil the tests that compare the list
        // exactly.
        shell_.clear_calls();
    }

    // app_ is built from shell_, and members are built in declaration order, so shell_ has to come
    // first.
    HeadlessShell shell_;
    app::App app_;
};

// A close by the user has to end in a hidden window, since show_main brings back a window that
// still exists but creates none.
TEST_F(ShellHandlers, ClosingMainHidesItAndKeepsItsPage) {
    shell_.user_close("main");
    auto main = shell_.window("main");
    ASSERT_TRUE(main.has_value()) << "main was destroyed";
    EXPECT_FALSE(main->visible);

    app::show_main(app_);
    // Fetched again because `main` holds the state from before show_main.
    main = shell_.window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
}

// The handler goes by label: this window is not hidden, so the close removes it.
TEST_F(ShellHandlers, ClosingAnotherWindowIsLeftToTheShell) {
    platform::WindowConfig overlay;
    overlay.label = "overlay";
    ASSERT_TRUE(shell_.create_window(overlay));
    shell_.user_close("overlay");
    EXPECT_FALSE(shell_.has_window("overlay"));
}

TEST_F(ShellHandlers, ShowMainRestoresAMinimisedHiddenWindowInOrder) {
    ASSERT_TRUE(shell_.hide("main"));
    ASSERT_TRUE(shell_.minimize("main"));
    shell_.clear_calls();
    app::show_main(app_);
    EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
    auto main = shell_.window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
}

// The failed show is still listed and the other two steps follow it, so an error in one step must
// not end show_main early.
TEST_F(ShellHandlers, ShowMainTriesEveryStepWhenOneFails) {
    shell_.fail_operation("show", "main");
    app::show_main(app_);
    EXPECT_EQ(shell_.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST_F(ShellHandlers, ShowMainWithoutMainWindowDoesNothing) {
    ASSERT_TRUE(shell_.destroy("main"));
    shell_.clear_calls();
    app::show_main(app_);
    EXPECT_TRUE(shell_.calls().empty());
}

TEST_F(ShellHandlers, TrayIsBuiltAsDeclared) {
    auto tray = shell_.tray();
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->id, "qivo-tray");
    EXPECT_EQ(tray->tooltip, "Qivo \xE2\x80\x94 competitive companion for CS2");
    EXPECT_FALSE(tray->menu_on_left_click);
    ASSERT_EQ(tray->menu.size(), 4u);
    EXPECT_EQ(tray->menu[0].id, "show");
    EXPECT_EQ(tray->menu[0].text, "Show Qivo");
    EXPECT_EQ(tray->menu[1].id, "toggle_overlay");
    EXPECT_EQ(tray->menu[1].text, "Toggle crosshair");
    EXPECT_TRUE(tray->menu[2].separator);
    EXPECT_EQ(tray->menu[3].id, "quit");
    EXPECT_EQ(tray->menu[3].text, "Quit");
    for (const auto& item : tray->menu) {
        EXPECT_TRUE(item.enabled);
        EXPECT_FALSE(item.accelerator.has_value());
    }
    EXPECT_EQ(tray->icon.rgba, app_.context().default_window_icon.rgba);
}

// Two rows act: left release shows main, right release opens the menu. A press does nothing, so
// one click, which is a press and a release, acts once; a double click is ignored as an event of
// its own.
TEST_F(ShellHandlers, TrayIconEventTable) {
    struct Case {
        const char* name;
        TrayEvent event;
        bool shows_main;
        bool opens_menu;
    } cases[] = {
        {"left release", {TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up}, true, false},
        {"left press", {TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down}, false, false},
        {"right release", {TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up}, false, true},
        {"middle release", {TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up}, false, false},
        {"double click", {TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false, false},
        {"enter", {TrayEvent::Kind::Enter, MouseButton::Left, ButtonState::Up}, false, false},
        {"move", {TrayEvent::Kind::Move, MouseButton::Left, ButtonState::Up}, false, false},
        {"leave", {TrayEvent::Kind::Leave, MouseButton::Left, ButtonState::Up}, false, false},
    };
    for (const auto& c : cases) {
        // Hiding main in each round makes sure that a visible window afterwards comes from this
        // row's event.
        ASSERT_TRUE(shell_.hide("main"));
        shell_.clear_calls();
        shell_.user_tray_event(c.event);
        auto calls = shell_.calls();
        // Searched for, not compared with the whole list, since showing main records further calls
        // after "show main".
        bool shown = std::find(calls.begin(), calls.end(), "show main") != calls.end();
        bool menu = std::find(calls.begin(), calls.end(), "tray_menu_open qivo-tray") != calls.end();
        EXPECT_EQ(shown, c.shows_main) << c.name;
        EXPECT_EQ(shell_.window("main")->visible, c.shows_main) << c.name;
        EXPECT_EQ(menu, c.opens_menu) << c.name;
    }
}

TEST_F(ShellHandlers, TrayMenuTable) {
    ASSERT_TRUE(shell_.hide("main"));
    shell_.user_menu_item("show");
    EXPECT_TRUE(shell_.window("main")->visible);

    shell_.user_menu_item("toggle_overlay");
    auto events = shell_.events();
    // Exactly one event: the "show" item above emitted none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "tray:toggle-crosshair");
    EXPECT_EQ(events[0].payload, "null");

    shell_.clear_calls();
    shell_.user_menu_item("Show");  // ids compare exactly
    shell_.user_menu_item("");
    EXPECT_TRUE(shell_.calls().empty());

    // A failing emit is dropped.
    shell_.fail_operation("emit");
    // Nothing is checked afterwards; the test passes when the failed emit neither throws nor
    // crashes.
    shell_.user_menu_item("toggle_overlay");
}

TEST_F(ShellHandlers, QuitEndsTheLoopWithCodeZeroAfterExitWork) {
    std::vector<std::string> order;
    app_.hooks.shutdown_vcam = [&](app::App&) { order.push_back("shutdown_vcam"); };
    app_.hooks.destroy_frame_source_window = [&](app::App&, std::string_view label) {
        order.push_back("destroy " + std::string(label));
    };
    auto code = shell_.run(nullptr, [&](platform::RunEvent ev) {
        // Quit is picked while the loop is handling Ready, before on_run_event sees that event.
        // The exit work is done by the time run returns, so both hooks have filled `order` for the
        // checks below.
        if (ev == platform::RunEvent::Ready) shell_.user_menu_item("quit");
        app::on_run_event(app_, ev);
    });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"shutdown_vcam", "destroy lens-relay"}));
}

TEST_F(ShellHandlers, ReadyStepsRunInOrder) {
    std::vector<std::string> order;
    // `name` points at a string literal, so copying the pointer is enough; `order` is held by
    // reference and must outlive the hooks' calls.
    auto note = [&](const char* name) { return [&order, name](app::App&) { order.push_back(name); }; };
    app_.hooks.create_live_scout_windows = note("create_live_scout_windows");
    app_.hooks.vcam_on_ready = note("vcam_on_ready");
    app_.hooks.relay_on_ready = note("relay_on_ready");
    app_.hooks.create_lens_popout_window = note("create_lens_popout_window");
    app_.hooks.spawn_lens_layout_reassert = note("spawn_lens_layout_reassert");
    app::on_run_event(app_, platform::RunEvent::Ready);
    // Comparing the whole vector also catches a step that is left out or runs twice.
    EXPECT_EQ(order, (std::vector<std::string>{"create_live_scout_windows", "vcam_on_ready", "relay_on_ready",
                                               "create_lens_popout_window", "spawn_lens_layout_reassert"}));
}

TEST_F(ShellHandlers, SecondInstanceShowsMain) {
    ASSERT_TRUE(shell_.hide("main"));
    app::on_second_instance(app_, {"qivo", "--x"}, "/tmp");
    EXPECT_TRUE(shell_.window("main")->visible);
}

}  // namespace
}  // namespace qivo
