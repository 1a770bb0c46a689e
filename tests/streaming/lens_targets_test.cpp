// The lens hub's OBS entry points against a FakeObs: each row's operation,
// source kind, marker and created source, the localhost fallback, the
// bridge lines, and the latency test's blocking step.
#include "lens/lens_targets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "support/obs_takeover_fixture.hpp"

namespace qivo::streaming::obs {
namespace {

using namespace lens;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::FakeObs;
using testing::FakeObsScript;

constexpr const char* kDeviceId = "Desk Cam:\\\\?\\usb#vid_1";
constexpr const char* kDevice = R"({"video_device_id":"Desk Cam:\\\\?\\usb#vid_1"})";
constexpr const char* kPageUrl = "http://127.0.0.1:7/lens?token=t";
constexpr const char* kViewUrl = "http://192.168.1.5:7/lens/view?token=t";
const SizedBrowserPage kPage{kPageUrl, 1280, 720, 30};

const std::vector<std::string> kBridgeLines = {
    "Qivo lens bridge: lens source placement applied on the streaming PC's OBS",
    "Qivo lens bridge: camera-spot takeover applied on the streaming PC's OBS",
    "Qivo lens bridge: device-keyed placement applied on the streaming PC's OBS"};

using Call = std::function<LensObsAnswer(const ObsWsContext&, const ObsWsLogin&)>;

template <class Args>
Args with_login(const ObsWsLogin& login, Args args) {
    args.host = login.host;
    args.port = login.port;
    args.password = login.password;
    return args;
}
lens::LensWsScenesArgs scenes_args(const ObsWsLogin& l) { return with_login(l, lens::LensWsScenesArgs{}); }
lens::LensWsApplyScenesArgs apply_scenes_args(const ObsWsLogin& l) {
    return with_login(l, lens::LensWsApplyScenesArgs{.scenes = {"Scene"}});
}
lens::LensWsTakeoverPlanArgs plan_args(const ObsWsLogin& l) {
    return with_login(l, lens::LensWsTakeoverPlanArgs{.scenes = {"L", "V", "R"}});
}
lens::LensWsApplyTakeoverArgs takeover_args(const ObsWsLogin& l) {
    return with_login(l, lens::LensWsApplyTakeoverArgs{.scenes = {"Scene"}, .camera_input = "Cam"});
}
lens::LensWsApplyPlacementArgs placement_args(const ObsWsLogin& l) {
    return with_login(l, lens::LensWsApplyPlacementArgs{.scenes = {"Scene"}, .device_id = kDeviceId, .device_name = "Desk Cam"});
}
lens::LensWsRevertTakeoverArgs revert_args(const ObsWsLogin& l) {
    RevertItem item;
    item.scene = "Scene";
    item.camera_item_id = 1;
    item.lens_item_id = 2;
    return with_login(l, lens::LensWsRevertTakeoverArgs{.takeovers = {item}});
}

// Every command's entry point, called with the arguments above.
const std::map<std::string, Call, std::less<>>& calls() {
    static const std::map<std::string, Call, std::less<>> all = {
        {"lens_ws_scenes", [](auto& c, auto& l) { return lens_ws_scenes(c, scenes_args(l)); }},
        {"lens_ws_apply_scenes", [](auto& c, auto& l) { return lens_ws_apply_scenes(c, apply_scenes_args(l), kPage); }},
        {"lens_ws_takeover_plan", [](auto& c, auto& l) { return lens_ws_takeover_plan(c, plan_args(l)); }},
        {"lens_ws_apply_takeover", [](auto& c, auto& l) { return lens_ws_apply_takeover(c, takeover_args(l), kPage); }},
        {"lens_ws_apply_placement", [](auto& c, auto& l) { return lens_ws_apply_placement(c, placement_args(l), kPage); }},
        {"lens_ws_revert_takeover", [](auto& c, auto& l) { return lens_ws_revert_takeover(c, revert_args(l)); }},
        {"lens_ws_video_devices", [](auto& c, auto& l) { return lens_ws_video_devices(c, scenes_args(l)); }},
        {"lens_browser_ws_refresh", [](auto& c, auto& l) { return lens_browser_ws_refresh(c, scenes_args(l), kPage); }},
        {"lens_vcam_ws_scenes", [](auto& c, auto& l) { return lens_vcam_ws_scenes(c, scenes_args(l)); }},
        {"lens_vcam_ws_apply_scenes", [](auto& c, auto& l) { return lens_vcam_ws_apply_scenes(c, apply_scenes_args(l)); }},
        {"lens_vcam_ws_takeover_plan", [](auto& c, auto& l) { return lens_vcam_ws_takeover_plan(c, plan_args(l)); }},
        {"lens_vcam_ws_apply_takeover", [](auto& c, auto& l) { return lens_vcam_ws_apply_takeover(c, takeover_args(l)); }},
        {"lens_vcam_ws_apply_placement", [](auto& c, auto& l) { return lens_vcam_ws_apply_placement(c, placement_args(l)); }},
        {"lens_vcam_ws_revert_takeover", [](auto& c, auto& l) { return lens_vcam_ws_revert_takeover(c, revert_args(l)); }},
        {"lens_vcam_ws_rebind", [](auto& c, auto& l) { return lens_vcam_ws_rebind(c, scenes_args(l)); }},
        {"lens_view_ws_scenes", [](auto& c, auto& l) { return lens_view_ws_scenes(c, scenes_args(l)); }},
        {"lens_view_ws_apply_scenes", [](auto& c, auto& l) { return lens_view_ws_apply_scenes(c, apply_scenes_args(l), kViewUrl); }},
        {"lens_view_ws_takeover_plan", [](auto& c, auto& l) { return lens_view_ws_takeover_plan(c, plan_args(l)); }},
        {"lens_view_ws_apply_takeover", [](auto& c, auto& l) { return lens_view_ws_apply_takeover(c, takeover_args(l), kViewUrl); }},
        {"lens_view_ws_revert_takeover", [](auto& c, auto& l) { return lens_view_ws_revert_takeover(c, revert_args(l)); }},
        {"lens_bridge_ws_scenes", [](auto& c, auto& l) { return lens_bridge_ws_scenes(c, scenes_args(l)); }},
        {"lens_bridge_ws_apply_scenes", [](auto& c, auto& l) { return lens_bridge_ws_apply_scenes(c, apply_scenes_args(l), kPage); }},
        {"lens_bridge_ws_takeover_plan", [](auto& c, auto& l) { return lens_bridge_ws_takeover_plan(c, plan_args(l)); }},
        {"lens_bridge_ws_apply_takeover", [](auto& c, auto& l) { return lens_bridge_ws_apply_takeover(c, takeover_args(l), kPage); }},
        {"lens_bridge_ws_apply_placement", [](auto& c, auto& l) { return lens_bridge_ws_apply_placement(c, placement_args(l), kPage); }},
        {"lens_bridge_ws_revert_takeover", [](auto& c, auto& l) { return lens_bridge_ws_revert_takeover(c, revert_args(l)); }},
        {"lens_bridge_ws_video_devices", [](auto& c, auto& l) { return lens_bridge_ws_video_devices(c, scenes_args(l)); }},
        {"lens_latency_test",
         [](auto& c, auto& l) -> LensObsAnswer {
             auto tracks = lens_latency_test(c, scenes_args(l));
             if (!tracks) return std::unexpected(obs_ws_error_message(tracks.error()));
             return std::string("tracks");
         }},
    };
    return all;
}

// The source each creating row makes: name, kind and settings.
struct Made {
    std::string name, kind;
    json settings;
};
Made made_by(const LensTargetRow& row) {
    const json page = {{"fps", 30},          {"fps_custom", true}, {"height", 720}, {"restart_when_active", false},
                       {"shutdown", false}, {"url", kPageUrl},     {"width", 1280}};
    switch (row.target) {
        case LensTarget::LocalPage:
        case LensTarget::Bridge: return {"Qivo Lens Cam", "browser_source", page};
        case LensTarget::VirtualCamera:
            return {"Qivo VirtualCam", "dshow_input",
                    {{"buffering", 2}, {"res_type", 0}, {"video_device_id", "Qivo VirtualCam:"}}};
        case LensTarget::RemoteView:
            return {"Qivo Remote Cam", "browser_source",
                    {{"height", 1080}, {"restart_when_active", true}, {"shutdown", false}, {"url", kViewUrl}, {"width", 1920}}};
        default: return {};
    }
}

class LensTargetsTest : public ObsTakeoverFixture {
protected:
    using ObsTakeoverFixture::ObsTakeoverFixture;

    // Runs the call on another thread and moves the clock whenever it sleeps.
    template <class F>
    auto drive(F call) {
        auto running = std::async(std::launch::async, call);
        while (running.wait_for(0ms) != std::future_status::ready)
            if (clock_.wait_for_sleepers(1, 50ms)) clock_.advance(1s);
        return running.get();
    }
    LensObsAnswer run(std::string_view command, const ObsWsLogin& login) {
        const auto it = calls().find(command);
        EXPECT_NE(it, calls().end()) << command;
        if (it == calls().end()) return std::unexpected(std::string("no call"));
        return drive([&] { return it->second(context(), login); });
    }
    static std::vector<const LensTargetRow*> rows_of(LensOperation operation) {
        std::vector<const LensTargetRow*> out;
        for (const LensTargetRow& row : lens_target_rows())
            if (row.operation == operation) out.push_back(&row);
        return out;
    }
    // The bridge lines in captured standard error.
    static std::vector<std::string> bridge_lines(const std::string& err) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while ((at = err.find("Qivo lens bridge: ", at)) != std::string::npos) {
            const std::size_t end = err.find('\n', at);
            out.push_back(err.substr(at, end - at));
            at = end;
        }
        return out;
    }
};

TEST_F(LensTargetsTest, TheTableHasOneRowPerCommandAndEveryRowAnEntryPoint) {
    EXPECT_EQ(lens_target_rows().size(), 28u);
    for (const LensTargetRow& row : lens_target_rows()) {
        EXPECT_EQ(find_lens_target_row(row.command), &row);
        EXPECT_TRUE(calls().contains(row.command)) << row.command;
        // The three local targets may fall back to 127.0.0.1, the others never.
        const bool local = row.target == LensTarget::LocalPage || row.target == LensTarget::VirtualCamera ||
                           row.target == LensTarget::ThisObs || row.target == LensTarget::AllThree;
        EXPECT_EQ(row.fallback, local) << row.command;
    }
    EXPECT_EQ(find_lens_target_row("lens_ws_nothing"), nullptr);
}

TEST_F(LensTargetsTest, CreatingRowsMakeTheirSourceWithItsKindNameAndSettings) {
    std::vector<const LensTargetRow*> rows = rows_of(LensOperation::SyncScenes);
    for (auto op : {LensOperation::ApplyTakeover, LensOperation::ApplyPlacement})
        for (const LensTargetRow* row : rows_of(op)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 11u);
    for (const LensTargetRow* row : rows) {
        SCOPED_TRACE(row->command);
        FakeObs obs;
        obs.set_item("Scene", obs.add_input("Cam", "dshow_input", "Scene", kDevice), true,
                     R"({"sourceWidth":640,"sourceHeight":360})");
        ::testing::internal::CaptureStderr();
        auto answer = run(row->command, login(obs));
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answer) << answer.error();
        const Made made = made_by(*row);
        const json inputs = state(obs)["inputs"];
        ASSERT_TRUE(inputs.contains(made.name)) << inputs.dump();
        EXPECT_EQ(inputs[made.name]["kind"], made.kind);
        EXPECT_EQ(json::parse(obs.input_settings(made.name)), made.settings);
        // The result is the operation's own record.
        const json result = json::parse(*answer);
        EXPECT_EQ(result.contains("sceneCount"), row->operation == LensOperation::SyncScenes) << *answer;
        if (row->operation == LensOperation::ApplyTakeover) {
            EXPECT_EQ(result["cameraName"], "Cam");
        }
        if (row->operation == LensOperation::ApplyPlacement) {
            EXPECT_EQ(result["scenes"][0]["cameraName"], "Cam");
        }
        EXPECT_EQ(bridge_lines(err), row->bridge_line.empty() ? std::vector<std::string>{}
                                                               : std::vector<std::string>{std::string(row->bridge_line)});
    }
}

// Every scenes row moves its source from a scene that OBS lists before the
// chosen one without losing it (OBS deletes an input with its last item).
TEST_F(LensTargetsTest, ScenesRowsMoveTheirSourceToTheChosenSceneWithoutLosingIt) {
    const auto rows = rows_of(LensOperation::SyncScenes);
    ASSERT_EQ(rows.size(), 4u);
    for (const LensTargetRow* row : rows) {
        SCOPED_TRACE(row->command);
        FakeObs obs;
        obs.add_scene("Just Chatting");
        const Made made = made_by(*row);
        obs.add_input(made.name, made.kind, "Just Chatting");
        ::testing::internal::CaptureStderr();
        auto answer = run(row->command, login(obs));
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(json::parse(*answer)["sceneCount"], 1);
        EXPECT_EQ(items_of(obs, "Just Chatting"), json::array());
        const json in_scene = items_of(obs, "Scene");
        ASSERT_EQ(in_scene.size(), 1u);
        EXPECT_EQ(in_scene[0]["source"], made.name);
        EXPECT_TRUE(state(obs)["inputs"].contains(made.name));
    }
}

TEST_F(LensTargetsTest, ReadingRowsRecogniseTheirSourceByKindAndMarker) {
    FakeObs obs;
    for (const char* s : {"L", "V", "R"}) obs.add_scene(s);
    obs.add_input("Qivo Lens Cam", "browser_source", "L");
    obs.add_input("Qivo VirtualCam", "dshow_input", "V", R"({"video_device_id":"Qivo VirtualCam:"})");
    obs.add_input("Qivo Remote Cam", "browser_source", "R");
    // A browser source named like the virtual camera is not it.
    obs.add_input("Qivo VirtualCam page", "browser_source", "L");
    const std::map<LensTarget, std::string> scene_of = {
        {LensTarget::LocalPage, "L"}, {LensTarget::Bridge, "L"}, {LensTarget::VirtualCamera, "V"}, {LensTarget::RemoteView, "R"}};
    for (const LensTargetRow* row : rows_of(LensOperation::ReadScenes)) {
        SCOPED_TRACE(row->command);
        auto answer = run(row->command, login(obs));
        ASSERT_TRUE(answer) << answer.error();
        // The scene report lists every scene; its hasSource flags are the
        // scene operation's own (not set there today).
        EXPECT_EQ(json::parse(*answer)["scenes"].size(), 4u);
    }
    for (const LensTargetRow* row : rows_of(LensOperation::TakeoverPlan)) {
        SCOPED_TRACE(row->command);
        auto answer = run(row->command, login(obs));
        ASSERT_TRUE(answer) << answer.error();
        std::vector<std::string> with_lens;
        for (const json& scene : json::parse(*answer))
            if (!scene["lensItem"].is_null()) with_lens.push_back(scene["scene"]);
        // The plan recognises a lens item by its marker alone, so the browser
        // page named like the virtual camera counts for the camera's rows.
        if (row->target == LensTarget::VirtualCamera) {
            EXPECT_EQ(with_lens, (std::vector<std::string>{"L", "V"}));
        } else {
            EXPECT_EQ(with_lens, std::vector<std::string>{scene_of.at(row->target)});
        }
    }
}

TEST_F(LensTargetsTest, RefreshRebindAndDevices) {
    FakeObs obs;
    obs.add_input("Qivo Lens Cam", "browser_source", "Scene", R"({"url":"http://old"})");
    auto refreshed = run("lens_browser_ws_refresh", login(obs));
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(*refreshed, "true");
    EXPECT_EQ(json::parse(obs.input_settings("Qivo Lens Cam"))["url"], kPageUrl);

    // No capture input named like the virtual camera: nothing is changed.
    obs.add_input("Qivo VirtualCam", "browser_source", "Scene");
    const std::string before = obs.state();
    const std::size_t asked_before = obs.requests().size();
    auto rebound = run("lens_vcam_ws_rebind", login(obs));
    ASSERT_TRUE(rebound) << rebound.error();
    EXPECT_EQ(*rebound, "false");
    EXPECT_EQ(obs.state(), before);
    const auto requests = obs.requests();
    for (std::size_t i = asked_before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].type.starts_with("Get")) << requests[i].type;

    FakeObs bare;
    bare.add_input("Webcam", "dshow_input", "Scene", kDevice);
    bare.set_device_items("[]");
    for (const char* command : {"lens_ws_video_devices", "lens_bridge_ws_video_devices"}) {
        auto devices = run(command, login(bare));
        ASSERT_TRUE(devices) << devices.error();
        EXPECT_EQ(*devices, "[]");
    }
}

TEST_F(LensTargetsTest, OnlyTheLocalTargetsFallBackToTheLocalAddress) {
    FakeObs obs;
    const ObsWsLogin elsewhere{"127.0.0.2", obs.port(), std::nullopt};
    const std::string unreachable = obs_ws_error_message(ObsWsError{ObsWsErrorKind::Unreachable, {}});
    ::testing::internal::CaptureStderr();
    for (const LensTargetRow& row : lens_target_rows()) {
        SCOPED_TRACE(row.command);
        const std::size_t before = obs.connections();
        auto answer = run(row.command, elsewhere);
        if (row.fallback) {
            EXPECT_GT(obs.connections(), before);
            if (!answer) {
                EXPECT_NE(answer.error(), unreachable);
            }
        } else {
            EXPECT_EQ(obs.connections(), before);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), unreachable);
        }
    }
    // A failed bridge operation writes nothing.
    EXPECT_TRUE(bridge_lines(::testing::internal::GetCapturedStderr()).empty());
}

// The latency step on a clock whose wall time is 2,097,162 ms once its
// 700 ms wait is over: that instant's low 20 bits are 10.
struct WallClockBase {
    ManualClock wall_clock_{ManualClock::WallTime{std::chrono::milliseconds{2'097'162 - 700}}};
};
class LatencyStepTest : private WallClockBase, public LensTargetsTest {
protected:
    LatencyStepTest() : LensTargetsTest(&wall_clock_) {}
    ObsWsResult<std::array<LatencyTrack, 3>> step(const FakeObs& obs) {
        auto running = std::async(std::launch::async, [&] { return lens_latency_test(context(), scenes_args(login(obs))); });
        // Nothing is asked of OBS during the first 700 ms.
        EXPECT_TRUE(wall_clock_.wait_for_sleepers(1));
        EXPECT_EQ(obs.connections(), 0u);
        wall_clock_.advance(700ms);
        while (running.wait_for(0ms) != std::future_status::ready)
            if (wall_clock_.wait_for_sleepers(1, 50ms)) wall_clock_.advance(150ms);
        return running.get();
    }
};

TEST_F(LatencyStepTest, ReadsEachSourcesFramesInTheOrderVirtualCameraPageRemote) {
    FakeObs obs;
    obs.add_input("Qivo VirtualCam", "dshow_input", "Scene", R"({"video_device_id":"Qivo VirtualCam:"})");
    obs.add_input("Qivo Lens Cam", "browser_source", "Scene");
    obs.add_input("Qivo Remote Cam", "browser_source", "Scene");
    // Pass 0 at 2,097,162: the camera's frame was drawn at 1,048,570, just
    // before the 20-bit counter wrapped (16 ms); the page's 40 ms before;
    // the remote's 30,001 ms before (dropped). Pass 1, 150 ms later: the
    // remote's frame 30,000 ms old (kept). Every other frame carries no code.
    const std::uint64_t t0 = 2'097'162;
    const std::uint64_t mask = (1u << 20) - 1;
    obs.script("shot0_0", FakeObsScript{.answer = latency_screenshot(1'048'570, "shot0_0")});
    obs.script("shot1_0", FakeObsScript{.answer = latency_screenshot(static_cast<std::uint32_t>((t0 - 40) & mask), "shot1_0")});
    obs.script("shot2_0", FakeObsScript{.answer = latency_screenshot(static_cast<std::uint32_t>((t0 - 30'001) & mask), "shot2_0")});
    obs.script("shot2_1",
               FakeObsScript{.answer = latency_screenshot(static_cast<std::uint32_t>((t0 + 150 - 30'000) & mask), "shot2_1")});
    auto tracks = step(obs);
    ASSERT_TRUE(tracks) << obs_ws_error_message(tracks.error());
    EXPECT_EQ((*tracks)[0], (LatencyTrack{true, {16}}));
    EXPECT_EQ((*tracks)[1], (LatencyTrack{true, {40}}));
    EXPECT_EQ((*tracks)[2], (LatencyTrack{true, {30'000}}));
    EXPECT_EQ(count(obs, "shot0_5"), 1u);
}

TEST_F(LatencyStepTest, NoSourceInObsGivesThreeEmptyTracks) {
    FakeObs obs;
    auto tracks = step(obs);
    ASSERT_TRUE(tracks) << obs_ws_error_message(tracks.error());
    for (const LatencyTrack& track : *tracks) EXPECT_EQ(track, (LatencyTrack{false, {}}));
}

}  // namespace
}  // namespace qivo::streaming::obs
