// Scenes and the HUD source against a FakeObs: the scene report, keeping the
// HUD in exactly the chosen scenes, refreshing and rebinding a managed
// input, and the scene switch from the stored settings.
#include "streaming/obs/obs_scenes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/obs_ws_fixture.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/obs/obs_devices.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsOptions;
using testing::FakeObsScript;

// Each test starts its own FakeObs, drives the code against it, then checks both the text that
// comes back and what the fake recorded: its request log, its scenes and its close frames. Some
// tests send a whole command through `call`, while others call the scene functions directly with
// `context()` and `login(obs)`. A successful command answers "ok " followed by JSON, and a failed
// one answers with the bare message.
class ObsScenesTest : public ObsWsFixture {
protected:
    std::string args(const FakeObs& obs, const std::string& extra = "") {
        return json{{"host", "127.0.0.1"}, {"port", obs.port()}}.dump().insert(0, "{\"args\":").append(extra + "}");
    }
    std::string apply(const FakeObs& obs, const json& scenes) {
        // `scenes` has to arrive as a JSON array. A braced list of plain strings becomes one, even
        // with two entries, because nlohmann builds an object only from pairs. Empty braces would
        // not give an array, so choosing no scenes takes `json::array()`.
        json a = {{"args", {{"host", "127.0.0.1"}, {"port", obs.port()}, {"password", nullptr}, {"scenes", scenes}}}};
        return call("obs_ws_apply_scenes", a.dump());
    }
    // The logged requests of one id, their data parsed.
    static std::vector<json> data_of(const FakeObs& obs, std::string_view id) {
        // Ids are matched exactly and the order of the log is kept, so the size tells how often a
        // request was sent, and an empty result shows that it never was.
        std::vector<json> out;
        for (const auto& r : obs.requests())
            if (r.id == id) out.push_back(json::parse(r.data));
        return out;
    }
    static json state(const FakeObs& obs) { return json::parse(obs.state()); }
    // The sources of a scene's items, in order.
    static std::vector<std::string> sources_in(const FakeObs& obs, const std::string& scene) {
        std::vector<std::string> out;
        // The parsed state needs a name: looping straight over a member of the temporary would
        // leave the loop with a dangling reference. As `all` is const, the lookup can't add a
        // missing key, so `scene` must be one the fake has.
        const json all = state(obs);
        for (const auto& item : all["scenes"][scene]) out.push_back(item["source"]);
        return out;
    }
};

// The answer is compared as text, so the order of keys and scenes counts too. Scenes come back
// with the last added first, and `Scene`, which the test doesn't add, comes last.
TEST_F(ObsScenesTest, ReportListsEveryScenePlacingOnlyTheHud) {
    FakeObs obs;
    obs.add_scene("Game");
    obs.add_scene("Cams");
    obs.add_scene("Stills");
    // Counts as the HUD despite its different name and capitals.
    obs.add_input("QIVO overlay", "browser_source", "Game");
    // Browser sources that also start with "Qivo" but belong to other features; `Cams` must still
    // report false.
    for (const char* lens : {"Qivo Lens Cam", "Qivo Remote Cam", "Qivo VirtualCam"}) obs.add_input(lens, "browser_source", "Cams");
    // Has the HUD's exact name but is no browser source, so `Stills` reports false.
    obs.add_input("Qivo HUD", "image_source", "Stills");
    EXPECT_EQ(call("obs_ws_scenes", args(obs)),
              R"(ok {"wsVersion":"5.1.0","currentScene":"Scene","sceneCollection":"Untitled","canvasWidth":1920,)"
              R"("canvasHeight":1080,"scenes":[{"name":"Stills","hasSource":false},{"name":"Cams","hasSource":false},)"
              R"({"name":"Game","hasSource":true},{"name":"Scene","hasSource":false}]})");
    // The close frames are read after the connection has ended, as the command may answer before
    // the fake has logged them. One close frame is expected, carrying no status code.
    ASSERT_TRUE(obs.wait_for_ended(1));
    ASSERT_EQ(obs.close_frames().size(), 1u);
    EXPECT_EQ(obs.close_frames()[0].close_code, std::nullopt);
}

// Each case replaces the answer to one request and checks one key of the report. Bad or missing
// details fall back to a usable value without failing the command; a refused scene list does fail
// it.
TEST_F(ObsScenesTest, ReportReadsOddAnswersLeniently) {
    struct Case {
        const char* id;
        const char* answer;
        const char* key;
        json expected;
    };
    // Fields are judged one by one: a width of -5 doesn't stop the height of 720 from being used.
    // A missing width and a fractional one, 1280.5, both give 1920, and a refused `gscl` gives an
    // empty collection name.
    const Case cases[] = {
        {"cur", R"({"requestId":"cur","requestStatus":{"result":true},"responseData":{"sceneName":"Old"}})",
         "currentScene", "Old"},
        {"cur", R"({"requestId":"cur","requestStatus":{"result":true},"responseData":{"sceneName":7}})",
         "currentScene", "Scene"},
        {"gscl", R"({"requestId":"gscl","requestStatus":{"result":false,"code":204}})", "sceneCollection", ""},
        {"vid", R"({"requestId":"vid","requestStatus":{"result":true},"responseData":{"baseHeight":720}})",
         "canvasWidth", 1920},
        {"vid", R"({"requestId":"vid","requestStatus":{"result":true},"responseData":{"baseWidth":-5,"baseHeight":720}})",
         "canvasHeight", 720},
        {"vid", R"({"requestId":"vid","requestStatus":{"result":true},"responseData":{"baseWidth":1280.5}})",
         "canvasWidth", 1920},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so that no scripted answer carries over into the next.
        FakeObs obs;
        obs.script(c.id, FakeObsScript{.answer = c.answer});
        const std::string answer = call("obs_ws_scenes", args(obs));
        ASSERT_TRUE(answer.starts_with("ok ")) << answer;
        EXPECT_EQ(json::parse(answer.substr(3))[c.key], c.expected) << c.answer;
    }
    // Without the scene list there is nothing to report, so the code and comment from OBS become
    // the error.
    FakeObs refusing;
    refusing.script("scenes", FakeObsScript{.answer = R"({"requestId":"scenes","requestStatus":{"result":false,"code":702,"comment":"x"}})"});
    EXPECT_EQ(call("obs_ws_scenes", args(refusing)), "OBS rejected the request (code 702: x).");
}

TEST_F(ObsScenesTest, ApplyCreatesTheHudOnceAndAddsItToTheOtherChosenScenes) {
    FakeObs obs;
    obs.add_scene("A");
    obs.add_scene("B");
    // The unknown scene is skipped without an error: three names are asked for, but `sceneCount`
    // is 2.
    EXPECT_EQ(apply(obs, {"A", "B", "Not in OBS"}),
              R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":2,"scenesRemoved":0,"sceneCount":2})");
    // `ci` creates the input together with its first scene item; `csi` places the existing input
    // in a further scene. Two scenes therefore take one of each, and both count in `scenesAdded`.
    const auto created = data_of(obs, "ci");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["sceneName"], "B");
    EXPECT_EQ(created[0]["inputName"], "Qivo HUD");
    EXPECT_EQ(created[0]["inputKind"], "browser_source");
    EXPECT_EQ(created[0]["sceneItemEnabled"], true);
    EXPECT_EQ(created[0]["inputSettings"],
              (json{{"height", 1080}, {"restart_when_active", true}, {"shutdown", false}, {"url", obs_page_url(app_)},
                    {"width", 1920}}));
    const auto added = data_of(obs, "csi");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], (json{{"sceneName", "A"}, {"sourceName", "Qivo HUD"}, {"sceneItemEnabled", true}}));
    // The fill, with position and bounds as numbers with a fraction.
    // OBS lists B (added last) first: it gets the new input, A another item.
    const auto fills = obs.requests();
    auto fill = std::find_if(fills.begin(), fills.end(), [](const auto& r) { return r.id == "fill"; });
    ASSERT_NE(fill, fills.end());
    const json fill_data = json::parse(fill->data);
    // Compared as text because nlohmann treats 1080 and 1080.0 as equal, so comparing JSON values
    // would let whole numbers through.
    EXPECT_EQ(fill_data["sceneItemTransform"].dump(),
              R"({"boundsAlignment":0,"boundsHeight":1080.0,"boundsType":"OBS_BOUNDS_STRETCH","boundsWidth":1920.0,)"
              R"("positionX":0.0,"positionY":0.0})");
    EXPECT_EQ(data_of(obs, "fill").size(), 2u);
    EXPECT_EQ(sources_in(obs, "A"), std::vector<std::string>{"Qivo HUD"});
    EXPECT_EQ(sources_in(obs, "B"), std::vector<std::string>{"Qivo HUD"});
}

TEST_F(ObsScenesTest, ApplyKeepsRemovesAndRefreshesAndNeverAsksToRemoveTheInput) {
    FakeObs obs;
    obs.set_canvas(1280, 720);
    obs.add_scene("A");
    obs.add_scene("B");
    obs.add_input("Qivo HUD", "browser_source", "A", R"({"url":"http://old","css":"keep"})");
    obs.add_item("B", "Qivo HUD");
    // A already holds the HUD and is kept, B is not chosen and loses it: 0 added, 1 removed, 1
    // scene in use.
    EXPECT_EQ(apply(obs, {"A"}),
              R"(ok {"canvasWidth":1280,"canvasHeight":720,"scenesAdded":0,"scenesRemoved":1,"sceneCount":1})");
    EXPECT_TRUE(data_of(obs, "ci").empty());
    EXPECT_EQ(sources_in(obs, "B"), std::vector<std::string>{});
    EXPECT_EQ(json::parse(obs.input_settings("Qivo HUD"))["url"], obs_page_url(app_));
    EXPECT_EQ(json::parse(obs.input_settings("Qivo HUD"))["width"], 1280);
    // The stored settings are merged, not replaced: the address and size change while a setting
    // the program doesn't send survives.
    EXPECT_EQ(json::parse(obs.input_settings("Qivo HUD"))["css"], "keep");

    EXPECT_EQ(apply(obs, json::array()),
              R"(ok {"canvasWidth":1280,"canvasHeight":720,"scenesAdded":0,"scenesRemoved":1,"sceneCount":0})");
    EXPECT_EQ(sources_in(obs, "A"), std::vector<std::string>{});
    // OBS deletes the input with its last scene item; the program never asks it to.
    EXPECT_EQ(obs.input_settings("Qivo HUD"), "null");
    EXPECT_TRUE(data_of(obs, "rri").empty());
    EXPECT_EQ(data_of(obs, "seturl").size(), 2u);
}

// Moving the source to other scenes adds it there before removing it from
// the rest, so OBS never deletes it on the way; whichever order OBS lists
// the scenes in.
TEST_F(ObsScenesTest, MovingTheHudToOtherScenesKeepsIt) {
    const std::vector<std::string> orders[] = {{"Gameplay", "Just Chatting"}, {"Just Chatting", "Gameplay"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0]);
        FakeObs obs;
        for (const auto& scene : order) obs.add_scene(scene);
        obs.add_input("Qivo HUD", "browser_source", "Just Chatting", R"({"url":"http://old"})");
        // The HUD starts in `Just Chatting` alone, and neither chosen scene has it, hence 2 added
        // and 1 removed. `Scene` is there from the start in the fake.
        EXPECT_EQ(apply(obs, {"Gameplay", "Scene"}),
                  R"(ok {"canvasWidth":1920,"canvasHeight":1080,"scenesAdded":2,"scenesRemoved":1,"sceneCount":2})");
        EXPECT_EQ(sources_in(obs, "Gameplay"), std::vector<std::string>{"Qivo HUD"});
        EXPECT_EQ(sources_in(obs, "Scene"), std::vector<std::string>{"Qivo HUD"});
        EXPECT_EQ(sources_in(obs, "Just Chatting"), std::vector<std::string>{});
        // The same input, given the current settings; none created.
        EXPECT_EQ(json::parse(obs.input_settings("Qivo HUD"))["url"], obs_page_url(app_));
        EXPECT_TRUE(data_of(obs, "ci").empty());
    }
}

// An image source isn't recognised as the HUD, so the program tries to create one and OBS refuses
// the duplicate name. The refusal reaches the caller, and the connection is still closed with one
// close frame.
TEST_F(ObsScenesTest, AHudNameTakenByAnotherKindIsRefusedByObs) {
    FakeObs obs;
    obs.add_input("Qivo HUD", "image_source", "Scene");
    obs.add_scene("B");
    EXPECT_EQ(apply(obs, {"B"}), "OBS rejected the request (code 601: A source already exists by that input name.).");
    ASSERT_TRUE(obs.wait_for_ended(1));
    EXPECT_EQ(obs.close_frames().size(), 1u);
}

// `args` may also be given as an array by position, in which case its length is checked: 3 values
// where 4 are expected.
TEST_F(ObsScenesTest, ArgumentsThatDoNotDecodeAreRefused) {
    EXPECT_EQ(call("obs_ws_scenes", R"({"args":{"host":"h"}})"),
              "invalid args `args` for command `obs_ws_scenes`: missing field `port`");
    EXPECT_EQ(call("obs_ws_apply_scenes", R"({"args":["h",4455,null]})"),
              "invalid args `args` for command `obs_ws_apply_scenes`: invalid length 3, expected struct "
              "ApplyScenesArgs with 4 elements");
}

TEST_F(ObsScenesTest, ACaptureDeviceTargetIsRebound) {
    FakeObs obs;
    obs.add_scene("A");
    const ObsSourceTarget camera = CaptureDevice{"dev-1"};
    const SourceMarker marker{"qivo virtualcam", {}};
    // The call pauses on the test clock while rebinding, so it runs on another thread and leaves
    // this one free to advance the time.
    auto synced = std::async(std::launch::async, [&] {
        return sync_browser_source_scenes(context(), login(obs), camera, {"A"}, marker, "Qivo VirtualCam", true);
    });
    // Time may be advanced only once the other thread is waiting in the pause; the same handshake
    // is repeated for the second rebind below.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(kRebindPause);
    auto result = synced.get();
    ASSERT_TRUE(result) << obs_ws_error_message(result.error());
    EXPECT_EQ(result->scenes_added, 1u);
    EXPECT_EQ(data_of(obs, "vcxoff").size(), 1u);
    ASSERT_EQ(data_of(obs, "vcxon").size(), 1u);
    EXPECT_EQ(json::parse(obs.input_settings("Qivo VirtualCam"))["video_device_id"], "dev-1");

    // Rebinding alone needs no scene list: the marker finds the input made above, and the total of
    // `vcxon` requests rises from 1 to 2.
    auto rebound = std::async(std::launch::async, [&] { return rebind_source_device(context(), login(obs), camera, marker); });
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(kRebindPause);
    EXPECT_EQ(rebound.get(), true);
    EXPECT_EQ(data_of(obs, "vcxon").size(), 2u);
    // A browser target is never rebound.
    EXPECT_EQ(rebind_source_device(context(), login(obs), BrowserPage{"u"}, hud_source_marker()), false);
}

TEST_F(ObsScenesTest, RefreshUpdatesAnExistingInputOnly) {
    FakeObs obs;
    const ObsSourceTarget page = SizedBrowserPage{"http://page", 640, 360, 30};
    const SourceMarker marker{"qivo lens", {}};
    // With no matching input, refresh returns false and sends no settings; it doesn't create one.
    EXPECT_EQ(refresh_source_input(context(), login(obs), page, marker), false);
    EXPECT_TRUE(data_of(obs, "seturl").empty());
    // Added without naming a scene, and matched although the marker is in lower case and shorter
    // than the name.
    obs.add_input("Qivo Lens Cam", "browser_source");
    EXPECT_EQ(refresh_source_input(context(), login(obs), page, marker), true);
    EXPECT_EQ(obs.input_settings("Qivo Lens Cam"),
              R"({"fps":30,"fps_custom":true,"height":360,"restart_when_active":false,"shutdown":false,)"
              R"("url":"http://page","width":640})");
}

TEST_F(ObsScenesTest, SwitchSceneTrimsTheNameAndUsesTheStoredSettings) {
    FakeObs obs(FakeObsOptions{.password = "pw"});
    obs.add_scene("Game");
    // The command takes nothing but the scene name, so host, port and password come from the
    // store, where the password is kept sealed.
    store()->set(kObsWsKey, json{{"host", "127.0.0.1"},
                                 {"port", obs.port()},
                                 {"password", *sealer_->seal("pw", kObsWsPasswordKeyPath)}});
    EXPECT_EQ(call("obs_switch_scene", R"({"scene":"  Game  "})"), "ok null");
    ASSERT_EQ(data_of(obs, "setscene").size(), 1u);
    EXPECT_EQ(data_of(obs, "setscene")[0], (json{{"sceneName", "Game"}}));
    EXPECT_EQ(state(obs)["program"], "Game");

    EXPECT_EQ(call("obs_switch_scene", R"({"scene":"Nope"})"),
              "OBS rejected the request (code 600: No source was found by the name of `Nope`.).");
    // The two switches above have already connected, so the count is taken here; a name that is
    // blank after trimming must be refused without a new connection.
    const auto connections = obs.connections();
    EXPECT_EQ(call("obs_switch_scene", R"({"scene":"   "})"), "No OBS scene set on this button.");
    EXPECT_EQ(obs.connections(), connections);
}

}  // namespace
}  // namespace qivo::streaming::obs
