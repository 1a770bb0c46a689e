#pragma once
// The device-keyed lens placement: the lens source goes over every camera
// item, in the chosen scenes, whose capture input (dshow_input) uses a given
// capture device, whatever the input is called; a chosen scene without such
// a camera gets the lens source at a fixed spot in the canvas's lower right
// corner. Then the virtual camera is re-bound (when it is the lens source),
// the device is freed from OBS's other inputs, and the scenes that still
// show the device are reported. The result is the takeover's record, so the
// takeover's revert undoes either.
#include <string_view>
#include <vector>

#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_takeover_apply.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

// The fixed spot of a scene without the device, from the canvas width W and
// height H: w = 0.25 W, h = w × 9 / 16, margin m = 0.02 W, at
// (W − w − m, H − h − m) with alignment 5 (top left), the lens picture
// scaled inside a w × h bounds box.
struct DefaultLensSpot {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
DefaultLensSpot default_lens_spot(const ObsCanvas& canvas);

// Places `lens` over the camera of `device_id` in each of `scenes` (in
// order), on one connection of 10 s reached with the caller's fallback.
// - Empty `scenes` or a blank device id: `Rejected` "pick a camera and at
//   least one scene first", nothing connected.
// - Connection or canvas size failure: that error.
// - A scene whose walk or placement fails is listed in `failedScenes`; when
//   no scene could be placed the first error is the result (the connection
//   is dropped without the close handshake).
// In the result, `cameraName` and `cameraDeviceName` are `device_name`,
// `skippedScenes` is empty, `cameraPriorDeactivate` false, and
// `deviceGuards`, `deviceHolders` and `deviceReleased` are the device
// release's (so that the revert can put the guarded inputs back).
ObsWsResult<ApplyTakeoverResult> apply_lens_placement(const ObsWsContext& context, const ObsWsLogin& login,
                                                      bool fallback, const LensSource& lens,
                                                      const std::vector<std::string>& scenes,
                                                      std::string_view device_id, std::string_view device_name);

}  // namespace qivo::streaming::obs
