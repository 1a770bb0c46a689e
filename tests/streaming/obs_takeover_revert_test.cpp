// The takeover revert against a FakeObs: a takeover undone end to end, the
// look-ups of re-created, renamed and deleted items, the restore list, the
// input deletion and the failures of the camera re-enables.
#include "streaming/obs/obs_takeover_revert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_takeover_apply.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsScript;

const SourceMarker kLens{"qivo lens", {}};

class RevertTest : public ObsTakeoverFixture {
protected:
    ObsWsResult<RevertTakeoverResult> revert(const FakeObs& obs, const std::vector<RevertItem>& takeovers,
                                             std::string_view camera = "", std::optional<bool> restore = std::nullopt,
                                             const std::vector<GuardRestore>& guards = {}) {
        return revert_camera_takeover(context(), login(obs), false, takeovers, camera, restore, guards, kLens);
    }
    // A scene as a takeover leaves it: the camera hidden, a lens item of
    // "Qivo Lens Cam" on top. The (camera, lens) item ids.
    static std::pair<std::int64_t, std::int64_t> taken_over(FakeObs& obs, std::string_view scene) {
        const auto cam = obs.add_item(scene, "Cam");
        obs.set_item(scene, cam, false);
        return {cam, obs.add_item(scene, "Qivo Lens Cam")};
    }
    static void lens_and_camera(FakeObs& obs) {
        obs.add_input("Cam", "dshow_input", {}, R"({"deactivate_when_not_showing":true})");
        obs.add_input("Qivo Lens Cam", "browser_source");
    }
};

TEST_F(RevertTest, ATakeoverIsUndoneEndToEnd) {
    FakeObs obs;
    obs.add_scene("A");
    obs.add_group("Box");
    const auto cam = obs.add_input("Cam", "dshow_input", "Scene", R"({"video_device_id":"Desk:\\\\?\\usb#1"})");
    obs.set_item("Scene", cam, true, R"({"sourceWidth":640,"sourceHeight":360})");
    obs.add_item("A", "Box");
    obs.add_item("Box", "Cam");
    obs.add_input("Cam 2", "dshow_input", {}, R"({"video_device_id":"desk:\\\\?\\USB#1"})");
    const std::string before = obs.state();

    auto taken = apply_camera_takeover(context(), login(obs), false,
                                       LensSource{BrowserPage{"http://127.0.0.1:1/lens"}, kLens, "Qivo Lens Cam"},
                                       {"Scene", "A"}, "Cam");
    ASSERT_TRUE(taken) << obs_ws_error_message(taken.error());
    ASSERT_EQ(taken->scenes.size(), 2u);
    ASSERT_EQ(taken->device_guards, (std::vector<GuardedInput>{{"Cam 2", false}}));
    std::vector<RevertItem> items;
    for (const auto& s : taken->scenes)
        items.push_back(RevertItem{s.scene, s.camera_owner, s.camera_item_id, s.lens_item_id, s.camera_name,
                                   taken->camera_prior_deactivate});
    std::vector<GuardRestore> guards;
    for (const auto& g : taken->device_guards) guards.push_back(GuardRestore{g.input, g.prior_deactivate});

    const std::size_t sent_before = obs.requests().size();
    auto result = revert(obs, items, "Cam", taken->camera_prior_deactivate, guards);
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(write_json_text(*result), R"({"camerasRestored":2,"inputRemoved":true,"failedCameras":[]})");
    const auto all = obs.requests();
    std::vector<std::string> ids;
    for (auto r = all.begin() + static_cast<std::ptrdiff_t>(sent_before); r != all.end(); ++r) ids.push_back(r->id);
    // Re-enables, then the settings, then the lens items, then the input.
    EXPECT_EQ(ids, (std::vector<std::string>{"ridn", "rcam", "ridn", "rcam", "rnam", "rnam", "rsis", "rsis",
                                             "rlist", "rrsi", "rlist", "rrsi", "rgsl", "dwalk", "gwalk", "dwalk",
                                             "rri"}));
    // OBS deleted the lens input with its last item, so RemoveInput found
    // nothing; the input is gone all the same, and that is what counts.
    EXPECT_FALSE(state(obs)["inputs"].contains("Qivo Lens Cam"));
    EXPECT_EQ(data_of(obs, "rsis")[1], (json{{"inputName", "Cam 2"}, {"inputSettings", {{"deactivate_when_not_showing", false}}}}));
    // OBS is as it was, but for the settings the takeover wrote and put back.
    json after = state(obs);
    json expected = json::parse(before);
    expected["inputs"]["Cam"]["settings"]["deactivate_when_not_showing"] = false;
    expected["inputs"]["Cam 2"]["settings"]["deactivate_when_not_showing"] = false;
    EXPECT_EQ(after["scenes"], expected["scenes"]);
    EXPECT_EQ(after["inputs"], expected["inputs"]);
    ASSERT_TRUE(obs.wait_for_ended(2));
    EXPECT_EQ(obs.close_frames().size(), 2u);
}

TEST_F(RevertTest, NothingToReEnableStillRestoresAndRemoves) {
    {
        FakeObs obs;
        lens_and_camera(obs);
        auto result = revert(obs, {}, "Cam", false, {{"", true}, {"Cam 2", true}});
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, (RevertTakeoverResult{0, false, {}}));
        EXPECT_EQ(obs.request_ids(), (std::vector<std::string>{"rsis", "rsis"}));
        EXPECT_EQ(data_of(obs, "rsis")[0]["inputName"], "Cam");
        EXPECT_EQ(data_of(obs, "rsis")[1]["inputName"], "Cam 2");
    }
    {
        FakeObs obs;
        lens_and_camera(obs);
        obs.add_scene("A");
        const auto lens_scene = obs.add_item("Scene", "Qivo Lens Cam");
        const auto lens_a = obs.add_item("A", "Qivo Lens Cam");
        auto result = revert(obs, {{"Scene", std::nullopt, -1, lens_scene, std::nullopt, std::nullopt},
                                   {"A", std::nullopt, 0, lens_a, std::nullopt, std::nullopt}});
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, (RevertTakeoverResult{2, true, {}}));
        EXPECT_EQ(count(obs, "rcam"), 0u);
        EXPECT_EQ(state(obs)["inputs"].count("Qivo Lens Cam"), 0u);
    }
}

TEST_F(RevertTest, CamerasAreFoundByTheirNameAndSettingsByTheStoredId) {
    FakeObs obs;
    lens_and_camera(obs);
    obs.add_scene("A");
    // The camera item was re-created since: the stored id is gone, its name finds the item.
    auto [cam, lens] = taken_over(obs, "Scene");
    // In A the camera input was renamed since: the stored id finds its name.
    obs.add_input("Renamed Cam", "dshow_input");
    const auto renamed = obs.add_item("A", "Renamed Cam");
    obs.set_item("A", renamed, false);

    auto result = revert(obs,
                         {{"Scene", std::nullopt, cam + 1000, lens, "Cam", true},
                          {"A", std::nullopt, renamed, 999, "Cam", false}},
                         "Cam", false, {{"Renamed Cam", true}, {"Cam", false}});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(result->cameras_restored, 2u);
    EXPECT_EQ(data_of(obs, "rcam")[0]["sceneItemId"], cam);
    // A holds no item named "Cam": the stored id is used.
    EXPECT_EQ(data_of(obs, "rcam")[1]["sceneItemId"], renamed);
    // One request per input, the first value met wins.
    const auto restores = data_of(obs, "rsis");
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(restores[0], (json{{"inputName", "Cam"}, {"inputSettings", {{"deactivate_when_not_showing", true}}}}));
    EXPECT_EQ(restores[1],
              (json{{"inputName", "Renamed Cam"}, {"inputSettings", {{"deactivate_when_not_showing", false}}}}));
}

// A scene with the camera twice, one item hidden by the user: the item the
// takeover hid is shown again, not the first one of the name.
TEST_F(RevertTest, ADuplicateCameraShowsTheItemTheTakeoverHid) {
    FakeObs obs;
    lens_and_camera(obs);
    const auto hidden_by_user = obs.add_item("Scene", "Cam");
    obs.set_item("Scene", hidden_by_user, false);
    auto [cam, lens] = taken_over(obs, "Scene");
    auto result = revert(obs, {{"Scene", std::nullopt, cam, lens, "Cam", std::nullopt}});
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(result->cameras_restored, 1u);
    ASSERT_EQ(data_of(obs, "rcam").size(), 1u);
    EXPECT_EQ(data_of(obs, "rcam")[0]["sceneItemId"], cam);
    const json items = items_of(obs, "Scene");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], hidden_by_user);
    EXPECT_EQ(items[0]["enabled"], false);
    EXPECT_EQ(items[1]["id"], cam);
    EXPECT_EQ(items[1]["enabled"], true);
}

// inputRemoved says whether the lens input is gone when the revert ends:
// deleted by the revert, or by OBS already with its last item (RemoveInput
// then finds nothing); not when OBS refuses for another reason.
TEST_F(RevertTest, TheInputCountsAsRemovedWhenItIsGone) {
    struct Case {
        const char* name;
        std::optional<std::string> remove_answer;
        bool removed;
    };
    const Case cases[] = {
        {"deleted by the revert", std::nullopt, true},
        {"deleted by OBS before", R"({"requestId":"rri","requestStatus":{"result":false,"code":600,"comment":"No source was found by the name of `Qivo Lens Cam`."}})", true},
        {"refused", R"({"requestId":"rri","requestStatus":{"result":false,"code":702,"comment":"busy"}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObs obs;
        lens_and_camera(obs);
        const auto lens = obs.add_item("Scene", "Qivo Lens Cam");
        if (c.remove_answer) obs.script("rri", FakeObsScript{.answer = *c.remove_answer});
        auto result = revert(obs, {{"Scene", std::nullopt, -1, lens, std::nullopt, std::nullopt}});
        ASSERT_TRUE(result) << obs_ws_error_message(result.error());
        EXPECT_EQ(count(obs, "rri"), 1u);
        EXPECT_EQ(result->input_removed, c.removed);
    }
}

TEST_F(RevertTest, AFailedReEnableIsReportedWithTheStoredId) {
    FakeObs obs;
    lens_and_camera(obs);
    obs.add_scene("A");
    auto [cam_s, lens_s] = taken_over(obs, "Scene");
    auto [cam_a, lens_a] = taken_over(obs, "A");
    // A's camera was re-created under another id, found by name, and its re-enable fails.
    obs.script("rcam", FakeObsScript{.when = data_has(R"("sceneName":"A")"), .answer = refusal("rcam")});
    auto result = revert(obs, {{"Scene", std::nullopt, cam_s, lens_s, "Cam", std::nullopt},
                               {"A", std::nullopt, cam_a + 500, lens_a, "Cam", std::nullopt},
                               {"A", std::nullopt, -1, lens_a, std::nullopt, std::nullopt}});
    ASSERT_TRUE(result);
    EXPECT_EQ(write_json_text(*result),
              R"({"camerasRestored":2,"inputRemoved":false,"failedCameras":[{"scene":"A","cameraItemId":)" +
                  std::to_string(cam_a + 500) + "}]}");
    EXPECT_EQ(data_of(obs, "rcam")[1]["sceneItemId"], cam_a);
    // A's lens item stays (also for the entry without a camera), so the input stays.
    EXPECT_EQ(data_of(obs, "rlist").size(), 1u);
    EXPECT_EQ(count(obs, "rri"), 0u);
    EXPECT_EQ(state(obs)["scenes"]["A"].size(), 2u);
}

TEST_F(RevertTest, WhenEveryReEnableFailsNothingElseIsUndone) {
    FakeObs obs;
    lens_and_camera(obs);
    obs.add_scene("A");
    auto [cam_s, lens_s] = taken_over(obs, "Scene");
    auto [cam_a, lens_a] = taken_over(obs, "A");
    obs.script("rcam", FakeObsScript{.answer = refusal("rcam")});
    auto result = revert(obs, {{"Scene", std::nullopt, cam_s, lens_s, std::nullopt, true},
                               {"A", std::nullopt, cam_a, lens_a, std::nullopt, true}},
                         "Cam", true, {{"Cam", true}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ObsWsError{ObsWsErrorKind::Rejected, "code 600: gone"}));
    EXPECT_EQ(obs.request_ids(), (std::vector<std::string>{"rcam", "rcam"}));
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_TRUE(obs.close_frames().empty());
}

TEST_F(RevertTest, LensItemsAreFoundByMarkerAndInputsInUseStay) {
    FakeObs obs;
    lens_and_camera(obs);
    obs.add_scene("A");
    obs.add_scene("B");
    obs.add_group("Box");
    obs.add_input("Qivo Lens Cam 2", "browser_source");
    // The stored lens item was deleted; another lens item of the scene goes instead.
    obs.add_item("Scene", "Cam");
    const auto other_lens = obs.add_item("Scene", "Qivo Lens Cam 2");
    // A's stored id is an item that is not a lens: the first lens item is taken.
    const auto not_lens = obs.add_item("A", "Cam");
    const auto lens_a = obs.add_item("A", "Qivo Lens Cam");
    // The first lens input is still in a group of scene B, which is not reverted.
    obs.add_item("B", "Box");
    obs.add_item("Box", "Qivo Lens Cam");
    auto result = revert(obs, {{"Scene", std::nullopt, -1, 4242, std::nullopt, std::nullopt},
                               {"A", std::nullopt, -1, not_lens, std::nullopt, std::nullopt}});
    ASSERT_TRUE(result);
    EXPECT_EQ(data_of(obs, "rrsi")[0]["sceneItemId"], other_lens);
    EXPECT_EQ(data_of(obs, "rrsi")[1]["sceneItemId"], lens_a);
    // "Qivo Lens Cam 2" is used nowhere now and goes; "Qivo Lens Cam" stays.
    const auto removed = data_of(obs, "rri");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]["inputName"], "Qivo Lens Cam 2");
    EXPECT_TRUE(result->input_removed);
    EXPECT_EQ(state(obs)["inputs"].count("Qivo Lens Cam"), 1u);
}

}  // namespace
}  // namespace qivo::streaming::obs
