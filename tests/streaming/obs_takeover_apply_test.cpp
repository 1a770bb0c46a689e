// The camera device release and the camera-spot takeover against a FakeObs:
// the exact request order, the guards, holders, strays and release cycles,
// the placement's geometry and stacking, and the takeover's errors.
#include "streaming/obs/obs_takeover_apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_devices.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsScript;

constexpr const char* kApplyDevice = R"({"video_device_id":"Desk Cam:\\\\?\\usb#vid_1"})";
// Differs from kApplyDevice in the name and in the case of the path. It still counts as the same
// device, because two ids that both have a path are compared by path, ignoring case.
constexpr const char* kSameDeviceOtherName = R"({"video_device_id":"Other Name:\\\\?\\USB#VID_1"})";


// Runs the release on a session of its own and the takeover through a full login, so that each can
// be checked by the requests FakeObs has received.
class TakeoverTest : public ObsTakeoverFixture {
protected:
    // The scene "Game" as the program scene, and no other scene.
    static void game_only(FakeObs& obs) {
        // The new scene is made the program scene before "Scene" is removed, so the program scene
        // does not name a removed scene at any step.
        obs.add_scene("Game");
        obs.set_program_scene("Game");
        obs.remove_scene("Scene");
    }
    // The release returns a plain DeviceRelease. A refused step therefore shows as a name absent
    // from its lists, not as an error.
    DeviceRelease release(FakeObs& obs, std::string_view camera, std::string_view device_id) {
        auto session = connect(obs);
        EXPECT_TRUE(session);
        return release_camera_device(*session, camera, device_id, SourceMarker{"qivo lens", {}});
    }
    // The input name contains the marker, ignoring case. That is how a second takeover finds the
    // input the first one created.
    static LensSource browser_lens() {
        return LensSource{BrowserPage{"http://127.0.0.1:1/lens"}, SourceMarker{"qivo lens", {}}, "Qivo Lens Cam"};
    }
    ObsWsResult<ApplyTakeoverResult> apply(const FakeObs& obs, std::vector<std::string> scenes,
                                           std::string_view camera = "Cam", LensSource lens = browser_lens()) {
        return apply_camera_takeover(context(), login(obs), false, lens, scenes, camera);
    }
};

// --- device release ------------------------------------------------------------

TEST_F(TakeoverTest, ReleaseWithABlankDeviceIdStillCyclesTheCamera) {
    FakeObs obs;
    game_only(obs);
    obs.add_scene("Other");
    obs.add_input("Cam", "dshow_input", "Other", kApplyDevice);
    auto result = release(obs, "Cam", "  \t ");
    // No dsil, dsis or dsfs is sent: a blank id names no device, so no other input can share it.
    // The camera sits in "Other", which is not on the program, so the cycle uses a temporary item
    // in "Game".
    EXPECT_EQ(obs.request_ids(), (std::vector<std::string>{"gcps", "dspv", "frcj", "gsac", "frci", "frct", "swen",
                                                           "swen", "frcr"}));
    EXPECT_TRUE(result.device_guards.empty());
    EXPECT_TRUE(result.device_holders.empty());
    EXPECT_EQ(result.device_released, std::vector<std::string>{"Cam"});
    // The temporary item was hidden, parked off the canvas and removed again.
    EXPECT_EQ(data_of(obs, "frci")[0], (json{{"sceneItemEnabled", false}, {"sceneName", "Game"}, {"sourceName", "Cam"}}));
    // The position lies well beyond -10000, the limit at which the next test expects a hidden item
    // to count as a stray. An item left by a broken cycle can thus be recognised later.
    EXPECT_EQ(data_of(obs, "frct")[0]["sceneItemTransform"],
              (json{{"alignment", 5}, {"boundsType", "OBS_BOUNDS_NONE"}, {"positionX", -20000.0}, {"positionY", -20000.0}}));
    // The cycle itself is these two switches on the parked item: shown once, then hidden.
    EXPECT_EQ(data_of(obs, "swen")[0]["sceneItemEnabled"], true);
    EXPECT_EQ(data_of(obs, "swen")[1]["sceneItemEnabled"], false);
    EXPECT_TRUE(items_of(obs, "Game").empty());
}

TEST_F(TakeoverTest, ReleaseGuardsOtherInputsReportsHoldersAndReapsStrays) {
    FakeObs obs;
    game_only(obs);
    obs.add_scene("Prev");
    obs.set_preview_scene("Prev");
    obs.add_input("Cam", "dshow_input", {}, kApplyDevice);
    // Already guarded, live on the program output.
    obs.add_input("Cam 2", "dshow_input", "Game", R"({"video_device_id":"Other Name:\\\\?\\USB#VID_1","deactivate_when_not_showing":true})");
    // Shown in the preview only.
    obs.add_input("Cam 3", "dshow_input", "Prev", kSameDeviceOtherName);
    // Uses the same device, but its name carries the lens marker, so it must be neither guarded
    // nor reported nor cycled.
    obs.add_input("QIVO LENS Cam", "dshow_input", {}, kApplyDevice);
    // The name matches and the path does not, so this is another device.
    obs.add_input("Elsewhere", "dshow_input", {}, R"({"video_device_id":"Desk Cam:\\\\?\\usb#vid_2"})");
    obs.add_input("Idle", "dshow_input", {}, R"({"video_device_id":"desk cam:\\\\?\\usb#vid_1"})");
    // Strays of earlier cycles: one at the limit, one just inside the canvas side of it.
    const auto stray = obs.add_item("Game", "Cam");
    // Exactly -10000 already counts as a stray, so the limit is inclusive. Both extra items are
    // disabled, which leaves the position as the only difference that matters between them.
    obs.set_item("Game", stray, false, R"({"positionX":-10000})");
    const auto kept = obs.add_item("Game", "Idle");
    obs.set_item("Game", kept, false, R"({"positionX":-9999.5})");

    ::testing::internal::CaptureStderr();
    // The id is passed here in its parsed form, with single backslashes, unlike the JSON constants
    // above.
    auto result = release(obs, "Cam", R"(Desk Cam:\\?\usb#vid_1)");
    const std::string log = ::testing::internal::GetCapturedStderr();

    // The flag is the setting's value before the release, so that a later revert can put it back.
    // "Cam" is missing because it is the camera being released, not another input.
    EXPECT_EQ(result.device_guards,
              (std::vector<GuardedInput>{{"Cam 2", true}, {"Cam 3", false}, {"Idle", false}}));
    // "Cam 2" was guarded already, so only "Cam 3" and "Idle" are written.
    EXPECT_EQ(count(obs, "dsfs"), 2u);
    EXPECT_EQ(json::parse(obs.input_settings("Cam 3"))["deactivate_when_not_showing"], true);
    EXPECT_EQ(json::parse(obs.input_settings("QIVO LENS Cam")).count("deactivate_when_not_showing"), 0u);
    // The flag tells whether the holder is live on the program. "Cam 3" is shown in the preview
    // alone, so it is listed with false.
    EXPECT_EQ(result.device_holders,
              (std::vector<DeviceHolder>{{"Cam 2", "Game", true}, {"Cam 3", "Prev", false}}));
    // Only inputs that no program or preview scene is showing are cycled. "Cam 2" and "Cam 3" are
    // in use, so they are reported as holders instead.
    EXPECT_EQ(result.device_released, (std::vector<std::string>{"Cam", "Idle"}));
    EXPECT_EQ(count(obs, "frci"), 2u);
    EXPECT_EQ(count(obs, "frcx"), 1u);
    // The removal must name the item at -10000, not the one half a unit inside the limit.
    EXPECT_EQ(data_of(obs, "frcx")[0]["sceneItemId"], stray);
    EXPECT_NE(log.find("Qivo lenses: reaped a stray release item of \"Cam\" in \"Game\" (a prior cycle's socket "
                       "died mid-pass)\n"),
              std::string::npos)
        << log;
    // The item at -9999.5 stays; the cycles left nothing behind.
    const json game = items_of(obs, "Game");
    // Index 0 is the live item of "Cam 2", which was added first.
    ASSERT_EQ(game.size(), 2u);
    EXPECT_EQ(game[1]["id"], kept);
}

TEST_F(TakeoverTest, ReleaseWithoutAProgramSceneOnlyReportsHolders) {
    FakeObs obs;
    obs.add_input("Cam", "dshow_input", "Scene", kApplyDevice);
    obs.add_input("Cam 2", "dshow_input", {}, kApplyDevice);
    // The reply succeeds but names no scene, which must be handled apart from a refused request.
    obs.script("gcps", FakeObsScript{.answer = R"({"requestId":"gcps","requestStatus":{"result":true},"responseData":{}})"});
    auto result = release(obs, "", R"(Desk Cam:\\?\usb#vid_1)");
    // Without a camera input only the guarded inputs are checked.
    EXPECT_EQ(obs.request_ids(),
              (std::vector<std::string>{"dsil", "dsis", "dsfs", "dsis", "dsfs", "gcps", "dspv", "gsac", "gsac"}));
    // Each of the two inputs is read and written once. With a blank camera name neither is set
    // apart as the camera, so "Cam" is guarded like any other.
    EXPECT_EQ(result.device_guards, (std::vector<GuardedInput>{{"Cam", false}, {"Cam 2", false}}));
    // The input is active, so it is reported, but with an empty scene name because the program
    // scene is unknown.
    EXPECT_EQ(result.device_holders, (std::vector<DeviceHolder>{{"Cam", "", true}}));
    // "Cam 2" is not in use, yet it is not cycled either: without a program scene there is nowhere
    // to put the temporary item.
    EXPECT_TRUE(result.device_released.empty());
}

// A cycle counts when the show succeeded and the item then went away by the hide or by the
// removal. One of the two is enough, as the second and third rows show; when both fail the device
// is not reported as released.
TEST_F(TakeoverTest, ReleaseCountsACycleByItsShowAndOneOfItsEnds) {
    struct Case {
        const char* name;
        // Show and hide are both sent as "swen", so the id alone cannot pick one of them. The text
        // looked for in the request data does.
        std::vector<std::pair<const char*, std::string>> failing;  // request id, text its data holds
        bool released;
    } cases[] = {
        {"show fails", {{"swen", R"("sceneItemEnabled":true)"}}, false},
        {"hide fails", {{"swen", R"("sceneItemEnabled":false)"}}, true},
        {"removal fails", {{"frcr", "Game"}}, true},
        {"hide and removal fail", {{"swen", R"("sceneItemEnabled":false)"}, {"frcr", "Game"}}, false},
        {"creation fails", {{"frci", "Game"}}, false},
    };
    for (const auto& c : cases) {
        // A new server for each row, so that refusals scripted for one row do not reach the next.
        FakeObs obs;
        game_only(obs);
        obs.add_input("Cam", "dshow_input", {}, kApplyDevice);
        for (const auto& [id, text] : c.failing) obs.script(id, FakeObsScript{.when = data_has(text), .answer = refusal(id)});
        auto result = release(obs, "Cam", "");
        // At most one name can appear, since "Cam" is the only input.
        EXPECT_EQ(result.device_released.size(), c.released ? 1u : 0u) << c.name;
    }
}

// --- takeover --------------------------------------------------------------------

TEST_F(TakeoverTest, TakeoverOfOneCameraSendsExactlyTheseRequests) {
    FakeObs obs;
    game_only(obs);
    const auto cam = obs.add_input("Cam", "dshow_input", "Game", kApplyDevice);
    // The drawn size is 1920 x 0.5 = 960 by 1080 x 0.5 = 540, which are the bounds expected in the
    // result below.
    obs.set_item("Game", cam, true, R"({"sourceWidth":1920,"sourceHeight":1080,"scaleX":0.5,"scaleY":0.5})");
    auto result = apply(obs, {"Game"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    // The order matters. The camera's settings are read (tgis) and changed (tsis) before any item
    // is touched, so a failure can still be undone. The device release, from dsil on, comes after
    // the scenes are done. No dsis follows dsil, as no input other than the camera uses its
    // device.
    EXPECT_EQ(obs.request_ids(),
              (std::vector<std::string>{"vid",  "tgis", "tsis", "inputs", "dwalk", "tcam", "items", "ci",   "tfit",
                                        "tidx", "swen", "swen", "svsl",   "dwalk", "dsil", "gcps",  "dspv", "frcj",
                                        "frck", "gsac", "frci", "frct",   "swen",  "swen", "frcr"}));
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);

    // Items are listed from the bottom up, so the lens at index 1 lies directly above the camera
    // at index 0. The camera item is disabled, not removed, which lets a revert show it again.
    const json game = items_of(obs, "Game");
    ASSERT_EQ(game.size(), 2u);
    EXPECT_EQ(game[0]["source"], "Cam");
    EXPECT_EQ(game[0]["enabled"], false);
    EXPECT_EQ(game[1]["source"], "Qivo Lens Cam");
    EXPECT_EQ(game[1]["enabled"], true);
    const auto lens_id = game[1]["id"].get<std::int64_t>();
    // After a success the setting stays on; only failed takeovers put it back.
    EXPECT_EQ(json::parse(obs.input_settings("Cam"))["deactivate_when_not_showing"], true);
    // The text is compared whole, so key order, explicit nulls and sizes written as 960.0 are all
    // fixed by this test. cameraPriorDeactivate holds the value from before the takeover, while
    // the input itself now has true.
    EXPECT_EQ(serialize_apply_takeover_result(*result),
              R"({"cameraName":"Cam","lensInputCreated":true,"scenes":[{"scene":"Game","cameraOwner":null,"cameraItemId":)" +
                  std::to_string(cam) + R"(,"cameraName":"Cam","cameraHidden":true,"lensItemId":)" +
                  std::to_string(lens_id) +
                  R"(,"boundsWidth":960.0,"boundsHeight":540.0,"filledCanvas":false}],"skippedScenes":[],"failedScenes":[],)"
                  R"("stillVisibleIn":[],"cameraPriorDeactivate":false,"cameraDeviceName":"Desk Cam","deviceGuards":[],)"
                  R"("deviceHolders":[],"deviceReleased":["Cam"]})");
}

TEST_F(TakeoverTest, TakeoverErrors) {
    {
        FakeObs obs;
        // Missing scenes and a blank camera name are refused before connecting, as the count of 0
        // connections below confirms.
        for (auto [scenes, camera] : {std::pair{std::vector<std::string>{}, "Cam"}, std::pair{std::vector<std::string>{"Scene"}, ""}}) {
            auto result = apply(obs, scenes, camera);
            ASSERT_FALSE(result);
            EXPECT_EQ(obs_ws_error_message(result.error()),
                      "OBS rejected the request (pick at least one scene and a camera first).");
        }
        EXPECT_EQ(obs.connections(), 0u);
    }
    {
        FakeObs obs;
        auto result = apply(obs, {"Scene"}, "Cam");
        ASSERT_FALSE(result);
        EXPECT_EQ(obs_ws_error_message(result.error()),
                  "OBS rejected the request (\"Cam\" is no longer an OBS source — re-detect and retry).");
        // The camera is looked up first. As it does not exist, nothing has been changed yet and no
        // tsiu is needed to undo anything.
        EXPECT_EQ(obs.request_ids(), (std::vector<std::string>{"vid", "tgis"}));
        ASSERT_TRUE(obs.wait_for_ended(1));
        // When the takeover fails the connection ends without a close frame, unlike after a
        // success.
        EXPECT_TRUE(obs.close_frames().empty());
    }
    {
        FakeObs obs;
        obs.add_scene("A");
        obs.add_input("Cam", "dshow_input", {}, kApplyDevice);
        auto result = apply(obs, {"Scene", "A"});
        ASSERT_FALSE(result);
        EXPECT_EQ(obs_ws_error_message(result.error()),
                  "OBS rejected the request (\"Cam\" isn't in any selected scene — re-detect and retry).");
        // Here the setting had already been switched on, so the last request has to take it back.
        EXPECT_EQ(obs.request_ids().back(), "tsiu");
        // The input's settings did not have this key at first. Undoing writes an explicit false
        // and does not delete the key.
        EXPECT_EQ(json::parse(obs.input_settings("Cam"))["deactivate_when_not_showing"], false);
        ASSERT_TRUE(obs.wait_for_ended(1));
        EXPECT_TRUE(obs.close_frames().empty());
    }
    {
        // A camera item whose id is not an integer fails its scene.
        FakeObs obs;
        game_only(obs);
        obs.add_input("Cam", "dshow_input", {}, kApplyDevice);
        // The number 7.5 must not be cut to 7, which could address a different item.
        obs.script("dwalk", FakeObsScript{.answer = R"({"requestId":"dwalk","requestStatus":{"result":true},
            "responseData":{"sceneItems":[{"sourceName":"Cam","sceneItemId":7.5,"inputKind":"dshow_input"}]}})"});
        auto result = apply(obs, {"Game"});
        ASSERT_FALSE(result);
        // The only chosen scene failed, so its reason becomes the error of the whole call.
        EXPECT_EQ(obs_ws_error_message(result.error()),
                  "OBS rejected the request (camera item unreadable in \"Game\" — re-detect).");
        // No item is created or switched between the unreadable walk and the undo.
        EXPECT_EQ(obs.request_ids(), (std::vector<std::string>{"vid", "tgis", "tsis", "inputs", "dwalk", "tsiu"}));
    }
}

TEST_F(TakeoverTest, TakeoverSkipsScenesWithoutTheCameraAndListsWhereItStillShows) {
    FakeObs obs;
    for (const char* s : {"A", "B", "C", "D"}) obs.add_scene(s);
    const auto cam = obs.add_input("Cam", "dshow_input", "A", kApplyDevice);
    obs.set_item("A", cam, true, R"({"sourceWidth":640,"sourceHeight":360})");
    // C is chosen but its only camera item is hidden; D is not chosen and shows the camera.
    obs.set_item("C", obs.add_item("C", "Cam"), false, R"({"sourceWidth":640,"sourceHeight":360})");
    obs.add_item("D", "Cam");
    auto result = apply(obs, {"A", "B", "C"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    ASSERT_EQ(result->scenes.size(), 2u);
    EXPECT_EQ(result->scenes[0].scene, "A");
    EXPECT_EQ(result->scenes[1].scene, "C");
    // A chosen scene without the camera is skipped, which is kept apart from a failure.
    EXPECT_EQ(result->skipped_scenes, std::vector<std::string>{"B"});
    EXPECT_TRUE(result->failed_scenes.empty());
    // "A" and "C" are missing because their camera items are hidden by now, and "B" never had one.
    EXPECT_EQ(result->still_visible_in, std::vector<std::string>{"D"});
    // D keeps the device: the camera input is live there only when D is on the program.
    EXPECT_TRUE(result->lens_input_created);

    // A second run reuses the lens input and the lens items.
    auto again = apply(obs, {"A"});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->lens_input_created);
    // The same item id proves that the item in "A" was taken again and no second lens was stacked
    // on it.
    EXPECT_EQ(again->scenes.at(0).lens_item_id, result->scenes[0].lens_item_id);
    // FakeObs counts over both runs. The first run creates the input once, together with its item
    // in one scene, and adds one item in the other; the second run adds nothing.
    EXPECT_EQ(count(obs, "ci"), 1u);
    EXPECT_EQ(count(obs, "csi"), 1u);
}

TEST_F(TakeoverTest, TheLensTakesTheCamerasDrawnBoxAndStacksRightAboveIt) {
    FakeObs obs;
    for (const char* s : {"Two", "Bare", "Grouped", "Turned", "Hidden"}) obs.add_scene(s);
    obs.add_input("Cam", "dshow_input", {}, kApplyDevice);
    for (const char* filler : {"F0", "F1", "F3", "F4"}) obs.add_input(filler, "color_source_v3");
    // Drawn size 1920 x 0.25 = 480 by 1080 x 0.25 = 270, with a quarter turn that the lens has to
    // copy.
    const char* camera_box =
        R"({"rotation":90,"alignment":5,"positionX":100,"positionY":50,"sourceWidth":1920,"sourceHeight":1080,"scaleX":0.25,"scaleY":0.25})";
    // Two: hidden camera at index 2, visible at index 5.
    obs.add_item("Two", "F0");
    obs.add_item("Two", "F1");
    obs.set_item("Two", obs.add_item("Two", "Cam"), false, camera_box);
    obs.add_item("Two", "F3");
    obs.add_item("Two", "F4");
    const auto visible = obs.add_item("Two", "Cam");
    obs.set_item("Two", visible, true, camera_box);
    // Bare: no alignment in the camera's transform.
    obs.set_item("Bare", obs.add_item("Bare", "Cam"), true, R"({"alignment":null,"sourceWidth":640,"sourceHeight":360})");
    // Grouped and Turned: the camera inside a group, a plain and a rotated one.
    const char* group_box =
        R"({"positionX":200,"positionY":100,"scaleX":0.5,"scaleY":0.5,"alignment":5,"sourceWidth":1920,"sourceHeight":1080})";
    obs.add_group("Box");
    obs.add_group("Spun");
    obs.add_item("Grouped", "F0");
    // The group is at index 1 of "Grouped", above F0. The lens must be stacked by this index and
    // not by the camera's index inside the group.
    obs.set_item("Grouped", obs.add_item("Grouped", "Box"), true, group_box);
    // In scene coordinates the camera starts at 200 + 40 x 0.5 = 220 and 100 + 20 x 0.5 = 110, and
    // measures 640 x 0.5 = 320 by 360 x 0.5 = 180.
    obs.set_item("Box", obs.add_item("Box", "Cam"), true, R"({"positionX":40,"positionY":20,"sourceWidth":640,"sourceHeight":360})");
    // Cuts off the closing brace of group_box and appends a rotation. 0.02 is just above the 0.01
    // up to which a rotation is ignored, so the camera's box in the scene cannot be worked out.
    obs.set_item("Turned", obs.add_item("Turned", "Spun"), true, (std::string(group_box, std::strlen(group_box) - 1) + R"(,"rotation":0.02})").c_str());
    obs.set_item("Spun", obs.add_item("Spun", "Cam"), true, R"({"sourceWidth":640,"sourceHeight":360})");
    // Hidden: the only camera item is hidden.
    const auto hidden = obs.add_item("Hidden", "Cam");
    obs.set_item("Hidden", hidden, false, R"({"sourceWidth":640,"sourceHeight":360})");

    auto result = apply(obs, {"Two", "Bare", "Grouped", "Turned", "Hidden"});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    ASSERT_EQ(result->scenes.size(), 5u);
    const auto fits = data_of(obs, "tfit");
    // Five scenes give four fits. "Turned" has no usable box, so its lens fills the canvas
    // instead.
    ASSERT_EQ(fits.size(), 4u);
    // The visible item is chosen although the hidden one comes first in the scene.
    EXPECT_EQ(result->scenes[0].camera_item_id, visible);
    // Position and rotation are copied as they are, and the drawn size becomes the bounds. The
    // lens picture is then scaled into that box whatever its own size is.
    EXPECT_EQ(fits[0]["sceneItemTransform"].dump(),
              R"({"alignment":5,"boundsAlignment":0,"boundsHeight":270.0,"boundsType":"OBS_BOUNDS_SCALE_INNER","boundsWidth":480.0,"positionX":100.0,"positionY":50.0,"rotation":90.0})");
    // Without an alignment the camera is treated as anchored at its top left, which is 5.
    EXPECT_EQ(fits[1]["sceneItemTransform"]["alignment"], 5);
    EXPECT_EQ(fits[2]["sceneItemTransform"].dump(),
              R"({"alignment":5,"boundsAlignment":0,"boundsHeight":180.0,"boundsType":"OBS_BOUNDS_SCALE_INNER","boundsWidth":320.0,"positionX":220.0,"positionY":110.0,"rotation":0.0})");
    const auto stacks = data_of(obs, "tidx");
    ASSERT_EQ(stacks.size(), 5u);
    // The visible camera is at index 5, so the lens goes to 6. Going by the hidden one at index 2
    // would have put it below F4.
    EXPECT_EQ(stacks[0]["sceneItemIndex"], 6);
    EXPECT_EQ(stacks[2]["sceneItemIndex"], 2);  // the group sits at index 1
    EXPECT_EQ(items_of(obs, "Grouped")[2]["source"], "Qivo Lens Cam");
    EXPECT_EQ(items_of(obs, "Two")[6]["source"], "Qivo Lens Cam");
    EXPECT_EQ(result->scenes[2].camera_owner, "Box");
    EXPECT_FALSE(result->scenes[2].filled_canvas);
    EXPECT_TRUE(result->scenes[3].filled_canvas);
    // The bounds are those of the canvas, not of the rotated group.
    EXPECT_EQ(result->scenes[3].bounds_width, 1920.0);
    EXPECT_EQ(result->scenes[3].bounds_height, 1080.0);
    EXPECT_EQ(result->scenes[3].camera_owner, "Spun");

    // The hidden camera was shown, then hidden again.
    std::vector<bool> hidden_steps;
    // The same request also switches lens items and the temporary items of the release, so both
    // scene and item id are needed to pick out this camera.
    for (const json& d : data_of(obs, "swen"))
        if (d["sceneName"] == "Hidden" && d["sceneItemId"] == hidden) hidden_steps.push_back(d["sceneItemEnabled"]);
    EXPECT_EQ(hidden_steps, (std::vector<bool>{true, false}));
    // Reported as hidden even though the item was hidden before the takeover began.
    EXPECT_TRUE(result->scenes[4].camera_hidden);
    EXPECT_EQ(items_of(obs, "Hidden")[0]["enabled"], false);
}

TEST_F(TakeoverTest, AVirtualCameraTargetIsReboundOnceAfterTheScenes) {
    FakeObs obs;
    obs.add_scene("A");
    obs.set_item("Scene", obs.add_input("Cam", "dshow_input", "Scene", kApplyDevice), true,
                 R"({"sourceWidth":640,"sourceHeight":360})");
    obs.add_item("A", "Cam");
    LensSource vcam{CaptureDevice{"vcam-device"}, SourceMarker{"qivo virtualcam", {}}, "Qivo VirtualCam"};
    // The rebind waits on the manual clock, so the call needs its own thread while this one moves
    // the clock.
    auto running = std::async(std::launch::async, [&] { return apply(obs, {"Scene", "A"}, "Cam", vcam); });
    // The clock may move only once the call is asleep. An earlier advance would be lost on it, and
    // the call would wait forever.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(kRebindPause);
    auto result = running.get();
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    const auto ids = obs.request_ids();
    const auto off = std::find(ids.begin(), ids.end(), "vcxoff");
    // Must stop the test when the id is absent, because the lines below read past this iterator.
    ASSERT_NE(off, ids.end());
    // Off, on and only then svsl: the camera is rebound after the items of both scenes are in
    // place, and once for the two of them.
    EXPECT_EQ(*(off + 1), "vcxon");
    EXPECT_EQ(*(off + 2), "svsl");
    EXPECT_EQ(count(obs, "vcxoff"), 1u);
    // The lens source is a capture input too, and is never guarded.
    EXPECT_TRUE(result->device_guards.empty());
}

}  // namespace
}  // namespace qivo::streaming::obs
