#pragma once
// OBS's video capture devices over obs-websocket: the device list (read from
// the property list of a capture input, borrowed or a hidden probe), the
// rebind that makes OBS re-open a capture input's device, and the program
// scene's name.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

inline constexpr std::string_view kCameraProbeName = "Qivo Camera Probe";
// The device id a rebind points the input at for a moment (100 characters).
inline constexpr std::string_view kRebindPlaceholderId =
    "qivo-rebind:@device:sw:{00000000-0000-0000-0000-000000000000}\\{00000000-0000-0000-0000-000000000000}";
// The least time left before the connection's deadline for a rebind, and the
// pause between its two steps.
inline constexpr std::chrono::milliseconds kRebindLeastLeft{1800};
inline constexpr std::chrono::milliseconds kRebindPause{400};

struct VideoDevice {
    std::string device_id;
    std::string name;

    bool operator==(const VideoDevice&) const = default;
};
constexpr auto json_record(const VideoDevice*) {
    using R = VideoDevice;
    return qivo::record("VideoDevice", qivo::required("deviceId", &R::device_id), qivo::required("name", &R::name));
}

// The capture devices OBS offers, without the virtual cameras; opens and
// closes its own connection (budget 10 s).
ObsWsResult<std::vector<VideoDevice>> list_video_devices(const ObsWsContext& context, const ObsWsLogin& login,
                                                         bool fallback);
// Points the input at a placeholder device and, 400 ms later (on the
// connection's clock), back at `device_id`; does nothing when less than
// 1.8 s of the connection's budget is left. Never fails.
void rebind_capture_input(ObsWsSession& session, std::string_view input_name, std::string_view device_id);
// The program scene's name; nothing when OBS does not tell it.
std::optional<std::string> current_program_scene(ObsWsSession& session);

}  // namespace qivo::streaming::obs
