#pragma once
// The arguments of the lens hub commands that talk to OBS: the
// obs-websocket server (host, port, optional password) and what the
// operation needs. Each record is read in its object form (by key, unknown
// keys skipped) or its array form (by position, declaration order), with the
// record layer's failure texts; the list answers of the device and plan
// commands are JSON arrays of their records' writers.
//
// Absent / null values: `password` none for both (an empty string is an empty
// password); `cameraInput` of the revert and `deviceName` empty when absent,
// refused when null; `restoreDeactivate` none for both; `deviceGuards` empty
// when absent, refused when null; every other field is required and refused
// when null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_takeover_plan.hpp"
#include "streaming/obs/obs_takeover_revert.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::lens {

// lens_ws_scenes, lens_view_ws_scenes, lens_bridge_ws_scenes,
// lens_vcam_ws_scenes, lens_ws_video_devices, lens_bridge_ws_video_devices,
// lens_latency_test, lens_browser_ws_refresh, lens_vcam_ws_rebind.
struct LensWsScenesArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    bool operator==(const LensWsScenesArgs&) const = default;
};
constexpr auto json_record(const LensWsScenesArgs*) {
    using R = LensWsScenesArgs;
    return qivo::record("LensWsScenesArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password));
}

// lens_ws_apply_scenes, lens_view_ws_apply_scenes,
// lens_bridge_ws_apply_scenes, lens_vcam_ws_apply_scenes.
struct LensWsApplyScenesArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    std::vector<std::string> scenes{};
    bool operator==(const LensWsApplyScenesArgs&) const = default;
};
constexpr auto json_record(const LensWsApplyScenesArgs*) {
    using R = LensWsApplyScenesArgs;
    return qivo::record("LensWsApplyScenesArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("scenes", &R::scenes));
}

// lens_ws_takeover_plan, lens_view_ws_takeover_plan,
// lens_bridge_ws_takeover_plan, lens_vcam_ws_takeover_plan.
struct LensWsTakeoverPlanArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    std::vector<std::string> scenes{};
    bool operator==(const LensWsTakeoverPlanArgs&) const = default;
};
constexpr auto json_record(const LensWsTakeoverPlanArgs*) {
    using R = LensWsTakeoverPlanArgs;
    return qivo::record("LensWsTakeoverPlanArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("scenes", &R::scenes));
}

// lens_ws_apply_takeover, lens_view_ws_apply_takeover,
// lens_bridge_ws_apply_takeover, lens_vcam_ws_apply_takeover.
struct LensWsApplyTakeoverArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    std::vector<std::string> scenes{};
    std::string camera_input{};
    bool operator==(const LensWsApplyTakeoverArgs&) const = default;
};
constexpr auto json_record(const LensWsApplyTakeoverArgs*) {
    using R = LensWsApplyTakeoverArgs;
    return qivo::record("LensWsApplyTakeoverArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("scenes", &R::scenes),
                        qivo::required("cameraInput", &R::camera_input));
}

// lens_ws_revert_takeover, lens_view_ws_revert_takeover,
// lens_bridge_ws_revert_takeover, lens_vcam_ws_revert_takeover. The elements
// of `takeovers` and `deviceGuards` are read by their records' own readers
// (object or array form each).
struct LensWsRevertTakeoverArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    std::vector<streaming::obs::RevertItem> takeovers{};
    std::string camera_input{};
    std::optional<bool> restore_deactivate{};
    std::vector<streaming::obs::GuardRestore> device_guards{};
    bool operator==(const LensWsRevertTakeoverArgs&) const = default;
};
constexpr auto json_record(const LensWsRevertTakeoverArgs*) {
    using R = LensWsRevertTakeoverArgs;
    return qivo::record("LensWsRevertTakeoverArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("takeovers", &R::takeovers),
                        qivo::field("cameraInput", &R::camera_input),
                        qivo::field("restoreDeactivate", &R::restore_deactivate),
                        qivo::field("deviceGuards", &R::device_guards));
}

// lens_ws_apply_placement, lens_bridge_ws_apply_placement,
// lens_vcam_ws_apply_placement: the capture device as a `VideoDevice` of
// the device list gives it.
struct LensWsApplyPlacementArgs {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<std::string> password{};
    std::vector<std::string> scenes{};
    std::string device_id{};
    std::string device_name{};
    bool operator==(const LensWsApplyPlacementArgs&) const = default;
};
constexpr auto json_record(const LensWsApplyPlacementArgs*) {
    using R = LensWsApplyPlacementArgs;
    return qivo::record("LensWsApplyPlacementArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("scenes", &R::scenes),
                        qivo::required("deviceId", &R::device_id), qivo::field("deviceName", &R::device_name));
}

// The obs-websocket server of any of the records.
template <class Args>
streaming::obs::ObsWsLogin lens_ws_login(const Args& args) {
    return streaming::obs::ObsWsLogin{args.host, args.port, args.password};
}

// The list answers: JSON arrays of the elements' own writers, in the order
// given, "[]" when empty.
inline std::string write_lens_video_devices(const std::vector<streaming::obs::VideoDevice>& devices) {
    return qivo::write_json_text(devices);
}
inline std::string write_lens_takeover_plan(const std::vector<streaming::obs::TakeoverPlanScene>& plan) {
    return streaming::obs::write_takeover_plan(plan);
}

}  // namespace qivo::lens
