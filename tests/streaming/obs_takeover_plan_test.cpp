// The takeover's shared geometry and device-id rules as tables, the revert's
// records read from both JSON forms, and the plan against a FakeObs.
#include "streaming/obs/obs_takeover_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_device_release.hpp"
#include "streaming/obs/obs_takeover_revert.hpp"
#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsScript;

// The size is looked for in three steps: bounds, if a bounds type is set and both sides are
// positive; then the cropped source times its scale; then the transform's own width and height.
// Null or an empty object ends at 0 by 0.
TEST(TakeoverGeometry, ItemDisplaySize) {
    struct Case {
        const char* transform;
        ItemSize size;
    } cases[] = {
        {R"({"boundsType":"OBS_BOUNDS_SCALE_INNER","boundsWidth":1280,"boundsHeight":720,"sourceWidth":1920,"sourceHeight":1080})",
         {1280, 720}},
        {R"({"boundsType":"OBS_BOUNDS_NONE","boundsWidth":1280,"boundsHeight":720,"sourceWidth":1920,"sourceHeight":1080,
             "cropLeft":160,"cropRight":160,"scaleX":0.5,"scaleY":0.5})",
         {800, 540}},
        {R"({"sourceWidth":1920,"sourceHeight":1080,"cropLeft":160,"cropRight":160,"scaleX":-0.5,"scaleY":-0.5})",
         {800, 540}},
        // Bounds of zero size: the source's size.
        {R"({"boundsType":"OBS_BOUNDS_STRETCH","boundsWidth":0,"boundsHeight":720,"sourceWidth":640,"sourceHeight":360})",
         {640, 360}},
        // Displayed width 1 (not above the threshold): the transform's own size.
        {R"({"sourceWidth":161,"sourceHeight":1080,"cropLeft":80,"cropRight":80,"width":33,"height":44})", {33, 44}},
        {"null", {0, 0}},
        {"{}", {0, 0}},
    };
    // Worked case: (1920 - 160 - 160) x 0.5 = 800 by 1080 x 0.5 = 540. A scale of -0.5 gives the
    // same, since mirroring does not change a size. With the type OBS_BOUNDS_NONE the stored
    // bounds are ignored.
    for (const auto& c : cases) EXPECT_EQ(item_display_size(json::parse(c.transform)), c.size) << c.transform;
}

// Maps an item inside a group to its box in the scene. No value means that the box cannot be given
// by position and size alone, or that a size is missing; a takeover then fills the canvas.
TEST(TakeoverGeometry, GroupItemRect) {
    const json group = json::parse(
        R"({"positionX":200,"positionY":100,"scaleX":0.5,"scaleY":0.5,"alignment":5,"sourceWidth":1920,"sourceHeight":1080})");
    const json item =
        json::parse(R"({"positionX":40,"positionY":20,"alignment":5,"sourceWidth":640,"sourceHeight":360})");
    // Takes the base by value, so the shared item and group stay unchanged from row to row. In a
    // merge patch null removes a key, so an alignment of null means that the key is absent.
    auto with = [](json base, const char* patch) {
        base.merge_patch(json::parse(patch));
        return base;
    };
    struct Case {
        const char* name;
        json item;
        json group;
        std::optional<ItemRect> rect;
    } cases[] = {
        {"plain", item, group, ItemRect{220, 110, 320, 180}},
        {"item rotated", with(item, R"({"rotation":0.02})"), group, std::nullopt},
        {"group rotated", item, with(group, R"({"rotation":-0.02})"), std::nullopt},
        {"rotation within 0.01", with(item, R"({"rotation":0.01})"), group, ItemRect{220, 110, 320, 180}},
        {"group with bounds", item, with(group, R"({"boundsType":"OBS_BOUNDS_SCALE_INNER"})"), std::nullopt},
        {"group scale 0", item, with(group, R"({"scaleX":0})"), std::nullopt},
        {"unbounded mirrored item", with(item, R"({"scaleY":-1})"), group, std::nullopt},
        {"bounded mirrored item",
         with(item, R"({"scaleX":-1,"boundsType":"OBS_BOUNDS_SCALE_INNER","boundsWidth":640,"boundsHeight":360})"),
         group, ItemRect{220, 110, 320, 180}},
        {"group of no size", item, with(group, R"({"sourceWidth":0,"sourceHeight":0})"), std::nullopt},
        // Right (2) and top: x offset = item width; bottom (8) and left: y offset = item height.
        {"right", with(item, R"({"alignment":6})"), group, ItemRect{-100, 110, 320, 180}},
        {"bottom", with(item, R"({"alignment":9})"), group, ItemRect{220, -70, 320, 180}},
        // Centre (0): half the size.
        {"centre", with(item, R"({"alignment":0})"), group, ItemRect{60, 20, 320, 180}},
        {"no alignment", with(item, R"({"alignment":null})"), with(group, R"({"alignment":null})"),
         ItemRect{220, 110, 320, 180}},
        {"group cropped", item, with(group, R"({"cropLeft":100,"cropTop":40})"), ItemRect{170, 90, 320, 180}},
    };
    // The plain row gives x = 200 + 40 x 0.5 = 220. Aligned right, the item starts at 40 - 640 =
    // -600, so x = 200 - 300 = -100. Aligned at the bottom, y = 100 + (20 - 360) x 0.5 = -70.
    // Centred, x = 200 + (40 - 320) x 0.5 = 60. The group's crop is taken off first: 200 + (40 -
    // 100) x 0.5 = 170.
    for (const auto& c : cases) EXPECT_EQ(group_item_rect(c.item, c.group), c.rect) << c.name;
}

// An id is a display name, a colon and a path, and either part may be missing. The name is
// trimmed, and a blank name gives no value instead of an empty string.
TEST(TakeoverDevices, DeviceNamesAndIds) {
    struct Name {
        const char* id;
        std::optional<std::string> name;
    } names[] = {
        {R"(Desk Cam :\\?\usb#vid_1234)", "Desk Cam"},
        {"Desk Cam", "Desk Cam"},
        {"  Desk Cam  ", "Desk Cam"},
        {"Desk Cam:usb#vid", "Desk Cam"},
        {" :x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(device_name_from_id(n.id), n.name) << n.id;

    // If both ids have a path, the paths decide and the names are ignored. If one has none, the
    // names are compared without regard to case or outer blanks. Blank ids match nothing, not even
    // each other, so inputs without a device are not taken for one shared device.
    struct Match {
        const char* a;
        const char* b;
        bool same;
    } matches[] = {
        {R"(Cam:\\?\USB#VID_1)", R"(cam:\\?\usb#vid_1)", true},
        {R"(Desk Cam:\\?\usb#vid_1)", R"(Other name:\\?\USB#vid_1)", true},
        {R"(Cam:\\?\usb#vid_1)", R"(Cam:\\?\usb#vid_2)", false},
        {"Cam", " cam ", true},
        {"Cam", R"(CAM:\\?\usb#vid_1)", true},
        {"Cam", "Other", false},
        {"", "", false},
        {"  ", "  ", false},
        {"Cam", "", false},
    };
    // Each pair is tried both ways round, because callers may pass the two ids in either order.
    for (const auto& m : matches) {
        EXPECT_EQ(device_ids_match(m.a, m.b), m.same) << m.a << " | " << m.b;
        EXPECT_EQ(device_ids_match(m.b, m.a), m.same) << m.b << " | " << m.a;
    }
    using Split = std::pair<std::string, std::string>;
    // A path without a name in front gives an empty name and is not taken for the name itself.
    // Both parts are returned trimmed and in lower case.
    EXPECT_EQ(split_device_id(R"( \\?\USB#X )"), Split("", R"(\\?\usb#x)"));
    // The split is at the colon before the path, so the later colon in 1:2 stays in the path.
    EXPECT_EQ(split_device_id(R"( Cam A :\\?\P#1:2)"), Split("cam a", R"(\\?\p#1:2)"));
    EXPECT_EQ(split_device_id("A : B:C"), Split("a", "b:c"));
    // Only ASCII letters are lowered. The umlaut keeps its case, so names that differ in the case
    // of such a letter are different names.
    EXPECT_EQ(split_device_id("Ä Cam"), Split("Ä cam", ""));
}

TEST(TakeoverRecords, RevertItemsAndGuardsFromBothForms) {
    // The array form goes by position: scene, owner, camera item, lens item, then two values that
    // may be left out.
    auto item = read_json_text<RevertItem>(R"(["Scene", null, 7, 9])");
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(*item, (RevertItem{"Scene", std::nullopt, 7, 9, std::nullopt, std::nullopt}));
    // The object form ignores the unknown key x and accepts a negative id. A restoreDeactivate of
    // false is kept as a value, which is not the same as no value: one says what to restore, the
    // other that nothing is known.
    auto full = read_json_text<RevertItem>(
        R"({"scene":"S","cameraOwner":"G","cameraItemId":-1,"lensItemId":4,"cameraName":null,"restoreDeactivate":false,"x":1})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(*full, (RevertItem{"S", "G", -1, 4, std::nullopt, false}));
    // Each field of a guard has a default, so an empty object and an empty array are both
    // accepted.
    auto guard = read_json_text<GuardRestore>("{}");
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_EQ(*guard, (GuardRestore{"", false}));
    EXPECT_EQ(read_json_text<GuardRestore>(R"(["Cam", true])").value(), (GuardRestore{"Cam", true}));
    EXPECT_EQ(read_json_text<GuardRestore>("[]").value(), (GuardRestore{"", false}));

    struct Bad {
        const char* text;
        const char* reason;
    } items[] = {
        {R"(["Scene", null, 7])", "invalid length 3, expected struct RevertItem with 6 elements"},
        {R"(["Scene", null, 7, 9, "Cam", true, 1])", "invalid length 7, expected fewer elements in array"},
        {R"({"scene":"S","cameraItemId":7})", "missing field `lensItemId`"},
        {R"({"scene":"S","cameraItemId":7.5,"lensItemId":9})", "invalid type: floating point `7.5`, expected i64"},
    };
    // A short array is reported with the full count of 6, although 4 elements are enough. An id of
    // 7.5 is refused and not rounded.
    for (const auto& b : items) EXPECT_EQ(read_json_text<RevertItem>(b.text).error(), b.reason) << b.text;
    EXPECT_EQ(read_json_text<GuardRestore>(R"(["a", true, 1])").error(),
              "invalid length 3, expected fewer elements in array");
    // A default stands in for a missing key only. An explicit null is an error in either field.
    EXPECT_FALSE(read_json_text<GuardRestore>(R"({"inputName":null})"));
    EXPECT_FALSE(read_json_text<GuardRestore>(R"({"priorDeactivate":null})"));

    // Each element is read by its own form, so one list may mix arrays and objects.
    auto list = read_json_text<std::vector<RevertItem>>(R"([["A", null, 1, 2], {"scene":"B","cameraItemId":3,"lensItemId":4}])");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 2u);
    // One bad element fails the whole list, so no shorter list is returned that would leave a
    // scene out unnoticed.
    EXPECT_EQ(read_json_text<std::vector<RevertItem>>(R"([["A", null, 1, 2], 5])").error(),
              "invalid type: integer `5`, expected struct RevertItem");
    EXPECT_EQ(read_json_text<std::vector<GuardRestore>>(R"([{}, "x"])").error(),
              "invalid type: string \"x\", expected struct GuardRestore");
}

// Runs the plan over a connection of its own. The marker is a parameter because it decides which
// items count as the lens and which as cameras.
class TakeoverPlanTest : public ObsTakeoverFixture {
protected:
    ObsWsResult<std::vector<TakeoverPlanScene>> plan(const FakeObs& obs, std::vector<std::string> scenes,
                                                     std::string marker = "qivo lens") {
        return plan_camera_takeover(context(), login(obs), false, scenes, SourceMarker{std::move(marker), {}});
    }
};

TEST_F(TakeoverPlanTest, NoScenesConnectsAndSendsNothing) {
    FakeObs obs;
    // The connection is still opened and closed in the regular way, so an unreachable OBS could
    // show even with no scenes chosen.
    auto result = plan(obs, {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_TRUE(obs.request_ids().empty());
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);
}

TEST_F(TakeoverPlanTest, CamerasGroupsLensItemsAndDeviceNames) {
    FakeObs obs;
    for (const char* s : {"A", "B", "C"}) obs.add_scene(s);
    obs.add_group("Box");
    obs.add_group("LensBox");
    const char* cam_settings = R"({"video_device_id":"Desk Cam :\\\\?\\usb#vid_1234"})";
    const auto cam_a = obs.add_input("Cam", "dshow_input", "A", cam_settings);
    obs.set_item("A", cam_a, true,
                 R"({"sourceWidth":1920,"sourceHeight":1080,"scaleX":0.25,"scaleY":0.25})");
    // This item gets no transform. It is still listed as a camera, with the size 0 by 0.
    const auto cam_b = obs.add_item("B", "Cam");
    const auto box = obs.add_item("C", "Box");
    // The group is hidden while the camera item inside it is enabled. The plan must report that
    // camera as not enabled, since a hidden group does not show its contents.
    obs.set_item("C", box, false,
                 R"({"positionX":200,"positionY":100,"scaleX":0.5,"scaleY":0.5,"sourceWidth":1920,"sourceHeight":1080})");
    const auto cam_in_box = obs.add_item("Box", "Cam");
    // Inside the group, scaled by 0.5, the camera is drawn at 320 by 180.
    obs.set_item("Box", cam_in_box, true,
                 R"({"positionX":40,"positionY":20,"sourceWidth":640,"sourceHeight":360})");
    // The program's virtual camera is a capture input too.
    const auto vcam = obs.add_input("Qivo VirtualCam", "dshow_input", "A");
    // Puts the virtual camera into a group in "B". The plan expects no lens item there, so only a
    // lens lying directly in the scene counts, and the grouped one is not offered as a camera
    // either.
    obs.add_item("LensBox", "Qivo VirtualCam");
    obs.add_item("B", "LensBox");
    // An input that captures nothing, which must not turn up among the cameras.
    obs.add_input("Text", "text_ft2_source_v2", "A");

    auto result = plan(obs, {"A", "B", "C"}, "qivo virtualcam");
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    // "Cam" is listed in three scenes, but its device is asked for once and the name reused.
    EXPECT_EQ(count(obs, "tpds"), 1u);
    // "Box" is the only group that holds a candidate, so one request is enough. "LensBox" holds
    // just the lens.
    EXPECT_EQ(count(obs, "tpg"), 1u);
    using ordered = nlohmann::ordered_json;
    // Compares text, so an ordered JSON type is needed to keep the keys as written here. Sizes are
    // doubles, which makes an unknown size 0.0 and not 0.
    EXPECT_EQ(write_takeover_plan(*result),
              ordered::array({
                  {{"scene", "A"},
                   {"cameras", ordered::array({{{"sceneItemId", cam_a}, {"sourceName", "Cam"}, {"enabled", true},
                                             {"width", 480.0}, {"height", 270.0}, {"deviceName", "Desk Cam"},
                                             {"group", nullptr}}})},
                   {"lensItem", {{"sceneItemId", vcam}, {"enabled", true}}}},
                  {{"scene", "B"},
                   {"cameras", ordered::array({{{"sceneItemId", cam_b}, {"sourceName", "Cam"}, {"enabled", true},
                                             {"width", 0.0}, {"height", 0.0}, {"deviceName", "Desk Cam"},
                                             {"group", nullptr}}})},
                   {"lensItem", nullptr}},
                  {{"scene", "C"},
                   {"cameras", ordered::array({{{"sceneItemId", cam_in_box}, {"sourceName", "Cam"}, {"enabled", false},
                                             {"width", 320.0}, {"height", 180.0}, {"deviceName", "Desk Cam"},
                                             {"group", "Box"}}})},
                   {"lensItem", nullptr}},
              })
                  .dump());
    // Keys in declaration order, not sorted.
    EXPECT_EQ(write_takeover_plan_scene(result->front()).substr(0, 20), R"({"scene":"A","camera)");

    // With another marker the virtual camera is a candidate like any camera.
    auto other = plan(obs, {"A"}, "qivo lens");
    ASSERT_TRUE(other);
    // The marker no longer matches, so the virtual camera moves from the lens item to the list of
    // cameras. It has no device id in its settings, hence no device name.
    ASSERT_EQ(other->front().cameras.size(), 2u);
    EXPECT_EQ(other->front().cameras[1].source_name, "Qivo VirtualCam");
    EXPECT_EQ(other->front().cameras[1].device_name, std::nullopt);
    EXPECT_EQ(other->front().lens_item, std::nullopt);
}

TEST_F(TakeoverPlanTest, AFailedTransformReadsAsNoSizeAndAFailedWalkEndsThePlan) {
    FakeObs obs;
    obs.add_scene("A");
    obs.add_scene("B");
    const auto cam = obs.add_input("Cam", "dshow_input", "A");
    // A full-size transform is set so that a size of 0 can come only from the refused request.
    obs.set_item("A", cam, true, R"({"sourceWidth":1920,"sourceHeight":1080})");
    obs.script("tpt", FakeObsScript{.answer = refusal("tpt")});
    auto result = plan(obs, {"A"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->front().cameras.at(0).width, 0.0);
    EXPECT_EQ(result->front().cameras.at(0).height, 0.0);

    FakeObs refusing;
    refusing.add_scene("A");
    refusing.add_scene("B");
    // Only the walk of "B" is refused, so the walk of "A" succeeds first.
    refusing.script("dwalk", FakeObsScript{.when = data_has(R"("B")"), .answer = refusal("dwalk")});
    // The third scene is there to show that the plan stops at the refusal. Two walks are sent, and
    // the cameras already found in "A" are not returned.
    auto failed = plan(refusing, {"A", "B", "A"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (ObsWsError{ObsWsErrorKind::Rejected, "code 600: gone"}));
    EXPECT_EQ(refusing.request_ids(), (std::vector<std::string>{"dwalk", "dwalk"}));
    ASSERT_TRUE(refusing.wait_for_ended(1));
    // As with a failed takeover, the connection ends without a close frame.
    EXPECT_TRUE(refusing.close_frames().empty());
}

// JSON has no notation for infinity or NaN, so such a size is written as null and the text stays
// readable for a parser.
TEST(TakeoverPlanWriters, SizesThatAreNotFiniteAreNull) {
    CameraCandidate c{3, "Cam", true, std::numeric_limits<double>::infinity(), std::nan(""), std::nullopt, "G"};
    EXPECT_EQ(write_camera_candidate(c),
              R"({"sceneItemId":3,"sourceName":"Cam","enabled":true,"width":null,"height":null,"deviceName":null,"group":"G"})");
    // Written without spaces and in the same key order as the lensItem object of the full plan.
    EXPECT_EQ(write_lens_item_state(LensItemState{5, false}), R"({"sceneItemId":5,"enabled":false})");
}

}  // namespace
}  // namespace qivo::streaming::obs
