/*
 * Maps the scene, device, refresh and rebind command names to instances of the shared handler
 * template. Each row fixes at compile time which record is read, which entry point runs and
 * whether the virtual camera must be live first.
 */
#include "lens/lens_obs_table.hpp"

#include <array>

// The lens hub's OBS commands: the scene, device, refresh and rebind commands.
namespace qivo::lens::obs_table {

namespace {

using Scenes = LensWsScenesArgs;
using ApplyScenes = LensWsApplyScenesArgs;
// Set on the virtual camera's scene apply and rebind; listing its scenes goes without the check.
constexpr Needs kLive = Needs::LiveCamera;

// For example, "lens_vcam_ws_rebind" reads host, port and password, fails with the not-ready text
// unless the camera is running, and only then calls its entry point. A new row needs the array
// size raised too.
constexpr std::array<LensObsCommand, 12> kCommands{{
    {"lens_ws_scenes", &run_lens_obs<Scenes, &lens_ws_scenes>},
    {"lens_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_ws_apply_scenes>},
    {"lens_ws_video_devices", &run_lens_obs<Scenes, &lens_ws_video_devices>},
    {"lens_browser_ws_refresh", &run_lens_obs<Scenes, &lens_browser_ws_refresh>},
    {"lens_vcam_ws_scenes", &run_lens_obs<Scenes, &lens_vcam_ws_scenes>},
    {"lens_vcam_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_vcam_ws_apply_scenes, kLive>},
    {"lens_vcam_ws_rebind", &run_lens_obs<Scenes, &lens_vcam_ws_rebind, kLive>},
    {"lens_view_ws_scenes", &run_lens_obs<Scenes, &lens_view_ws_scenes>},
    {"lens_view_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_view_ws_apply_scenes>},
    {"lens_bridge_ws_scenes", &run_lens_obs<Scenes, &lens_bridge_ws_scenes>},
    {"lens_bridge_ws_apply_scenes", &run_lens_obs<ApplyScenes, &lens_bridge_ws_apply_scenes>},
    {"lens_bridge_ws_video_devices", &run_lens_obs<Scenes, &lens_bridge_ws_video_devices>},
}};

}  // namespace

void bind_scene_commands(app::Dispatcher& d) { bind_all(d, kCommands); }

}  // namespace qivo::lens::obs_table
