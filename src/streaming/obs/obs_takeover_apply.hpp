#pragma once
// The camera-spot takeover: in every chosen scene the lens source is put
// exactly where the chosen camera input is drawn, right above it, shown, and
// the camera item is hidden; then the camera device is freed from OBS's other
// inputs. The result says per scene what was changed, for the revert.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/obs/obs_device_release.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_takeover_plan.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

struct TakeoverSceneResult {
    std::string scene;
    std::optional<std::string> camera_owner;
    std::int64_t camera_item_id = 0;
    std::string camera_name;
    bool camera_hidden = false;
    std::int64_t lens_item_id = 0;
    double bounds_width = 0;
    double bounds_height = 0;
    bool filled_canvas = false;
    bool operator==(const TakeoverSceneResult&) const = default;
};

struct ApplyTakeoverResult {
    std::string camera_name;
    bool lens_input_created = false;
    std::vector<TakeoverSceneResult> scenes;
    std::vector<std::string> skipped_scenes;
    std::vector<std::string> failed_scenes;
    std::vector<std::string> still_visible_in;
    bool camera_prior_deactivate = false;
    std::optional<std::string> camera_device_name;
    std::vector<GuardedInput> device_guards;
    std::vector<DeviceHolder> device_holders;
    std::vector<std::string> device_released;
};

// What the lens source is and how it is recognised and named.
struct LensSource {
    ObsSourceTarget target;
    SourceMarker marker;
    std::string input_name;
};

ObsWsResult<ApplyTakeoverResult> apply_camera_takeover(const ObsWsContext& context, const ObsWsLogin& login,
                                                       bool fallback, const LensSource& lens,
                                                       const std::vector<std::string>& scenes,
                                                       std::string_view camera_input);

// The lens item of `scene`, made (with the lens input when `lens_input`
// knows none yet, which then knows it) when the scene has none.
ObsWsResult<std::int64_t> scene_lens_item(ObsWsSession& session, std::string_view scene, const LensSource& lens,
                                          std::optional<std::string>& lens_input, const ObsCanvas& canvas);

// Places the lens item of `scene` (made, with the input when `lens_input`
// knows none, when the scene has none) over the camera item and hides the
// camera.
ObsWsResult<TakeoverSceneResult> place_lens_over_camera(ObsWsSession& session, std::string_view scene,
                                                        const SceneWalkItem& camera, const LensSource& lens,
                                                        std::optional<std::string>& lens_input,
                                                        const ObsCanvas& canvas);

// JSON text, keys in declaration order.
std::string serialize_apply_takeover_result(const ApplyTakeoverResult& result);
std::string write_takeover_scene_result(const TakeoverSceneResult& result);

}  // namespace qivo::streaming::obs
