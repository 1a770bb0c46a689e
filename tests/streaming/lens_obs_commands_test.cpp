// The lens hub's OBS commands as the front end calls them, against a
// FakeObs: the argument records, the sources each target makes from the lens
// settings, the virtual camera's readiness, refresh and rebind, the layout
// re-assert after a configuration install, and the latency test with its
// probe messages.
#include "lens/lens_obs_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_targets.hpp"
#include "lens/vcam_engine.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/eventually.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using streaming::obs::ObsTakeoverFixture;
using testing::FakeObs;
using testing::FakeObsScript;

// This port and the token given to hub_ both appear in the two URLs below, so they have to be
// changed together.
constexpr std::uint16_t kGsiPort = 3000;
const std::string kPageUrl = "http://localhost:3000/lens?token=tok";
const std::string kViewUrl = "http://localhost:3000/lens/view?token=tok";

// Tests call the commands through the dispatcher against a FakeObs and change the lens settings by
// installing a whole configuration. The camera engine is built here but not put into the app's
// states, so that a test can also show the commands without one.
class LensObsCommandsTest : public ObsTakeoverFixture {
protected:
    LensObsCommandsTest() {
        app_.states().put(streaming::engine::streaming_state_new(clock_));
        program::wire_lens(app_);
        app_.states().put(hub_);
        app_.states().put(std::make_shared<game::GsiShared>("gsi", kGsiPort, false));
    }

    // Installs lens settings as a configuration change does.
    void install(const std::function<void(LensesConfig&)>& edit) {
        // Each install starts again from the seeded defaults, so edits made by an earlier install
        // do not carry over.
        auto doc = streaming::config::seed_streaming_defaults(streaming::config::default_streaming_config());
        edit(doc.lenses);
        streaming::engine::engine_set_config(app_, std::move(doc));
    }
    void set_browser_source(VcamQuality quality, std::uint32_t fps) {
        install([&](LensesConfig& l) { l.browser_source = {quality, fps}; });
    }
    // A camera engine whose status reads `state`.
    void camera_in(VcamState state) {
        // The status is written directly under its mutex; no camera is started, and the commands
        // see just the state set here.
        std::lock_guard lock(camera_->status_mu);
        camera_->status.state = state;
    }

    // A command as the front end calls it ("ok <json>" or the failure text),
    // the clock moved in small steps whenever the command sleeps.
    std::string drive(const std::string& name, const std::string& args) {
        // The command sleeps on the manual clock, so it runs on a second thread while this one
        // moves the time. A direct call() would block for good at the first sleep.
        auto running = std::async(std::launch::async, [&] { return call(name, args); });
        // The clock advances only while something sleeps on it. Steps of 50 ms fit evenly into the
        // latency test's waits of 700 and 150 ms, so its screenshots fall on exact times.
        while (running.wait_for(0ms) != std::future_status::ready)
            if (clock_.wait_for_sleepers(1, 20ms)) clock_.advance(50ms);
        return running.get();
    }
    static std::string args_for(const FakeObs& obs, const json& extra = json::object()) {
        json args = {{"host", "127.0.0.1"}, {"port", obs.port()}};
        // Extra fields are merged over the connection and would replace a host or port of the same
        // name; the record then goes under the key "args".
        args.update(extra);
        return json{{"args", args}}.dump();
    }
    static std::vector<json> created(const FakeObs& obs) { return data_of(obs, "ci"); }

    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", true, clock_);
    std::shared_ptr<VcamEngine> camera_ = std::make_shared<VcamEngine>(clock_);
};

TEST_F(LensObsCommandsTest, EveryCommandOfTheTargetTableIsBound) {
    // The loop runs over the table itself, so a row added there without a bound command fails
    // here.
    for (const auto& row : lens::lens_target_rows()) EXPECT_TRUE(dispatcher_->is_bound(row.command)) << row.command;
}

TEST_F(LensObsCommandsTest, AnUnreadableArgumentRecordIsRefusedBeforeObsIsContacted) {
    FakeObs obs;
    // The fake's own port is used in the row without scenes, so a command that skipped the check
    // could really connect and the count below would show it.
    const std::string port = std::to_string(obs.port());
    struct Case {
        std::string command, args, reason;
    };
    // A port must fit into 16 bits, so 70000 is over the maximum of 65535. In the array form the
    // fields go by position: the second element is the port, and a wrong value there is reported
    // under the same field name as in the object form.
    for (const Case& c : {
             Case{"lens_ws_scenes", R"({"args":{"host":"127.0.0.1"}})", "missing field `port`"},
             Case{"lens_ws_scenes", R"({"args":{"host":"127.0.0.1","port":70000}})",
                  "`args.port`: invalid value: integer `70000`, expected u16"},
             Case{"lens_ws_scenes", R"({"args":["127.0.0.1",70000]})",
                  "`args.port`: invalid value: integer `70000`, expected u16"},
             Case{"lens_ws_scenes", R"({"args":["127.0.0.1"]})",
                  "invalid length 1, expected struct LensWsScenesArgs with 3 elements"},
             Case{"lens_ws_apply_scenes", R"({"args":{"host":"127.0.0.1","port":)" + port + "}}",
                  "missing field `scenes`"},
             Case{"lens_vcam_ws_rebind", R"({"args":{"host":"127.0.0.1"}})", "missing field `port`"},
             Case{"lens_latency_test", R"({"args":{"host":"127.0.0.1","port":70000}})",
                  "`args.port`: invalid value: integer `70000`, expected u16"},
         }) {
        SCOPED_TRACE(c.command + " " + c.args);
        EXPECT_EQ(call(c.command, c.args), "invalid args `args` for command `" + c.command + "`: " + c.reason);
    }
    EXPECT_EQ(obs.connections(), 0u);
    // The array form of a good record is read like the object form.
    const std::string report = call("lens_ws_scenes", R"({"args":["127.0.0.1",)" + port + "]}");
    // Two elements are enough although the record has three: the last may be left out, while the
    // host alone was refused above.
    EXPECT_TRUE(report.starts_with(R"(ok {"wsVersion":)")) << report;
}

TEST_F(LensObsCommandsTest, EachTargetMakesItsSourceFromTheLensSettings) {
    // The 24 is the frame rate that the loop below installs; width and height follow from the
    // quality.
    const auto page = [](std::uint32_t width, std::uint32_t height) {
        return json{{"fps", 24},          {"fps_custom", true}, {"height", height}, {"restart_when_active", false},
                    {"shutdown", false}, {"url", kPageUrl},    {"width", width}};
    };
    // The view source is expected to be the same for both qualities: its size is fixed, it has no
    // frame rate of its own, and it restarts when it becomes active.
    const json view = {{"height", 1080}, {"restart_when_active", true}, {"shutdown", false}, {"url", kViewUrl},
                       {"width", 1920}};
    const json vcam = {{"buffering", 2}, {"res_type", 0}, {"video_device_id", "Qivo VirtualCam:"}};
    // What each creating command's arguments add to the connection.
    const std::vector<std::pair<std::string, json>> operations = {
        {"apply_scenes", {{"scenes", {"Scene"}}}},
        {"apply_takeover", {{"scenes", {"Scene"}}, {"cameraInput", "Cam"}}},
        {"apply_placement", {{"scenes", {"Scene"}}, {"deviceId", "Desk Cam:"}}},
    };
    app_.states().put(camera_);
    for (VcamQuality quality : {VcamQuality::standard, VcamQuality::original}) {
        set_browser_source(quality, 24);
        // The virtual camera's creating commands are refused unless the engine is running, so the
        // state is set even though the other targets do not need it.
        camera_in(VcamState::Running);
        // Standard quality makes a page of 1280x720 and original one of 1920x1080. The direct and
        // the bridge target expect the same name, kind and page.
        const json lens_page = quality == VcamQuality::standard ? page(1280, 720) : page(1920, 1080);
        const std::vector<std::tuple<std::string, std::string, std::string, json>> targets = {
            {"lens_ws_", "Qivo Lens Cam", "browser_source", lens_page},
            {"lens_bridge_ws_", "Qivo Lens Cam", "browser_source", lens_page},
            {"lens_view_ws_", "Qivo Remote Cam", "browser_source", view},
            {"lens_vcam_ws_", "Qivo VirtualCam", "dshow_input", vcam},
        };
        for (const auto& [prefix, name, kind, settings] : targets)
            for (const auto& [operation, extra] : operations) {
                // Four prefixes and three operations, less the one that does not exist, give 11
                // commands per quality and 22 runs in all.
                const std::string command = prefix + operation;
                if (command == "lens_view_ws_apply_placement") continue;  // there is none
                SCOPED_TRACE(command);
                // A fresh fake for each command keeps the sources and requests of one run out of
                // the next, so exactly one creation can be expected.
                FakeObs obs;
                // This one camera serves both operations that need one: the takeover finds it by
                // its input name "Cam", the placement by its device id "Desk Cam:".
                obs.set_item("Scene", obs.add_input("Cam", "dshow_input", "Scene", R"({"video_device_id":"Desk Cam:"})"),
                             true, R"({"sourceWidth":640,"sourceHeight":360})");
                ::testing::internal::CaptureStderr();
                const std::string answer = drive(command, args_for(obs, extra));
                (void)::testing::internal::GetCapturedStderr();
                if (operation == "apply_scenes") {
                    EXPECT_EQ(answer, R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":1,)"
                                      R"("scenesRemoved":0,"sceneCount":1})");
                } else {
                    // These reports also describe the camera, so only their start is compared; the
                    // source they create is checked in full below.
                    EXPECT_TRUE(answer.starts_with(R"(ok {"cameraName":)")) << answer;
                }
                const auto made = created(obs);
                ASSERT_EQ(made.size(), 1u);
                EXPECT_EQ(made[0]["inputName"], name);
                EXPECT_EQ(made[0]["inputKind"], kind);
                EXPECT_EQ(made[0]["inputSettings"], settings);
            }
    }
}

TEST_F(LensObsCommandsTest, ListsAnswerJsonArraysAndThePlacementRefusalIsTheOperations) {
    FakeObs obs;
    obs.add_input("Webcam", "dshow_input", "Scene", R"({"video_device_id":"Desk Cam:\\\\?\\usb"})");
    obs.set_device_items("[]");
    EXPECT_EQ(drive("lens_ws_video_devices", args_for(obs)), "ok []");
    EXPECT_EQ(drive("lens_ws_takeover_plan", args_for(obs, {{"scenes", json::array()}})), "ok []");
    // The refusal reads as if it came from OBS, but the request count does not change: an empty
    // scene list is turned down before OBS is asked.
    const std::size_t asked = obs.requests().size();
    EXPECT_EQ(drive("lens_ws_apply_placement", args_for(obs, {{"scenes", json::array()}, {"deviceId", "Desk Cam:"}})),
              "OBS rejected the request (pick a camera and at least one scene first).");
    EXPECT_EQ(obs.requests().size(), asked);
}

TEST_F(LensObsCommandsTest, CommandsThatPointObsAtTheCameraWaitUntilItRuns) {
    const std::string not_ready(kVcamNotReadyText);
    FakeObs obs;
    // The source exists from the start, so the refusals below come from the camera's state and not
    // from a missing source, and the last rebind has something to reopen.
    obs.add_input("Qivo VirtualCam", "dshow_input", "Scene", R"({"video_device_id":"Qivo VirtualCam:"})");
    const std::vector<std::pair<std::string, json>> guarded = {
        {"lens_vcam_ws_apply_scenes", {{"scenes", {"Scene"}}}},
        {"lens_vcam_ws_apply_takeover", {{"scenes", {"Scene"}}, {"cameraInput", "Cam"}}},
        {"lens_vcam_ws_apply_placement", {{"scenes", {"Scene"}}, {"deviceId", "Desk Cam:"}}},
        {"lens_vcam_ws_rebind", json::object()},
    };
    // No camera engine at all, then an engine in every state but running.
    for (const auto& [command, extra] : guarded) EXPECT_EQ(drive(command, args_for(obs, extra)), not_ready) << command;
    app_.states().put(camera_);
    for (VcamState state : {VcamState::Uninstalled, VcamState::NeedsInstall, VcamState::Registered, VcamState::Error}) {
        // The same engine object goes through the states, which shows that the commands read its
        // status when they are called.
        camera_in(state);
        for (const auto& [command, extra] : guarded) EXPECT_EQ(drive(command, args_for(obs, extra)), not_ready) << command;
    }
    EXPECT_TRUE(obs.requests().empty());
    // Counting connections as well as requests shows that the state is checked before the socket
    // is opened.
    EXPECT_EQ(obs.connections(), 0u);

    // Reading and undoing need no live camera.
    const std::string scenes = drive("lens_vcam_ws_scenes", args_for(obs));
    EXPECT_TRUE(scenes.starts_with(R"(ok {"wsVersion":)")) << scenes;
    EXPECT_EQ(drive("lens_vcam_ws_takeover_plan", args_for(obs, {{"scenes", json::array()}})), "ok []");
    EXPECT_EQ(drive("lens_vcam_ws_revert_takeover", args_for(obs, {{"takeovers", json::array()}})),
              R"(ok {"camerasRestored":0,"inputRemoved":false,"failedCameras":[]})");

    camera_in(VcamState::Running);
    // Nothing has changed but the engine's state, and the command that was refused now goes
    // through.
    EXPECT_EQ(drive("lens_vcam_ws_rebind", args_for(obs)), "ok true");
}

TEST_F(LensObsCommandsTest, RefreshRepointsOnlyAnExistingLensSourceAndRebindReopensTheCamera) {
    FakeObs obs;
    // A refresh without a lens source answers false and must not create one, since it only updates
    // what the user already has.
    EXPECT_EQ(drive("lens_browser_ws_refresh", args_for(obs)), "ok false");
    EXPECT_TRUE(created(obs).empty());
    EXPECT_EQ(json::parse(obs.state())["inputs"], json::object());

    obs.add_input("Qivo Lens Cam", "browser_source", "Scene", R"({"url":"http://old","width":1920,"height":1080})");
    // Two installs with different values show that the refresh uses the latest one: 1280x720 at 60
    // frames, not 1920x1080 at 30.
    set_browser_source(VcamQuality::original, 30);
    set_browser_source(VcamQuality::standard, 60);
    EXPECT_EQ(drive("lens_browser_ws_refresh", args_for(obs)), "ok true");
    const json settings = json::parse(obs.input_settings("Qivo Lens Cam"));
    EXPECT_EQ(settings["width"], 1280);
    EXPECT_EQ(settings["height"], 720);
    EXPECT_EQ(settings["fps"], 60);
    EXPECT_EQ(settings["url"], kPageUrl);

    app_.states().put(camera_);
    camera_in(VcamState::Running);
    // The camera runs but OBS has no source for it, so the answer is false and not the text about
    // the camera.
    EXPECT_EQ(drive("lens_vcam_ws_rebind", args_for(obs)), "ok false");
    obs.add_input("Qivo VirtualCam", "dshow_input", "Scene", R"({"video_device_id":"Qivo VirtualCam:"})");
    EXPECT_EQ(drive("lens_vcam_ws_rebind", args_for(obs)), "ok true");
    // The rebind sends one request to switch off and one to switch on. The second carries the
    // device id again, so the source ends on the same camera.
    const auto off = data_of(obs, "vcxoff");
    const auto on = data_of(obs, "vcxon");
    ASSERT_EQ(off.size(), 1u);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0]["inputSettings"]["video_device_id"], "Qivo VirtualCam:");
}

// --- the layout re-assert ------------------------------------------------------

class LayoutReassertTest : public LensObsCommandsTest {
protected:
    // The items are made here and their ids kept, because the takeover records name a camera and a
    // lens by item id.
    void SetUp() override {
        LensObsCommandsTest::SetUp();
        obs_.add_scene("Game");
        camera_item_ = obs_.add_input("Webcam", "dshow_input", "Game");
        lens_item_ = obs_.add_input("Qivo Lens Cam", "browser_source", "Game", R"({"url":"http://old"})");
        // The lens starts hidden and its source has an old URL, so a re-assert shows in the
        // visibility as well as in the settings.
        obs_.set_item("Game", lens_item_, false);
    }
    // The re-assert runs without a caller that could pass a connection, so it depends on the host
    // and port stored here.
    void store_obs(std::uint16_t port) { ASSERT_TRUE(streaming::obs::obs_set_ws_settings(app_, "127.0.0.1", port, "")); }
    // A record without a method counts as local, as does "vcam"; "bridge" does not.
    LensTakeoverRecord takeover(std::optional<std::string> method = std::nullopt) const {
        return LensTakeoverRecord{.scene = "Game", .camera_item_id = camera_item_, .lens_item_id = lens_item_, .method = method};
    }
    // Installing the configuration is what starts the re-assert, so tests store the OBS connection
    // before they call this.
    void install_takeovers(std::vector<LensTakeoverRecord> takeovers, std::optional<std::string> setup = std::nullopt) {
        install([&](LensesConfig& l) {
            l.takeovers = takeovers;
            l.setup_method = setup;
            l.browser_source = {VcamQuality::standard, 60};
        });
    }
    bool item_enabled(std::int64_t id) {
        for (const json& item : items_of(obs_, "Game"))
            if (item["id"] == id) return item["enabled"];
        // An item that is not in the scene reads as disabled.
        return false;
    }

    FakeObs obs_;
    std::int64_t camera_item_ = 0, lens_item_ = 0;
};

TEST_F(LayoutReassertTest, StoredLocalTakeoversAreReassertedOnceInTheBackground) {
    store_obs(obs_.port());
    ::testing::internal::CaptureStderr();
    // The second record is the bridge's, which is not this PC's OBS.
    install_takeovers({takeover(), takeover("bridge"), takeover("vcam")});
    // The work runs in the background, so the test first waits for the flag and then for the
    // connection to end before it reads the log and the items.
    ASSERT_TRUE(testing::eventually([&] { return lens_layout_reasserted(app_); }));
    ASSERT_TRUE(obs_.wait_for_ended(1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Three records are installed and two are counted, because the bridge's is left out.
    EXPECT_NE(err.find("Qivo lenses: re-asserted the lens-cam layout for 2 local takeover(s) after update\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(item_enabled(lens_item_));
    EXPECT_FALSE(item_enabled(camera_item_));
    const json settings = json::parse(obs_.input_settings("Qivo Lens Cam"));
    EXPECT_EQ(settings["url"], kPageUrl);
    EXPECT_EQ(settings["width"], 1280);

    // Once done, nothing more this run.
    install_takeovers({takeover()});
    // The direct call and the install before it both find the flag set, so the first connection
    // stays the only one.
    spawn_lens_layout_reassert(app_);
    EXPECT_EQ(obs_.connections(), 1u);
}

TEST_F(LayoutReassertTest, NothingToReassertSetsTheFlagAtOnce) {
    store_obs(obs_.port());
    install_takeovers({});
    // No waiting is needed here: with an empty list the flag is set within the install itself,
    // without a background run.
    EXPECT_TRUE(lens_layout_reasserted(app_));
    // Takeovers stored later in this run wait for the next start.
    install_takeovers({takeover()});
    // The stored port belongs to a running fake, so it is the flag alone that keeps this install
    // from connecting.
    EXPECT_EQ(obs_.connections(), 0u);
}

TEST_F(LayoutReassertTest, SettingsThatGiveNothingLocalToReassertStartNothingAndKeepChecking) {
    store_obs(obs_.port());
    // Each copy lacks one of the three things a record needs: an id of 0 or an empty scene name
    // makes it unusable.
    LensTakeoverRecord no_camera = takeover(), no_lens = takeover(), no_scene = takeover();
    no_camera.camera_item_id = 0;
    no_lens.lens_item_id = 0;
    no_scene.scene.clear();
    struct Case {
        const char* what;
        std::vector<LensTakeoverRecord> takeovers;
        std::optional<std::string> setup;
    };
    // Methods are matched exactly: "Browser" and "VCAM" are not local methods, although "vcam" is.
    for (const Case& c : {
             Case{"a remote set-up", {takeover()}, "remote"},
             Case{"only other methods", {takeover("bridge"), takeover("view"), takeover("Browser"), takeover("VCAM")}, {}},
             Case{"zero ids or no scene", {no_camera, no_lens, no_scene}, {}},
         }) {
        SCOPED_TRACE(c.what);
        install_takeovers(c.takeovers, c.setup);
        // Unlike an empty list, these settings leave the flag clear, so a later install in the
        // same run can still start the re-assert.
        EXPECT_FALSE(lens_layout_reasserted(app_));
    }
    // "Remote" in another case is not the remote set-up.
    install_takeovers({takeover()}, "Remote");
    ASSERT_TRUE(testing::eventually([&] { return lens_layout_reasserted(app_); }));
    ASSERT_TRUE(obs_.wait_for_ended(1));
    // The cases above share this fake, so a single connection also proves that none of them
    // reached OBS.
    EXPECT_EQ(obs_.connections(), 1u) << "only the last install started a re-assert";
}

TEST_F(LayoutReassertTest, WithoutStoredObsSettingsOrWithObsUnreachableTheNextInstallTriesAgain) {
    install_takeovers({takeover()});
    // Without a stored connection there is nothing to try, and the flag must stay clear or the
    // installs below would do nothing.
    EXPECT_FALSE(lens_layout_reasserted(app_));

    std::uint16_t closed_port = 0;
    {
        // The fake is destroyed at the end of this block, which leaves a port number that was
        // valid a moment ago and that it no longer listens on.
        FakeObs gone;
        closed_port = gone.port();
    }
    store_obs(closed_port);
    ::testing::internal::CaptureStderr();
    install_takeovers({takeover()});
    // The failed attempt says nothing and leaves the flag clear; the next
    // install, with OBS reachable, re-asserts.
    store_obs(obs_.port());
    install_takeovers({takeover()});
    ASSERT_TRUE(testing::eventually([&] { return lens_layout_reasserted(app_); }));
    ASSERT_TRUE(obs_.wait_for_ended(1));
    // Shutting down before the log is read lets background work finish writing. The exact
    // comparison then shows that the failed attempt printed nothing.
    app_.shutdown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Qivo lenses: re-asserted the lens-cam layout for 1 local takeover(s) after update\n");
    EXPECT_EQ(obs_.connections(), 1u);
}

// --- the latency test ------------------------------------------------------------

class LatencyTestCommand : public LensObsCommandsTest {
protected:
    // The probe messages the pages got, in order.
    std::vector<json> probes() {
        std::vector<json> out;
        // Nothing is filtered by type, so a test that expects two messages also proves that no
        // others were sent.
        for (auto got = page_.try_receive(); got.is_message(); got = page_.try_receive())
            out.push_back(json::parse(got.message->text));
        return out;
    }
    std::uint64_t wall_ms() const {
        // This is the manual clock's wall time in milliseconds since the epoch, the same number
        // the probe messages carry as "now".
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall_now().time_since_epoch()).count());
    }

    LensHub::PageChannel::Receiver page_ = hub_->page_channel.subscribe();
};

TEST_F(LatencyTestCommand, RefusesWhileOnlyPreviewsAreConnected) {
    FakeObs obs;
    // Previews are counted apart from lens pages; with no client connected, two of them are not
    // enough for a measurement.
    hub_->previews.store(2);
    EXPECT_EQ(call("lens_latency_test", args_for(obs)), std::string(kNoLensPageText));
    EXPECT_TRUE(probes().empty());
    EXPECT_EQ(obs.connections(), 0u);
}

TEST_F(LatencyTestCommand, UnreachableObsAnswersItsTextAfterTheProbeWasSwitchedOnAndOff) {
    hub_->clients.store(1);
    std::uint16_t closed_port = 0;
    {
        FakeObs gone;
        closed_port = gone.port();
    }
    // Taken before drive() moves the clock, because the first probe has to carry exactly this
    // time.
    const std::uint64_t started = wall_ms();
    const std::string answer =
        drive("lens_latency_test", json{{"args", {{"host", "127.0.0.1"}, {"port", closed_port}}}}.dump());
    EXPECT_EQ(answer, streaming::obs::obs_ws_error_message({streaming::obs::ObsWsErrorKind::Unreachable, {}}));
    const auto sent = probes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dump(), R"({"payload":{"now":)" + std::to_string(started) + R"(,"on":true},"type":"latencyProbe"})");
    EXPECT_EQ(sent[1]["type"], "latencyProbe");
    EXPECT_EQ(sent[1]["payload"]["on"], false);
    // The probe is switched off even though OBS was not reached, and no sooner than 700 ms after
    // it was switched on. The bound is a minimum because drive() moves the clock in steps.
    EXPECT_GE(sent[1]["payload"]["now"].get<std::uint64_t>(), started + 700);
}

TEST_F(LatencyTestCommand, MeasuresEachPathFromTheScreenshotsAndTheReportsOfThisRun) {
    hub_->clients.store(1);
    FakeObs obs;
    obs.add_input("Qivo Lens Cam", "browser_source", "Scene");
    obs.add_input("Qivo Remote Cam", "browser_source", "Scene");
    // A camera report from before the test is not this run's.
    record_lens_latency(*hub_, 0, 12.0);
    record_lens_latency(*hub_, 1, 99.0);
    // The move makes both reports older than the start of the test. That is why the expected
    // answer has null for the virtual camera instead of 12, and 41.5 for the browser source
    // instead of 99.
    clock_.advance(1s);
    // The screenshots are taken 700 ms after the start, then every 150 ms;
    // the browser source's four readable frames are 40, 10, 30 and 20 ms
    // old, the remote view's only one 85 ms.
    const std::uint64_t t0 = wall_ms() + 700;
    // A screenshot carries the low 20 bits of the time in milliseconds, which wrap after 1048576
    // ms, about 17 minutes. The times are masked the same way here.
    const std::uint32_t mask = (1u << 20) - 1;
    const std::vector<std::uint64_t> ages = {40, 10, 30, 20};
    // Frame n is taken at t0 + 150 * n and shows a time that lies its age before that. For n = 1
    // the page shows t0 + 150 - 10 = t0 + 140, so the measured delay is 10 ms.
    for (std::size_t pass = 0; pass < ages.size(); ++pass) {
        const std::string id = "shot1_" + std::to_string(pass);
        obs.script(id, FakeObsScript{.answer = latency_screenshot(static_cast<std::uint32_t>((t0 + 150 * pass - ages[pass]) & mask), id)});
    }
    // This run's report of the browser-source page arrives during the test
    // (the third frame's script again, with the report first).
    obs.script("shot1_2", FakeObsScript{.hook = [&] { record_lens_latency(*hub_, 1, 41.5); },
                                        .answer = latency_screenshot(static_cast<std::uint32_t>((t0 + 300 - 30) & mask), "shot1_2")});
    // One readable frame is not enough for a delay: the remote view is reported as found with one
    // sample, but its pipe time stays null.
    obs.script("shot2_0", FakeObsScript{.answer = latency_screenshot(static_cast<std::uint32_t>((t0 - 85) & mask), "shot2_0")});

    const std::string answer = drive("lens_latency_test", args_for(obs));
    // The browser's 25 is the median of 10, 20, 30 and 40, halfway between the middle two. The
    // virtual camera is not found because no source for it was added.
    EXPECT_EQ(answer, R"(ok {"vcamFound":false,"vcamPipeMs":null,"vcamSamples":0,"vcamCamMs":null,)"
                      R"("browserFound":true,"browserPipeMs":25,"browserSamples":4,"browserCamMs":41.5,)"
                      R"("remoteFound":true,"remotePipeMs":null,"remoteSamples":1,"remoteCamMs":null})");
    const auto sent = probes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["payload"]["on"], true);
    EXPECT_EQ(sent[1]["payload"]["on"], false);
}

TEST_F(LatencyTestCommand, ACameraReportThatIsNotAFiniteNumberIsWrittenAsNull) {
    // The clock does not move after this, so the report is stamped with the start time itself and
    // still counts as part of the run.
    const Clock::Instant start = clock_.now();
    record_lens_latency(*hub_, 2, std::numeric_limits<double>::infinity());
    const lens::LatencyTrack none{};
    const LensLatencyResult result = lens_latency_result({none, none, none}, *hub_, start);
    // The stored report keeps the infinity; it is dropped when the result is built, because JSON
    // has no way to write it as a number.
    EXPECT_EQ(latency_report_since(*hub_, 2, start), std::numeric_limits<double>::infinity());
    EXPECT_EQ(result.remoteCamMs, std::nullopt);
}

}  // namespace
}  // namespace qivo::lens
