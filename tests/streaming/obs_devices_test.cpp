// OBS's capture devices against a FakeObs: borrowing a capture input or
// probing with a hidden one, the device filter, the rebind's time budget
// and pause, and the program scene's name.
#include "streaming/obs/obs_devices.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/obs_ws_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using testing::FakeObs;
using testing::FakeObsScript;

class ObsDevicesTest : public ObsWsFixture {
protected:
    static std::vector<std::string> ids(const FakeObs& obs) { return obs.request_ids(); }
    static std::vector<json> data_of(const FakeObs& obs, std::string_view id) {
        std::vector<json> out;
        for (const auto& r : obs.requests())
            if (r.id == id) out.push_back(json::parse(r.data));
        return out;
    }
};

constexpr const char* kDevices = R"([
    {"itemEnabled":true,"itemName":"  Cam A  ","itemValue":"  dev-a  "},
    {"itemEnabled":false,"itemName":"Off","itemValue":"dev-off"},
    {"itemEnabled":true,"itemName":"Blank","itemValue":"   "},
    {"itemEnabled":true,"itemName":"OBS VIRTUAL CAMERA","itemValue":"dev-obs"},
    {"itemEnabled":true,"itemName":"Qivo VirtualCam","itemValue":"dev-qivo"},
    {"itemName":"No flag","itemValue":"dev-b"},
    {"itemEnabled":true,"itemName":7,"itemValue":"dev-c"}
])";

TEST_F(ObsDevicesTest, BorrowsAnExistingCaptureInputAndFiltersTheList) {
    FakeObs obs;
    obs.add_input("Cam A", "dshow_input", "Scene");
    obs.set_device_items(kDevices);
    auto devices = list_video_devices(context(), login(obs), false);
    ASSERT_TRUE(devices) << obs_ws_error_message(devices.error());
    EXPECT_EQ(*devices, (std::vector<VideoDevice>{{"dev-a", "Cam A"}, {"dev-b", "No flag"}, {"dev-c", ""}}));
    EXPECT_EQ(ids(obs), (std::vector<std::string>{"lvdrp", "lvdl", "lvdp"}));
    EXPECT_EQ(data_of(obs, "lvdp")[0], (json{{"inputName", "Cam A"}, {"propertyName", "video_device_id"}}));
    EXPECT_EQ(write_json_text((*devices)[0]), R"({"deviceId":"dev-a","name":"Cam A"})");
}

TEST_F(ObsDevicesTest, ALeftoverProbeIsReplacedByAFreshHiddenOne) {
    FakeObs obs;
    obs.add_input("Qivo Camera Probe", "dshow_input", "Scene");
    obs.set_device_items(kDevices);
    auto devices = list_video_devices(context(), login(obs), false);
    ASSERT_TRUE(devices) << obs_ws_error_message(devices.error());
    EXPECT_EQ(devices->size(), 3u);
    EXPECT_EQ(ids(obs), (std::vector<std::string>{"lvdrp", "lvdl", "gcps", "lvdc", "lvdp", "lvdx"}));
    EXPECT_EQ(data_of(obs, "lvdc")[0], (json{{"sceneName", "Scene"},
                                             {"inputName", "Qivo Camera Probe"},
                                             {"inputKind", "dshow_input"},
                                             {"inputSettings", {{"video_device_id", ""}}},
                                             {"sceneItemEnabled", false}}));
    EXPECT_EQ(obs.input_settings("Qivo Camera Probe"), "null");  // removed again
}

TEST_F(ObsDevicesTest, TheProbeIsRemovedEvenWhenThePropertyRequestFails) {
    FakeObs obs;
    obs.script("lvdp", FakeObsScript{.answer = R"({"requestId":"lvdp","requestStatus":{"result":false,"code":600,"comment":"gone"}})"});
    auto devices = list_video_devices(context(), login(obs), false);
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.error(), (ObsWsError{ObsWsErrorKind::Rejected, "code 600: gone"}));
    EXPECT_EQ(ids(obs).back(), "lvdx");
    EXPECT_EQ(obs.input_settings("Qivo Camera Probe"), "null");
}

TEST_F(ObsDevicesTest, NoCaptureInputAndNoProgramSceneCreatesNothing) {
    FakeObs obs;
    obs.script("gcps", FakeObsScript{.answer = R"({"requestId":"gcps","requestStatus":{"result":true},"responseData":{}})"});
    auto devices = list_video_devices(context(), login(obs), false);
    ASSERT_FALSE(devices);
    EXPECT_EQ(obs_ws_error_message(devices.error()),
              "OBS rejected the request (no OBS scene available to read the camera list from).");
    EXPECT_EQ(ids(obs), (std::vector<std::string>{"lvdrp", "lvdl", "gcps"}));
    EXPECT_EQ(json::parse(obs.state())["inputs"], json::object());
}

TEST_F(ObsDevicesTest, RebindNeedsEnoughTimeLeftAndPausesBetweenItsSteps) {
    FakeObs obs;
    obs.add_input("Qivo VirtualCam", "dshow_input", "Scene");
    auto session = connect(obs);
    ASSERT_TRUE(session);
    clock_.advance(std::chrono::seconds{10} - std::chrono::milliseconds{1790});
    rebind_capture_input(*session, "Qivo VirtualCam", "dev-1");
    EXPECT_TRUE(ids(obs).empty());

    auto enough = connect(obs);
    ASSERT_TRUE(enough);
    clock_.advance(std::chrono::seconds{10} - kRebindLeastLeft);
    auto rebind = std::async(std::launch::async, [&] { rebind_capture_input(*enough, "Qivo VirtualCam", "dev-1"); });
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    EXPECT_EQ(ids(obs), std::vector<std::string>{"vcxoff"});
    EXPECT_EQ(data_of(obs, "vcxoff")[0]["inputSettings"]["video_device_id"], kRebindPlaceholderId);
    EXPECT_EQ(kRebindPlaceholderId.size(), 100u);
    clock_.advance(kRebindPause);
    rebind.get();
    EXPECT_EQ(ids(obs), (std::vector<std::string>{"vcxoff", "vcxon"}));
    EXPECT_EQ(data_of(obs, "vcxon")[0],
              (json{{"inputName", "Qivo VirtualCam"},
                    {"inputSettings", {{"buffering", 2}, {"res_type", 0}, {"video_device_id", "dev-1"}}}}));
}

TEST_F(ObsDevicesTest, ProgramSceneFromEitherKey) {
    struct Case {
        const char* data;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"currentProgramSceneName":"P","sceneName":"S"})", "P"},
        {R"({"sceneName":"S"})", "S"},
        {R"({"currentProgramSceneName":1})", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeObs obs;
        obs.script("gcps", FakeObsScript{.answer = std::string(R"({"requestId":"gcps","requestStatus":{"result":true},"responseData":)") + c.data + "}"});
        auto session = connect(obs);
        ASSERT_TRUE(session);
        EXPECT_EQ(current_program_scene(*session), c.expected) << c.data;
    }
}

}  // namespace
}  // namespace qivo::streaming::obs
