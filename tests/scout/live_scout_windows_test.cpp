/*
 * Drives the strip window beside the scoreboard on a headless shell with a manual clock. A test
 * puts a frame in the cache, presents it with a press generation, and then reads the stored
 * placement, the window calls, the pushed events and the log. Pushed rows wait for an
 * acknowledgement; the watchdog is called by hand after moving the clock, so its delays need no
 * real waiting. The fixture's helpers take the matching mutex when they touch the frame cache, the
 * placement or the acknowledgement state.
 */
#include "scout/live_scout_windows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using platform::Monitor;
using qivo::testing::read_file;

Monitor monitor(double x, double y, double w, double h, double scale = 1.0) {
    return Monitor{"screen", {x, y}, {w, h}, scale};
}

ScanRow named(const char* id, float y, bool top = true) { return ScanRow{std::string("p") + id, id, y, 18, top}; }
// The missing id is what makes a row unmatched: it is sent with "matched" false and a null
// "steamId64", but keeps its place in the list.
ScanRow vacant(float y, bool top = false) { return ScanRow{"", std::nullopt, y, 22, top}; }

// A frame of the game window at (0, 0, 1920, 1080) with the panel's edges
// and rows given.
ScoreboardFrame frame(float x0, float x1, std::vector<ScanRow> rows, float pitch = 40) {
    ScoreboardFrame f;
    f.rows = std::move(rows);
    f.window_rect = {0, 0, 1920, 1080};
    f.panel_x0 = x0;
    f.panel_x1 = x1;
    // Read from f.rows because `rows` has been moved from. The list must not be empty, and it must
    // run from top to bottom for these two to be the panel's outer rows.
    f.first_y = f.rows.front().y;
    f.last_y = f.rows.back().y;
    f.pitch = pitch;
    f.complete = true;
    return f;
}

class StripWindow : public ::testing::Test {
protected:
    StripWindow() {
        fx_.app = std::make_unique<app::App>(fx_.shell, web::AppContext{}, clock_);
        // App and test share this one state object, so a test can set a field such as
        // press_generation directly and see what the app stored.
        fx_.app->states().put(state_);
        fx_.install();
        set_monitors({monitor(0, 0, 1920, 1080)});
        create_live_scout_windows(app());
    }

    app::App& app() { return *fx_.app; }
    platform::HeadlessShell& shell() { return fx_.shell; }
    void set_monitors(std::vector<Monitor> monitors, double shell_scale = 1.0) {
        shell().set_monitors(monitors);
        shell().set_primary_monitor(monitors.empty() ? std::nullopt : std::optional(monitors.front()));
        shell().set_scale_factor(shell_scale);
    }
    void cache(ScoreboardFrame f) {
        std::lock_guard lock(state_->frame_cache_mu);
        state_->frame_cache = std::move(f);
    }
    std::optional<StripPlacement> placement() {
        std::lock_guard lock(state_->placement_mu);
        return state_->placement;
    }
    std::vector<nlohmann::json> pushes() {
        // The hide message goes out under the same event name, so it is counted here along with
        // the row pushes.
        std::vector<nlohmann::json> out;
        for (const auto& e : shell().events_to("livescout")) {
            EXPECT_EQ(e.event, "livescout:rows");
            out.push_back(nlohmann::json::parse(e.payload));
        }
        return out;
    }
    bool pending() {
        std::lock_guard lock(state_->ack_mu);
        return state_->ack.pending_since.has_value();
    }
    std::string log() const { return read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or(""); }
    std::size_t calls_of(std::string_view call) {
        std::size_t n = 0;
        for (const auto& c : shell().calls()) n += c == call;
        return n;
    }
    // Runs what was posted to the user-interface thread.
    void run_posted() {
        // The exit is queued behind the work already posted, so that work runs first and then the
        // loop ends instead of waiting for more.
        shell().post([this] { shell().exit(0); });
        ASSERT_TRUE(shell().run({}, {}));
    }

    // The order of these members matters: the directory and the variable exist before the fixture
    // that holds the app, and the clock outlives the app that was given it, because members are
    // destroyed in reverse.
    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<LiveScoutState> state_ = std::make_shared<LiveScoutState>();
};

TEST_F(StripWindow, BothWindowsAreCreatedHiddenOnTopAndOutOfCaptures) {
    struct Case {
        const char* label;
        const char* title;
        platform::Size size;
    } cases[] = {{"livescout", "Qivo Live Scout", {300, 400}}, {"dossier", "Qivo Dossier", {520, 720}}};
    for (const auto& c : cases) {
        auto w = shell().window(c.label);
        ASSERT_TRUE(w) << c.label;
        EXPECT_EQ(w->config.title, c.title);
        EXPECT_EQ(w->config.url, "index.html");
        EXPECT_EQ(w->config.size, c.size);
        EXPECT_FALSE(w->visible);
        EXPECT_FALSE(w->config.decorations);
        EXPECT_TRUE(w->config.transparent);
        EXPECT_TRUE(w->config.always_on_top);
        EXPECT_FALSE(w->config.focus);
        EXPECT_TRUE(w->config.skip_taskbar);
        EXPECT_FALSE(w->config.shadow);
        EXPECT_FALSE(w->config.resizable);
        EXPECT_FALSE(w->config.minimizable);
        EXPECT_FALSE(w->config.maximizable);
        // Masked before comparing, so further style bits may be set but none of these three may be
        // missing.
        const std::uint32_t styles = platform::window_style::kNoActivate | platform::window_style::kLayered |
                                     platform::window_style::kToolWindow;
        EXPECT_EQ(w->ex_style & styles, styles) << c.label;
        EXPECT_EQ(w->display_affinity, platform::display_affinity::kExcludeFromCapture) << c.label;
    }
    // The fixture's constructor has already created both windows, so this second call must leave
    // the count at one.
    create_live_scout_windows(app());
    EXPECT_EQ(calls_of("create_window livescout"), 1u) << "an existing window is kept";
}

TEST_F(StripWindow, TheBandGoesWhereThereIsRoomBesideThePanel) {
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        ScoreboardFrame frame;
        StripPlacement placement;
        bool side_left;
    };
    // The band starts 12 pixels off the panel and runs to the monitor's edge: 1360 + 12 = 1372,
    // width 1920 - 1372 = 548. Vertically it reaches 1.2 pitches past the outer rows: 300 - 48 =
    // 252 and 700 + 48 = 748, so 496 high. A single row at pitch 10 would give 24 and is raised to
    // 40, but the monitor's bottom wins over that minimum: 500 - 483 = 17. In the last case the
    // primary monitor is the left one, while the window's centre (960, 540) lies on the other.
    const Case cases[] = {
        {"room on the right", {monitor(0, 0, 1920, 1080)}, frame(560, 1360, {named("1", 300), named("2", 700)}),
         {1372, 252, 548, 496}, false},
        {"panel near the right edge", {monitor(0, 0, 1920, 1080)},
         frame(1500, 1800, {named("1", 300), named("2", 700)}), {0, 252, 1488, 496}, true},
        {"one row: at least 40 high", {monitor(0, 0, 1920, 1080)}, frame(560, 1360, {named("1", 500)}, 10),
         {1372, 488, 548, 40}, false},
        {"one row near the bottom", {monitor(0, 0, 1920, 500)}, frame(560, 1360, {named("1", 495)}, 10),
         {1372, 483, 548, 17}, false},
        {"panel above the monitor", {monitor(0, 0, 1920, 1080)},
         frame(560, 1360, {named("1", -100), named("2", 300)}), {1372, 0, 548, 348}, false},
        {"the monitor of the window's centre", {monitor(-1920, 0, 1920, 1080), monitor(0, 0, 1920, 1080)},
         frame(560, 1360, {named("1", 300), named("2", 700)}), {1372, 252, 548, 496}, false},
    };
    for (const auto& c : cases) {
        set_monitors(c.monitors);
        cache(c.frame);
        present_strip_rows(app(), 0);
        EXPECT_EQ(placement(), c.placement) << c.what;
        // The cases share one window, so pushes pile up and the newest is the one that belongs to
        // this case.
        auto pushed = pushes();
        ASSERT_FALSE(pushed.empty()) << c.what;
        EXPECT_EQ(pushed.back()["sideLeft"], c.side_left) << c.what;
        EXPECT_EQ(pushed.back()["bandW"], c.placement.width) << c.what;
        EXPECT_EQ(shell().position("livescout").value(),
                  (platform::Position{double(c.placement.x), double(c.placement.y)}))
            << c.what;
        EXPECT_EQ(shell().size("livescout").value(),
                  (platform::Size{double(c.placement.width), double(c.placement.height)}))
            << c.what;
        EXPECT_TRUE(shell().window("livescout")->visible) << c.what;
    }
}

TEST_F(StripWindow, RowsAreSentInCssPixels) {
    set_monitors({monitor(0, 0, 2880, 1620, 1.5)}, 1.5);
    cache(frame(1000, 1800, {named("7", 300), vacant(400, true), named("8", 600, false)}, 25));
    present_strip_rows(app(), 0);
    // The 12 pixel gap grows with the scale: 1800 + 18 = 1818, leaving 2880 - 1818 = 1062. With
    // pitch 25 the margin is 30, so the band runs from 270 to 630.
    EXPECT_EQ(placement(), (StripPlacement{1818, 270, 1062, 360}));
    auto pushed = pushes();
    ASSERT_EQ(pushed.size(), 1u);
    // Sizes are divided by the scale, 1062 / 1.5 = 708 and 360 / 1.5 = 240, and a row's y is first
    // taken from the top of the band: (400 - 270) / 1.5 = 86.67. This parser sorts the keys, so
    // the text here does not show the order in which they were sent.
    EXPECT_EQ(pushed[0].dump(),
              R"({"bandH":240.0,"bandW":708.0,"rows":[)"
              R"({"label":"p7","matched":true,"steamId64":"7","topBlock":true,"yCss":20.0},)"
              R"({"label":"","matched":false,"steamId64":null,"topBlock":true,"yCss":86.66666666666667},)"
              R"({"label":"p8","matched":true,"steamId64":"8","topBlock":false,"yCss":220.0}],)"
              R"("seq":1,"sideLeft":false,"visible":true})");
    std::vector<std::string> keys;
    // Parsed again with the order kept, to check the sequence of keys in the payload itself.
    const auto in_order = nlohmann::ordered_json::parse(shell().events_to("livescout")[0].payload);
    for (const auto& [key, _] : in_order.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"visible", "seq", "bandW", "bandH", "sideLeft", "rows"}));
}

TEST_F(StripWindow, AStaleGenerationOnlyStoresThePlacement) {
    cache(frame(560, 1360, {named("1", 300), named("2", 700)}));
    // The call below carries generation 4, so it belongs to an earlier press: the band is still
    // worked out and stored, but nothing is shown and no acknowledgement is awaited.
    state_->press_generation = 5;
    present_strip_rows(app(), 4);
    EXPECT_TRUE(placement());
    EXPECT_FALSE(shell().window("livescout")->visible);
    EXPECT_TRUE(pushes().empty());
    EXPECT_FALSE(pending());

    set_monitors({});
    {
        // Cleared first, since the placement stored above would otherwise hide whether the next
        // call stored one. That call uses the current generation, so only the lack of monitors can
        // stop it.
        std::lock_guard lock(state_->placement_mu);
        state_->placement.reset();
    }
    present_strip_rows(app(), 5);
    EXPECT_FALSE(placement()) << "no monitor at all";
    EXPECT_TRUE(pushes().empty());
}

TEST_F(StripWindow, AFailedMoveHidesTheStripAndPushesNothing) {
    cache(frame(560, 1360, {named("1", 300), named("2", 700)}));
    present_strip_rows(app(), 0);
    // The first present left the strip visible with one push, so both the hiding and the unchanged
    // count below come from the failed move.
    shell().fail_operation("set_physical_position", "livescout");
    present_strip_rows(app(), 0);
    EXPECT_FALSE(shell().window("livescout")->visible);
    EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(StripWindow, UnacknowledgedRowsArePushedAgainAndASilentStripRebuiltOnce) {
    cache(frame(560, 1360, {named("1", 300), named("2", 700)}));
    // Passed by reference and kept across the calls, this flag limits the un-acknowledged message
    // to one line.
    bool logged = false;
    present_strip_rows(app(), 0);
    // Pushes are due 700 ms after the previous one: sequence 1 at 0 ms, 2 at 700, nothing at 800,
    // and 3 at 1400.
    clock_.advance(700ms);
    strip_watchdog(app(), *state_, logged);
    clock_.advance(100ms);
    strip_watchdog(app(), *state_, logged);  // pushed 100 ms ago
    clock_.advance(600ms);
    strip_watchdog(app(), *state_, logged);
    auto seqs = [&] {
        std::vector<std::uint64_t> out;
        for (const auto& p : pushes()) out.push_back(p["seq"]);
        return out;
    };
    EXPECT_EQ(seqs(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_NE(log().find("] Live Scout strip rows un-acknowledged after 700 ms \u2014 re-presenting (webview slow or "
                         "dead).\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("un-acknowledged after 1400"), std::string::npos) << "one line per press";

    // Acknowledgements from another window or of an older push change nothing.
    EXPECT_TRUE(shell().invoke("live_scout_ack", R"({"seq": 3})", "dossier").ok);
    EXPECT_TRUE(shell().invoke("live_scout_ack", R"({"seq": 2})", "livescout").ok);
    // Both commands report success, so only the pending state shows that they were ignored: the
    // first came from the wrong window, the second named 2 while 3 was the latest.
    EXPECT_TRUE(pending());

    // The rebuild limit runs from the first unacknowledged push, not the latest: 700 + 100 + 600 +
    // 1600 = 3000, although sequence 3 is only 1600 ms old.
    clock_.advance(1600ms);  // 3000 ms since the first push
    strip_watchdog(app(), *state_, logged);
    EXPECT_EQ(seqs().size(), 3u) << "the rebuild replaces the push";
    EXPECT_NE(log().find("] Live Scout strip webview unresponsive (3000 ms without a rows ACK) \u2014 rebuilding the "
                         "strip window.\n"),
              std::string::npos);
    // The rebuild is posted, so the window is replaced only when the loop runs. The fixture's own
    // creation is the first of the two counted below.
    run_posted();
    EXPECT_EQ(calls_of("destroy livescout"), 1u);
    EXPECT_EQ(calls_of("create_window livescout"), 2u);
    EXPECT_TRUE(shell().has_window("livescout"));

    // Another 3000 ms of silence would call for a rebuild again, but the one allowed is used up,
    // so the rows go out as sequence 4.
    clock_.advance(3000ms);
    strip_watchdog(app(), *state_, logged);
    run_posted();
    EXPECT_EQ(calls_of("destroy livescout"), 1u) << "once per run of the application";
    EXPECT_EQ(seqs().size(), 4u) << "pushed again instead";

    EXPECT_TRUE(shell().invoke("live_scout_ack", R"({"seq": 4})", "livescout").ok);
    EXPECT_FALSE(pending());
    clock_.advance(5000ms);
    strip_watchdog(app(), *state_, logged);
    EXPECT_EQ(seqs().size(), 4u);
}

TEST_F(StripWindow, HidingSendsNoRowsAndStopsTheClock) {
    cache(frame(560, 1360, {named("1", 300), named("2", 700)}));
    present_strip_rows(app(), 0);
    ASSERT_TRUE(pending());
    live_scout_hide_strip(app());
    EXPECT_FALSE(shell().window("livescout")->visible);
    EXPECT_EQ(shell().events_to("livescout").back().payload,
              R"({"visible":false,"seq":0,"bandW":0.0,"bandH":0.0,"sideLeft":false,"rows":[]})");
    EXPECT_FALSE(pending());

    // The hide message carries sequence 0, and acknowledging it must not start the wait again. The
    // 4000 ms that follow exceed both the 700 ms and the 3000 ms limit, so a clock still running
    // would show up as a push or a rebuild.
    shell().invoke("live_scout_ack", R"({"seq": 0})", "livescout");
    bool logged = false;
    clock_.advance(4000ms);
    strip_watchdog(app(), *state_, logged);
    // One row push and one hide message make the two.
    EXPECT_EQ(pushes().size(), 2u) << "nothing restarts after the hide";
    EXPECT_FALSE(state_->strip_rebuilt);
}

}  // namespace
}  // namespace qivo::scout
