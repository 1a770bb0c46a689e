// The device-keyed lens placement against a FakeObs: which camera item of
// the device is taken, the default spot of a scene without it, the lens
// input's reuse, the still-visible scan, the device release's guards and the
// errors.
#include "streaming/obs/obs_lens_placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_devices.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;

constexpr const char* kDeviceId = "Desk Cam:\\\\?\\usb#vid_1";
constexpr const char* kDevice = R"({"video_device_id":"Desk Cam:\\\\?\\usb#vid_1"})";
// The same id but for letter case.
constexpr const char* kDeviceUpper = R"({"video_device_id":"DESK CAM:\\\\?\\USB#VID_1"})";
constexpr const char* kOtherDevice = R"({"video_device_id":"Other:\\\\?\\usb#vid_2"})";
constexpr const char* kBox = R"({"sourceWidth":640,"sourceHeight":360})";

class PlacementTest : public ObsTakeoverFixture {
protected:
    static LensSource browser_lens() {
        return LensSource{SizedBrowserPage{"http://127.0.0.1:1/lens", 1280, 720, 30}, SourceMarker{"qivo lens", {}},
                          "Qivo Lens Cam"};
    }
    ObsWsResult<ApplyTakeoverResult> place(const FakeObs& obs, std::vector<std::string> scenes,
                                           std::string_view device_id = kDeviceId, LensSource lens = browser_lens()) {
        return apply_lens_placement(context(), login(obs), false, lens, scenes, device_id, "Desk Cam");
    }
    static std::vector<std::string> input_names(const FakeObs& obs, std::string_view id) {
        std::vector<std::string> out;
        for (const json& data : data_of(obs, id)) out.push_back(data["inputName"]);
        return out;
    }
};

TEST_F(PlacementTest, NoScenesOrABlankDeviceIsRefusedWithoutConnecting) {
    FakeObs obs;
    for (auto [scenes, device] : {std::pair{std::vector<std::string>{}, kDeviceId},
                                  std::pair{std::vector<std::string>{"Scene"}, " \t "},
                                  std::pair{std::vector<std::string>{"Scene"}, ""}}) {
        auto result = place(obs, scenes, device);
        ASSERT_FALSE(result);
        EXPECT_EQ(obs_ws_error_message(result.error()),
                  "OBS rejected the request (pick a camera and at least one scene first).");
    }
    EXPECT_EQ(obs.connections(), 0u);
}

TEST_F(PlacementTest, TakesTheFirstShownCameraOfTheDeviceElseTheFirst) {
    FakeObs obs;
    obs.remove_scene("Scene");
    for (const char* s : {"Two", "BothHidden", "GroupAndShown", "OnlyGroup"}) obs.add_scene(s);
    obs.add_input("Cam A", "dshow_input", {}, kDevice);
    obs.add_input("Cam B", "dshow_input", {}, kDeviceUpper);
    obs.add_input("Other", "dshow_input", {}, kOtherDevice);
    obs.add_input("Page", "browser_source", {}, R"({"url":"http://x"})");
    obs.add_group("Box");
    obs.add_group("Box 2");
    // Two: an item of another device, a browser page, the device hidden, then shown.
    obs.set_item("Two", obs.add_item("Two", "Other"), true, kBox);
    obs.add_item("Two", "Page");
    obs.set_item("Two", obs.add_item("Two", "Cam A"), false, kBox);
    const auto two_shown = obs.add_item("Two", "Cam B");
    obs.set_item("Two", two_shown, true, kBox);
    obs.set_item("Two", obs.add_item("Two", "Cam A"), true, kBox);  // never asked about
    // BothHidden: both items of the device hidden.
    const auto first_hidden = obs.add_item("BothHidden", "Cam A");
    obs.set_item("BothHidden", first_hidden, false, kBox);
    obs.set_item("BothHidden", obs.add_item("BothHidden", "Cam B"), false, kBox);
    // GroupAndShown: the device inside a hidden group, then shown at the top.
    obs.set_item("GroupAndShown", obs.add_item("GroupAndShown", "Box"), false, kBox);
    obs.set_item("Box", obs.add_item("Box", "Cam A"), true, kBox);
    const auto top_shown = obs.add_item("GroupAndShown", "Cam B");
    obs.set_item("GroupAndShown", top_shown, true, kBox);
    // OnlyGroup: the device only inside a hidden group.
    obs.set_item("OnlyGroup", obs.add_item("OnlyGroup", "Box 2"), false, kBox);
    const auto in_group = obs.add_item("Box 2", "Cam B");
    obs.set_item("Box 2", in_group, true, kBox);

    auto result = place(obs, {"Two", "BothHidden", "GroupAndShown", "OnlyGroup"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    ASSERT_EQ(result->scenes.size(), 4u);
    EXPECT_EQ(result->scenes[0].camera_item_id, two_shown);
    EXPECT_EQ(result->scenes[0].camera_name, "Cam B");
    EXPECT_EQ(result->scenes[1].camera_item_id, first_hidden);
    EXPECT_EQ(result->scenes[2].camera_item_id, top_shown);
    EXPECT_EQ(result->scenes[2].camera_owner, std::nullopt);
    EXPECT_EQ(result->scenes[3].camera_item_id, in_group);
    EXPECT_EQ(result->scenes[3].camera_owner, "Box 2");
    // Only capture inputs are asked about, and a scene's walk stops at its
    // first shown camera of the device.
    EXPECT_EQ(input_names(obs, "fdis"), (std::vector<std::string>{"Other", "Cam A", "Cam B",          // Two
                                                                  "Cam A", "Cam B",                   // BothHidden
                                                                  "Cam A", "Cam B",                   // GroupAndShown
                                                                  "Cam B"}));                         // OnlyGroup
    // After the placement no scene shows the device: the scan asks only about
    // shown capture inputs (the other device's item in Two, the last Cam A
    // item of Two, which the lens was not put over).
    EXPECT_EQ(input_names(obs, "dsvi"), (std::vector<std::string>{"Other", "Cam A"}));
    EXPECT_EQ(result->still_visible_in, std::vector<std::string>{"Two"});
    EXPECT_TRUE(result->skipped_scenes.empty());
    EXPECT_TRUE(result->failed_scenes.empty());
}

TEST_F(PlacementTest, ASceneWithoutTheDeviceGetsTheLensAtTheDefaultSpot) {
    FakeObs obs;
    obs.add_scene("Empty");
    // Another capture input of the device, in no chosen scene: the release guards it.
    obs.add_input("Spare", "dshow_input", {}, kDevice);
    auto result = place(obs, {"Empty", "Scene"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    const auto pdbt = data_of(obs, "pdbt");
    ASSERT_EQ(pdbt.size(), 2u);
    EXPECT_EQ(pdbt[0]["sceneName"], "Empty");
    EXPECT_EQ(pdbt[0]["sceneItemTransform"].dump(),
              R"({"alignment":5,"boundsAlignment":0,"boundsHeight":270.0,"boundsType":"OBS_BOUNDS_SCALE_INNER",)"
              R"("boundsWidth":480.0,"positionX":1401.6,"positionY":771.6,"rotation":0.0})");
    // The lens input is created once, in the first scene that needs it.
    EXPECT_EQ(count(obs, "ci"), 1u);
    EXPECT_EQ(count(obs, "csi"), 1u);
    const json empty = items_of(obs, "Empty");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]["source"], "Qivo Lens Cam");
    EXPECT_EQ(empty[0]["enabled"], true);
    const auto lens_id = empty[0]["id"].get<std::int64_t>();
    const auto scene_lens_id = items_of(obs, "Scene")[0]["id"].get<std::int64_t>();
    EXPECT_EQ(serialize_apply_takeover_result(*result),
              R"({"cameraName":"Desk Cam","lensInputCreated":true,"scenes":[)"
              R"({"scene":"Empty","cameraOwner":null,"cameraItemId":-1,"cameraName":"","cameraHidden":false,"lensItemId":)" +
                  std::to_string(lens_id) +
                  R"(,"boundsWidth":480.0,"boundsHeight":270.0,"filledCanvas":false},)"
                  R"({"scene":"Scene","cameraOwner":null,"cameraItemId":-1,"cameraName":"","cameraHidden":false,"lensItemId":)" +
                  std::to_string(scene_lens_id) +
                  R"(,"boundsWidth":480.0,"boundsHeight":270.0,"filledCanvas":false}],)"
                  R"("skippedScenes":[],"failedScenes":[],"stillVisibleIn":[],"cameraPriorDeactivate":false,)"
                  R"("cameraDeviceName":"Desk Cam","deviceGuards":[{"input":"Spare","priorDeactivate":false}],)"
                  R"("deviceHolders":[],"deviceReleased":["Spare"]})");
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);
}

TEST_F(PlacementTest, AnExistingLensInputIsRepointedAndReused) {
    FakeObs obs;
    obs.add_scene("Cams");
    obs.add_input("My Qivo Lens", "browser_source", {}, R"({"url":"http://old"})");
    obs.set_item("Cams", obs.add_input("Cam", "dshow_input", "Cams", kDevice), true, kBox);
    auto result = place(obs, {"Cams", "Scene"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_FALSE(result->lens_input_created);
    EXPECT_EQ(json::parse(obs.input_settings("My Qivo Lens"))["url"], "http://127.0.0.1:1/lens");
    EXPECT_EQ(count(obs, "ci"), 0u);
    EXPECT_EQ(items_of(obs, "Cams")[1]["source"], "My Qivo Lens");
    EXPECT_EQ(items_of(obs, "Scene")[0]["source"], "My Qivo Lens");
    // The camera was hidden under the lens; the placement guards no input
    // the scene walk took (the device release skips no name).
    EXPECT_EQ(items_of(obs, "Cams")[0]["enabled"], false);
    EXPECT_TRUE(result->scenes[0].camera_hidden);
}

TEST_F(PlacementTest, AVirtualCameraLensIsReboundOnce) {
    FakeObs obs;
    obs.add_scene("A");
    LensSource vcam{CaptureDevice{"Qivo VirtualCam:"}, SourceMarker{"qivo virtualcam", {}}, "Qivo VirtualCam"};
    auto running = std::async(std::launch::async, [&] { return place(obs, {"Scene", "A"}, kDeviceId, vcam); });
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(kRebindPause);
    auto result = running.get();
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(count(obs, "vcxoff"), 1u);
    EXPECT_EQ(count(obs, "vcxon"), 1u);
    EXPECT_EQ(json::parse(obs.input_settings("Qivo VirtualCam"))["video_device_id"], "Qivo VirtualCam:");
}

TEST_F(PlacementTest, NothingPlacedIsTheFirstError) {
    FakeObs obs;
    auto result = place(obs, {"Gone", "Also gone"});
    ASSERT_FALSE(result);
    EXPECT_EQ(obs_ws_error_message(result.error()).rfind("OBS rejected the request (code 600", 0), 0u)
        << obs_ws_error_message(result.error());
    EXPECT_EQ(count(obs, "dsil"), 0u);
    EXPECT_EQ(count(obs, "dsvs"), 0u);
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_TRUE(obs.close_frames().empty());
}

TEST_F(PlacementTest, OneFailedSceneIsListedAndTheOthersGoOn) {
    FakeObs obs;
    auto result = place(obs, {"Gone", "Scene"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(result->failed_scenes, std::vector<std::string>{"Gone"});
    ASSERT_EQ(result->scenes.size(), 1u);
    EXPECT_EQ(result->scenes[0].scene, "Scene");
}

}  // namespace
}  // namespace qivo::streaming::obs
