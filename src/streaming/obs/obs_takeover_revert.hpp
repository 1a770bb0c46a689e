#pragma once
// Undoes camera-spot takeovers and device-keyed placements: shows the camera
// items again, puts the camera inputs' "deactivate when not showing" back,
// removes the lens items and deletes a lens input that no scene uses any
// more. It works from what the front end kept of the takeover and from what
// OBS holds now, so renamed, re-created or deleted items are handled.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

// One scene of a takeover, as its `TakeoverSceneResult` reported it. A
// `camera_item_id` of zero or less: no camera item was hidden there.
struct RevertItem {
    std::string scene;
    std::optional<std::string> camera_owner;
    std::int64_t camera_item_id = 0;
    std::int64_t lens_item_id = 0;
    std::optional<std::string> camera_name;
    std::optional<bool> restore_deactivate;
    bool operator==(const RevertItem&) const = default;
};
constexpr auto json_record(const RevertItem*) {
    using R = RevertItem;
    return qivo::record("RevertItem", qivo::required("scene", &R::scene), qivo::required("cameraOwner", &R::camera_owner),
                        qivo::required("cameraItemId", &R::camera_item_id),
                        qivo::required("lensItemId", &R::lens_item_id), qivo::field("cameraName", &R::camera_name),
                        qivo::field("restoreDeactivate", &R::restore_deactivate));
}

// An input whose "deactivate when not showing" is put back; an empty name is
// skipped.
struct GuardRestore {
    std::string input_name;
    bool prior_deactivate = false;
    bool operator==(const GuardRestore&) const = default;
};
constexpr auto json_record(const GuardRestore*) {
    using R = GuardRestore;
    return qivo::record("GuardRestore", qivo::field("inputName", &R::input_name),
                        qivo::field("priorDeactivate", &R::prior_deactivate));
}

struct FailedCamera {
    std::string scene;
    std::int64_t camera_item_id = 0;
    bool operator==(const FailedCamera&) const = default;
};
constexpr auto json_record(const FailedCamera*) {
    using R = FailedCamera;
    return qivo::record("FailedCamera", qivo::required("scene", &R::scene),
                        qivo::required("cameraItemId", &R::camera_item_id));
}

struct RevertTakeoverResult {
    std::uint32_t cameras_restored = 0;
    bool input_removed = false;
    std::vector<FailedCamera> failed_cameras;
    bool operator==(const RevertTakeoverResult&) const = default;
};
constexpr auto json_record(const RevertTakeoverResult*) {
    using R = RevertTakeoverResult;
    return qivo::record("RevertTakeoverResult", qivo::required("camerasRestored", &R::cameras_restored),
                        qivo::required("inputRemoved", &R::input_removed),
                        qivo::required("failedCameras", &R::failed_cameras));
}

// Fails on the connection, or when every camera re-enable failed (then
// nothing else is undone).
ObsWsResult<RevertTakeoverResult> revert_camera_takeover(const ObsWsContext& context, const ObsWsLogin& login,
                                                         bool fallback, const std::vector<RevertItem>& takeovers,
                                                         std::string_view camera_input,
                                                         std::optional<bool> restore_deactivate,
                                                         const std::vector<GuardRestore>& device_guards,
                                                         const SourceMarker& marker);

}  // namespace qivo::streaming::obs
