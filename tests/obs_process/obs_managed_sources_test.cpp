// The managed sources and the camera takeover against a real OBS Studio with
// the tests' own module for "browser_source" and "dshow_input" (Debian's OBS
// has neither): the HUD moved between scenes, a takeover of a camera that a
// scene holds twice, the device-keyed placement, their reverts and the
// device release, each checked against OBS's own scene and input lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lens/lens_targets.hpp"
#include "obs_process/obs_studio_fixture.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_lens_placement.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_takeover_apply.hpp"
#include "streaming/obs/obs_takeover_revert.hpp"
#include "support/obs_studio_requests.hpp"
#include "support/build_paths.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;

using testing::ObsItem;
using Item = ObsItem;
constexpr const char* kStudioCam = testing::kObsStudioCam;
constexpr const char* kDeskCam = testing::kObsDeskCam;
const SizedBrowserPage kLensPage{"http://127.0.0.1:9/lens?token=t", 1280, 720, 30};

class ObsManagedSourcesTest : public ObsStudioFixture {
protected:
    // Starts OBS with the module, or skips with the reason when OBS cannot
    // start; a module that OBS did not load fails the test.
    void start_with_sources() {
        if (*QIVO_OBS_TEST_SOURCES == '\0') {
            GTEST_SKIP() << "the tests' OBS module was not built: libobs-dev is missing (scripts/setup.sh --test)";
        }
        start(kObsTestPassword, QIVO_OBS_TEST_SOURCES);
        if (IsSkipped()) return;
        for (const char* kind : {"browser_source", "dshow_input"}) ASSERT_TRUE(obs().has_kind(kind)) << kind;
    }
    testing::ObsStudioRequests obs() { return testing::ObsStudioRequests(obs_->port(), kObsTestPassword, context()); }
    json ask(const char* type, json data) { return obs().ask(type, std::move(data)); }
    std::vector<Item> items(const std::string& scene) { return obs().items(scene); }
    json transform(const std::string& scene, std::int64_t id) { return obs().transform(scene, id); }
    bool input_gone(const std::string& name) { return obs().input_gone(name); }
    json settings(const std::string& input) { return obs().settings(input); }
    void make_scene(const std::string& name) { obs().make_scene(name); }
    std::int64_t make_camera(const std::string& name, const std::string& scene, const char* device) {
        return obs().make_camera(name, scene, device);
    }
    std::string apply_hud(const std::vector<std::string>& scenes) {
        json a = args();
        a["args"]["scenes"] = scenes;
        return call("obs_ws_apply_scenes", a.dump());
    }
    static std::vector<RevertItem> revert_items(const ApplyTakeoverResult& applied) {
        std::vector<RevertItem> out;
        for (const auto& s : applied.scenes)
            out.push_back(RevertItem{s.scene, s.camera_owner, s.camera_item_id, s.lens_item_id, s.camera_name,
                                     applied.camera_prior_deactivate});
        return out;
    }
    static std::vector<GuardRestore> guards(const ApplyTakeoverResult& applied) {
        std::vector<GuardRestore> out;
        for (const auto& g : applied.device_guards) out.push_back(GuardRestore{g.input, g.prior_deactivate});
        return out;
    }
};

// OBS lists the scene made last first, and deletes an input with its last
// scene item: the move adds the HUD to the chosen scene before it takes it
// out of the other, so it is never lost. The lens page moves the same way.
TEST_F(ObsManagedSourcesTest, TheHudAndTheLensPageMoveBetweenScenes) {
    start_with_sources();
    if (IsSkipped() || HasFatalFailure()) return;
    make_scene("Gameplay");
    make_scene("Just Chatting");

    EXPECT_EQ(apply_hud({"Just Chatting"}),
              R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":1,"scenesRemoved":0,"sceneCount":1})");
    const auto hud = items("Just Chatting");
    ASSERT_EQ(hud.size(), 1u);
    EXPECT_EQ(hud[0].source, "Qivo HUD");

    EXPECT_EQ(apply_hud({"Gameplay"}),
              R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":1,"scenesRemoved":1,"sceneCount":1})");
    EXPECT_EQ(items("Just Chatting"), std::vector<Item>{});
    const auto moved = items("Gameplay");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].source, "Qivo HUD");
    EXPECT_TRUE(moved[0].enabled);
    EXPECT_EQ(transform("Gameplay", moved[0].id)["boundsType"], "OBS_BOUNDS_STRETCH");
    EXPECT_EQ(settings("Qivo HUD")["url"], obs_page_url(app_));
    // The report, in OBS's order.
    const std::string report = call("obs_ws_scenes", args().dump());
    ASSERT_TRUE(report.starts_with("ok ")) << report;
    EXPECT_EQ(json::parse(report.substr(3))["scenes"],
              json::parse(R"([{"name":"Just Chatting","hasSource":false},{"name":"Gameplay","hasSource":true},)"
                          R"({"name":"Scene","hasSource":false}])"));

    // The lens page, through its entry point.
    lens::LensWsApplyScenesArgs lens_args;
    lens_args.host = "127.0.0.1";
    lens_args.port = obs_->port();
    lens_args.password = kObsTestPassword;
    lens_args.scenes = {"Just Chatting"};
    ASSERT_TRUE(lens_ws_apply_scenes(context(), lens_args, kLensPage));
    lens_args.scenes = {"Gameplay"};
    auto lens_moved = lens_ws_apply_scenes(context(), lens_args, kLensPage);
    ASSERT_TRUE(lens_moved) << lens_moved.error();
    EXPECT_EQ(json::parse(*lens_moved)["sceneCount"], 1);
    EXPECT_EQ(items("Just Chatting"), std::vector<Item>{});
    ASSERT_EQ(items("Gameplay").size(), 2u);
    EXPECT_EQ(items("Gameplay")[1].source, "Qivo Lens Cam");

    // Out of every scene: OBS deletes the input with its last item.
    EXPECT_EQ(apply_hud({}),
              R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":0,"scenesRemoved":1,"sceneCount":0})");
    EXPECT_TRUE(input_gone("Qivo HUD"));
}

// A scene holds the camera twice, one item hidden by the user: the takeover
// hides the shown one, frees the device from another input on it, and the
// revert shows that item again (not the first of the name), puts the
// settings back and deletes the lens input.
TEST_F(ObsManagedSourcesTest, ATakeoverOfADuplicatedCameraIsUndone) {
    start_with_sources();
    if (IsSkipped() || HasFatalFailure()) return;
    make_scene("Gameplay");
    const std::int64_t hidden = make_camera("Cam", "Gameplay", kStudioCam);
    ask("SetSceneItemEnabled", {{"sceneName", "Gameplay"}, {"sceneItemId", hidden}, {"sceneItemEnabled", false}});
    const std::int64_t shown =
        ask("CreateSceneItem", {{"sceneName", "Gameplay"}, {"sourceName", "Cam"}})["sceneItemId"];
    ask("SetSceneItemTransform", {{"sceneName", "Gameplay"},
                                  {"sceneItemId", shown},
                                  {"sceneItemTransform", {{"positionX", 100.0}, {"positionY", 50.0}}}});
    // Another input on the same device, live in the program scene.
    make_camera("Cam 2", "Scene", kStudioCam);

    const LensSource lens{kLensPage, SourceMarker{"qivo lens", {}}, "Qivo Lens Cam"};
    auto applied = apply_camera_takeover(context(), obs_login(), false, lens, {"Gameplay"}, "Cam");
    ASSERT_TRUE(applied) << obs_ws_error_message(applied.error());
    ASSERT_EQ(applied->scenes.size(), 1u);
    EXPECT_EQ(applied->scenes[0].camera_item_id, shown);
    EXPECT_EQ(applied->device_guards, (std::vector<GuardedInput>{{"Cam 2", false}}));
    EXPECT_EQ(applied->device_holders, (std::vector<DeviceHolder>{{"Cam 2", "Scene", true}}));
    EXPECT_EQ(applied->device_released, std::vector<std::string>{"Cam"});
    const std::int64_t lens_id = applied->scenes[0].lens_item_id;
    EXPECT_EQ(items("Gameplay"),
              (std::vector<Item>{{hidden, "Cam", false}, {shown, "Cam", false}, {lens_id, "Qivo Lens Cam", true}}));
    const json box = transform("Gameplay", lens_id);
    EXPECT_EQ(box["positionX"], 100.0);
    EXPECT_EQ(box["positionY"], 50.0);
    EXPECT_EQ(box["boundsWidth"], 1280.0);
    EXPECT_EQ(box["boundsHeight"], 720.0);
    // The release's temporary item is gone again; the other input is guarded.
    EXPECT_EQ(items("Scene").size(), 1u);
    EXPECT_EQ(settings("Cam 2")["deactivate_when_not_showing"], true);
    EXPECT_EQ(settings("Cam")["deactivate_when_not_showing"], true);

    auto reverted = revert_camera_takeover(context(), obs_login(), false, revert_items(*applied), "Cam",
                                           applied->camera_prior_deactivate, guards(*applied), lens.marker);
    ASSERT_TRUE(reverted) << obs_ws_error_message(reverted.error());
    EXPECT_EQ(*reverted, (RevertTakeoverResult{1, true, {}}));
    EXPECT_EQ(items("Gameplay"), (std::vector<Item>{{hidden, "Cam", false}, {shown, "Cam", true}}));
    EXPECT_TRUE(input_gone("Qivo Lens Cam"));
    EXPECT_EQ(settings("Cam")["deactivate_when_not_showing"], false);
    EXPECT_EQ(settings("Cam 2")["deactivate_when_not_showing"], false);
}

// The device list read from the capture source's property, and the lens
// (the virtual camera, itself a capture source) placed by device: over the
// camera where a scene shows that device, at the fixed corner spot where it
// does not; then undone.
TEST_F(ObsManagedSourcesTest, APlacementByDeviceIsUndone) {
    start_with_sources();
    if (IsSkipped() || HasFatalFailure()) return;
    make_scene("Gameplay");
    make_scene("Just Chatting");
    const std::int64_t cam = make_camera("Face", "Gameplay", kDeskCam);

    auto devices = list_video_devices(context(), obs_login(), false);
    ASSERT_TRUE(devices) << obs_ws_error_message(devices.error());
    EXPECT_EQ(*devices, (std::vector<VideoDevice>{{kStudioCam, "Studio Cam"}, {kDeskCam, "Desk Cam"}}));

    const LensSource lens{CaptureDevice{"Qivo VirtualCam:"}, SourceMarker{"qivo virtualcam", {}}, "Qivo VirtualCam"};
    auto placed = apply_lens_placement(context(), obs_login(), false, lens, {"Gameplay", "Just Chatting"}, kDeskCam,
                                       "Desk Cam");
    ASSERT_TRUE(placed) << obs_ws_error_message(placed.error());
    ASSERT_EQ(placed->scenes.size(), 2u);
    EXPECT_EQ(placed->failed_scenes, std::vector<std::string>{});
    const auto gameplay = items("Gameplay");
    ASSERT_EQ(gameplay.size(), 2u);
    EXPECT_EQ(gameplay[0], (Item{cam, "Face", false}));
    EXPECT_EQ(gameplay[1].source, "Qivo VirtualCam");
    const auto chatting = items("Just Chatting");
    ASSERT_EQ(chatting.size(), 1u);
    EXPECT_EQ(chatting[0].source, "Qivo VirtualCam");
    const DefaultLensSpot spot = default_lens_spot(ObsCanvas{1920, 1080});
    const json corner = transform("Just Chatting", chatting[0].id);
    // OBS keeps positions as 32-bit floats.
    EXPECT_NEAR(corner["positionX"].get<double>(), spot.x, 0.01);
    EXPECT_NEAR(corner["positionY"].get<double>(), spot.y, 0.01);
    EXPECT_EQ(settings("Qivo VirtualCam")["video_device_id"], "Qivo VirtualCam:");

    auto reverted = revert_camera_takeover(context(), obs_login(), false, revert_items(*placed), "",
                                           std::nullopt, guards(*placed), lens.marker);
    ASSERT_TRUE(reverted) << obs_ws_error_message(reverted.error());
    EXPECT_EQ(*reverted, (RevertTakeoverResult{2, true, {}}));
    EXPECT_EQ(items("Gameplay"), (std::vector<Item>{{cam, "Face", true}}));
    EXPECT_EQ(items("Just Chatting"), std::vector<Item>{});
    EXPECT_TRUE(input_gone("Qivo VirtualCam"));
}

}  // namespace
}  // namespace qivo::streaming::obs
