#pragma once
// Frees a camera device from OBS's other capture inputs so that the lens page
// can open it: guards them with "deactivate when not showing", reports the
// ones that still hold it, and makes OBS close it in the idle ones with a
// hidden show-and-hide cycle off the canvas of the program scene.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"

namespace qivo::streaming::obs {

struct GuardedInput {
    std::string input;
    // Its `deactivate_when_not_showing` before the release changed it.
    bool prior_deactivate = false;
    bool operator==(const GuardedInput&) const = default;
};
struct DeviceHolder {
    std::string input;
    std::string scene;
    // Active on the program output (else only showing, in `scene` = preview).
    bool live = false;
    bool operator==(const DeviceHolder&) const = default;
};
struct DeviceRelease {
    std::vector<GuardedInput> device_guards;
    std::vector<DeviceHolder> device_holders;
    std::vector<std::string> device_released;
};

// Where the release cycle parks its temporary item, and from where on an
// item counts as a stray of an interrupted cycle.
inline constexpr double kReleaseParkPosition = -20000;
inline constexpr double kStrayPositionLimit = -10000;

// Never fails: a failed request only changes what the result reports.
DeviceRelease release_camera_device(ObsWsSession& session, std::string_view camera_input, std::string_view device_id,
                                    const SourceMarker& marker);

// Two `video_device_id` texts name the same device: equal ignoring ASCII
// case, else the same path, else (neither has a path) the same name.
bool device_ids_match(std::string_view a, std::string_view b);
// (name, path) of a device id, trimmed and ASCII lower-cased.
std::pair<std::string, std::string> split_device_id(std::string_view id);

}  // namespace qivo::streaming::obs
