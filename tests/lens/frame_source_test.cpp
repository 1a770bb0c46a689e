// The hidden frame-source windows on the recording shell (created, navigated,
// parked, revealed; the work posted to the user-interface thread is run by
// the test), the relay source's reconcile and its watchdog on a ManualClock,
// and the two commands as the front end calls them.
#include "lens/frame_source.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_relay.hpp"
#include "lens/vcam.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/asset_set.hpp"
#include "program/command_bindings.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct FrameSources : ::testing::Test {
    testing::TempDir tmp;
    testing::ScopedEnv data_home{"XDG_DATA_HOME", (tmp.path() / "data").c_str()};
    platform::HeadlessShell shell;
    ManualClock clock;
    std::unique_ptr<app::App> app = std::make_unique<app::App>(shell, web::AppContext{}, clock);
    std::shared_ptr<web::MemoryAssetSet> assets = std::make_shared<web::MemoryAssetSet>();
    std::shared_ptr<LensHub> hub = new_lens_hub("tok", false, clock);
    std::shared_ptr<app::Dispatcher> dispatcher;

    FrameSources() {
        app->states().put(std::shared_ptr<web::AssetSet>(assets));
        app->states().put(hub);
        app->states().put(std::make_shared<game::GsiShared>("gsi", 42775, false));
        app->states().put(streaming::engine::streaming_state_new(clock));
        dispatcher = std::make_shared<app::Dispatcher>(*app);
        program::bind_all_commands(*dispatcher);
        app::install_dispatcher(*app, dispatcher);
    }
    ~FrameSources() override {
        app->shutdown();
        app::load_feature_flags(json{{"feature_flags", {{std::string(kRelayFlag), true}}}});
    }

    // The effective lens settings, as the streaming engine hands them out.
    void set_lenses(const LensesConfig& lenses) {
        auto doc = streaming::engine::engine_effective_config(*app);
        doc.lenses = lenses;
        auto& state = streaming::engine::streaming_state(*app);
        std::lock_guard lock(state.config_cache.mu);
        state.config_cache.value = std::move(doc);
    }
    static LensesConfig relay(bool enabled, RelayCameraSide side = RelayCameraSide::gaming_pc) {
        LensesConfig c;
        c.remote_relay.enabled = enabled;
        c.remote_relay.camera_side = side;
        return c;
    }
    std::size_t count_calls(std::string_view call) {
        shell.run_posted();
        std::size_t n = 0;
        for (const auto& c : shell.calls()) n += c == call;
        return n;
    }
    platform::HeadlessShell::WindowState window(std::string_view label) { return shell.window(label).value(); }
};

TEST_F(FrameSources, WindowsAreCreatedOffScreenWithoutFocusOrTaskbarEntry) {
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    const auto w = window("lens-vcam");
    EXPECT_EQ(w.config.title, "Qivo Lens Source");
    EXPECT_EQ(w.config.url, "http://localhost:42775/lens/idle");
    EXPECT_EQ(w.size, (platform::Size{1280, 720}));
    EXPECT_EQ(w.position, (platform::Position{-32000, -32000}));
    EXPECT_FALSE(w.config.focus);
    EXPECT_FALSE(w.focused);
    EXPECT_TRUE(w.config.skip_taskbar);
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.ex_style & platform::window_style::kNoActivate, platform::window_style::kNoActivate);
    EXPECT_EQ(w.ex_style & platform::window_style::kToolWindow, platform::window_style::kToolWindow);
    // The page's camera video is never clicked: it plays only when the
    // engine lets pages play without a gesture, as the overlay's do.
    EXPECT_NE(w.config.browser_args.find("--autoplay-policy=no-user-gesture-required"), std::string::npos)
        << w.config.browser_args;
    shell.clear_calls();
    EXPECT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 640, 360, "::"));
    EXPECT_TRUE(shell.calls().empty() || shell.calls() == std::vector<std::string>{}) << "an existing window is kept";

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ensure_frame_source_window(*app, "lens-x", 1280, 720, "not a url"));
    shell.fail_operation("create_window");
    EXPECT_FALSE(ensure_frame_source_window(*app, "lens-y", 1280, 720, lens_idle_url(*app)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Qivo frame-source[lens-x]: idle URL failed to parse \u2014 window not created\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Qivo frame-source[lens-y]: window creation FAILED: "), std::string::npos) << log;
    EXPECT_EQ(log.find("localhost"), std::string::npos) << "no URL in the lines";
}

TEST_F(FrameSources, ReadyCreatesBothWindowsOrSaysWhyNot) {
    ::testing::internal::CaptureStderr();
    shell.fail_operation("create_window");
    vcam_on_ready(*app);
    relay_on_ready(*app);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Qivo vcam: persistent frame-source window not available at Ready\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Qivo relay: persistent frame-source window not available at Ready\n"), std::string::npos)
        << log;

    platform::HeadlessShell fresh_shell;
    app::App fresh(fresh_shell, web::AppContext{}, clock);
    fresh.states().put(hub);
    fresh.states().put(std::make_shared<game::GsiShared>("gsi", 42775, false));
    fresh.states().put(streaming::engine::streaming_state_new(clock));
    vcam_on_ready(fresh);
    relay_on_ready(fresh);
    for (const char* label : {"lens-vcam", "lens-relay"}) {
        auto w = fresh_shell.window(label);
        ASSERT_TRUE(w) << label;
        EXPECT_EQ(w->config.url, "http://localhost:42775/lens/idle") << label;
        EXPECT_FALSE(w->visible) << label;
    }
    shutdown_vcam(fresh);
    destroy_frame_source_window(fresh, "lens-relay");
    EXPECT_TRUE(fresh_shell.window_labels().empty());
}

TEST_F(FrameSources, NavigateParkAndTheirFailures) {
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    const std::string page = lens_page_url(*app) + "&vcam=1";
    navigate_frame_source(*app, "lens-vcam", page);
    EXPECT_FALSE(window("lens-vcam").visible) << "only posted";
    shell.run_posted();
    EXPECT_TRUE(window("lens-vcam").visible);
    EXPECT_EQ(window("lens-vcam").config.url, page);
    EXPECT_EQ(window("lens-vcam").position, (platform::Position{-32000, -32000}));

    park_frame_source(*app, "lens-vcam", "::not parsable::");
    shell.run_posted();
    EXPECT_FALSE(window("lens-vcam").visible) << "hidden even so";
    EXPECT_EQ(window("lens-vcam").config.url, page);

    ::testing::internal::CaptureStderr();
    navigate_frame_source(*app, "x", page);
    navigate_frame_source(*app, "lens-vcam", "::not parsable::");
    shell.fail_operation("navigate", "lens-vcam");
    navigate_frame_source(*app, "lens-vcam", lens_idle_url(*app));
    shell.run_posted();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Qivo frame-source[x]: window missing at navigate \u2014 was Ready reached?\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Qivo frame-source[lens-vcam]: nav URL failed to parse \u2014 skipped\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Qivo frame-source[lens-vcam]: navigate failed: "), std::string::npos) << log;
    EXPECT_EQ(log.find("token=tok"), std::string::npos) << "never the URL with its token";
    EXPECT_TRUE(window("lens-vcam").visible) << "a failed navigation still shows the window";
}

TEST_F(FrameSources, RevealShowsTheCameraWindowAndHidesItOffScreen) {
    auto reveal = [&](bool show) {
        auto a = shell.invoke("vcam_reveal_window", json{{"show", show}}.dump());
        EXPECT_TRUE(a.ok) << a.text();
        EXPECT_EQ(a.json, "null");
        shell.run_posted();
    };
    reveal(true);  // before Ready: no window, nothing changes
    EXPECT_FALSE(shell.has_window("lens-vcam"));

    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-vcam", 1280, 720, lens_idle_url(*app)));
    shell.clear_calls();
    reveal(true);
    EXPECT_EQ(shell.calls(),
              (std::vector<std::string>{"set_title lens-vcam Qivo VirtualCam \u2014 LIVE FEED (diagnostics)",
                                        "set_physical_position lens-vcam", "centre lens-vcam",
                                        "set_always_on_top lens-vcam true", "show lens-vcam", "focus lens-vcam"}));
    auto w = window("lens-vcam");
    EXPECT_TRUE(w.visible && w.always_on_top && w.focused);

    reveal(false);
    w = window("lens-vcam");
    EXPECT_EQ(w.config.title, "Qivo VirtualCam Source");
    EXPECT_FALSE(w.always_on_top);
    EXPECT_EQ(w.position, (platform::Position{-32000, -32000}));
    EXPECT_TRUE(w.visible) << "left shown, off-screen";

    auto bad = shell.invoke("vcam_reveal_window", R"({"show":"yes"})");
    EXPECT_FALSE(bad.ok);
}

TEST_F(FrameSources, RelayReconcileStartsOnceAndParksOnTheStreamingPc) {
    ASSERT_TRUE(start_relay_service(*app));
    auto state = app->states().get<LensRelayState>();
    ASSERT_TRUE(state);
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-relay", 1280, 720, lens_idle_url(*app)));
    ::testing::internal::CaptureStderr();
    reconcile_relay(*app, relay(true));
    reconcile_relay(*app, relay(true));
    EXPECT_TRUE(state->active.load());
    EXPECT_EQ(count_calls("navigate lens-relay http://localhost:42775/lens?token=tok&relay=1"), 1u);
    EXPECT_TRUE(window("lens-relay").visible);

    reconcile_relay(*app, relay(true, RelayCameraSide::streaming_pc));
    EXPECT_FALSE(state->active.load());
    shell.run_posted();
    EXPECT_FALSE(window("lens-relay").visible);
    EXPECT_EQ(window("lens-relay").config.url, "http://localhost:42775/lens/idle");

    app::load_feature_flags(json{{"feature_flags", {{std::string(kRelayFlag), false}}}});
    reconcile_relay(*app, relay(true));
    EXPECT_FALSE(state->active.load()) << "the flag is off";
    app::load_feature_flags(json{{"feature_flags", {{std::string(kRelayFlag), true}}}});

    shell.destroy("lens-relay");
    reconcile_relay(*app, relay(true));
    shell.run_posted();
    EXPECT_TRUE(state->active.load()) << "active even when the window step fails";
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string starting = "Qivo relay: starting \u2014 navigating frame source to the lens relay URL\n";
    EXPECT_EQ(log, starting + "Qivo relay: stopping \u2014 parking frame source at idle\n" + starting +
                       "Qivo frame-source[lens-relay]: window missing at navigate \u2014 was Ready reached?\n");
}

TEST_F(FrameSources, RelayWatchdogReloadsAStarvingSource) {
    assets->add("lens.html", "<page>", "text/html");
    ASSERT_TRUE(start_relay_service(*app));
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-relay", 1280, 720, lens_idle_url(*app)));
    set_lenses(relay(true));
    reconcile_relay(*app, relay(true));
    const std::string call = "navigate lens-relay http://localhost:42775/lens?token=tok&relay=1";
    ASSERT_EQ(count_calls(call), 1u);
    ::testing::internal::CaptureStderr();
    // Passes every 5 s: the first re-navigation on the first pass at least
    // 20 s after the baseline (20 s), then every 30 s; a relay page resets
    // the baseline.
    std::vector<int> at;
    auto pass = [&](int s) {
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << s;
        clock.advance(5s);
        ASSERT_TRUE(clock.wait_for_sleepers(1)) << s;
        if (count_calls(call) > at.size() + 1) at.push_back(s);
    };
    for (int s = 5; s <= 80; s += 5) pass(s);
    EXPECT_EQ(at, (std::vector<int>{20, 50, 80}));

    hub->relay_sources = 1;
    for (int s = 85; s <= 95; s += 5) pass(s);
    hub->relay_sources = 0;
    for (int s = 100; s <= 125; s += 5) pass(s);
    EXPECT_EQ(at, (std::vector<int>{20, 50, 80, 115})) << "20 s after the last fed pass at 95";
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Qivo relay: no relay source feeding for 20s \u2014 re-navigating the frame source\n"),
              std::string::npos)
        << log;
}

TEST_F(FrameSources, RelayWatchdogWithoutTheLensPageNeverReloads) {
    ASSERT_TRUE(start_relay_service(*app));
    ASSERT_TRUE(ensure_frame_source_window(*app, "lens-relay", 1280, 720, lens_idle_url(*app)));
    set_lenses(relay(true));
    reconcile_relay(*app, relay(true));
    for (int s = 5; s <= 60; s += 5) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(5s);
    }
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(count_calls("navigate lens-relay http://localhost:42775/lens?token=tok&relay=1"), 1u);
}

TEST_F(FrameSources, RelayStatusReportsItsKeys) {
    set_lenses(relay(true));
    hub->relay_sources = 1;
    hub->viewers = 3;
    auto a = shell.invoke("relay_status");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.json, R"({"enabled":true,"lanMode":false,"relaying":true,"viewers":3,)"
                      R"("viewUrl":"http://localhost:42775/lens/view?token=tok","devStub":true})");

    app::load_feature_flags(json{{"feature_flags", {{std::string(kRelayFlag), false}}}});
    EXPECT_FALSE(relay_status_snapshot(*app).enabled);

    platform::HeadlessShell other_shell;
    app::App bare(other_shell, web::AppContext{});
    bare.states().put(streaming::engine::streaming_state_new());
    const RelayStatus none = relay_status_snapshot(bare);
    EXPECT_FALSE(none.relaying);
    EXPECT_EQ(none.viewers, 0u);
}

}  // namespace
}  // namespace qivo::lens
