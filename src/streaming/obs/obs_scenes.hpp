#pragma once
// Scenes and managed sources in OBS, over obs-websocket: the scene report,
// keeping a source (the HUD browser page, a lens page, a capture device) in
// exactly the chosen scenes, refreshing its settings, and the scene switch;
// with the building blocks the lens operations share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::obs {

// What a managed source shows; the variant fixes its input kind and settings.
struct BrowserPage {
    std::string url;
};
struct SizedBrowserPage {
    std::string url;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
};
struct CaptureDevice {
    std::string device_id;
};
using ObsSourceTarget = std::variant<BrowserPage, SizedBrowserPage, CaptureDevice>;

struct ObsCanvas {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
};

// How a managed source is recognised: its kind equals the target's and its
// lower-cased name contains `marker` and none of the exclusion markers.
struct SourceMarker {
    std::string marker;
    std::vector<std::string> exclusions;
};

// "browser_source" or "dshow_input".
std::string_view source_input_kind(const ObsSourceTarget& target);
// The input settings sent for the target (numbers as integers).
nlohmann::json source_input_settings(const ObsSourceTarget& target, const ObsCanvas& canvas);
bool source_name_matches(std::string_view name, std::string_view marker, const std::vector<std::string>& exclusions);

// --- building blocks on an open connection -------------------------------

// The canvas ("baseWidth", "baseHeight"), each 1920 / 1080 when missing.
ObsWsResult<ObsCanvas> obs_video_size(ObsWsSession& session);
// The first input of the target's kind whose name matches; nothing when none
// does or the request fails.
std::optional<std::string> find_source_input(ObsWsSession& session, const ObsSourceTarget& target,
                                             const SourceMarker& marker);
// The "sceneItemId" of the scene's first item of the target's kind whose
// source name matches; nothing when none does or the request fails.
std::optional<std::int64_t> find_scene_source_item(ObsWsSession& session, std::string_view scene,
                                                   const ObsSourceTarget& target, const SourceMarker& marker);
// Sends the target's settings to the input; the answer is ignored.
void update_source_input(ObsWsSession& session, const ObsSourceTarget& target, std::string_view input_name,
                         const ObsCanvas& canvas);
// Creates the input in the scene (CreateInput) when none is known yet, and
// then knows it; else adds the known input (CreateSceneItem). The new item's
// id (0 when the answer has none).
ObsWsResult<std::int64_t> create_source_item(ObsWsSession& session, std::string_view scene,
                                             std::optional<std::string>& known_input, const ObsSourceTarget& target,
                                             const ObsCanvas& canvas, std::string_view source_name);
// Stretches the item over the whole canvas; the answer is ignored.
void fill_canvas(ObsWsSession& session, std::string_view scene, std::int64_t item_id, const ObsCanvas& canvas);
ObsWsResult<void> set_item_enabled(ObsWsSession& session, std::string_view scene, std::int64_t item_id, bool visible);

// --- operations -----------------------------------------------------------

struct SceneEntry {
    std::string name;
    bool has_source = false;
};
constexpr auto json_record(const SceneEntry*) {
    using R = SceneEntry;
    return qivo::record("SceneEntry", qivo::required("name", &R::name), qivo::required("hasSource", &R::has_source));
}

struct ObsSceneReport {
    std::string ws_version;
    std::string current_scene;
    std::string scene_collection;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::vector<SceneEntry> scenes;
};
constexpr auto json_record(const ObsSceneReport*) {
    using R = ObsSceneReport;
    return qivo::record("ObsSceneReport", qivo::required("wsVersion", &R::ws_version),
                        qivo::required("currentScene", &R::current_scene),
                        qivo::required("sceneCollection", &R::scene_collection),
                        qivo::required("canvasWidth", &R::canvas_width),
                        qivo::required("canvasHeight", &R::canvas_height), qivo::required("scenes", &R::scenes));
}

struct ApplyScenesResult {
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::uint32_t scenes_added = 0;
    std::uint32_t scenes_removed = 0;
    std::uint32_t scene_count = 0;

    bool operator==(const ApplyScenesResult&) const = default;
};
constexpr auto json_record(const ApplyScenesResult*) {
    using R = ApplyScenesResult;
    return qivo::record("ApplyScenesResult", qivo::required("canvasWidth", &R::canvas_width),
                        qivo::required("canvasHeight", &R::canvas_height),
                        qivo::required("scenesAdded", &R::scenes_added),
                        qivo::required("scenesRemoved", &R::scenes_removed),
                        qivo::required("sceneCount", &R::scene_count));
}

ObsWsResult<ObsSceneReport> read_obs_scenes(const ObsWsContext& context, const ObsWsLogin& login,
                                            const ObsSourceTarget& target, const SourceMarker& marker, bool fallback);
// Puts the source in exactly the chosen scenes (exact names), stretched over
// the canvas: adds to the chosen scenes before it removes from the others.
// No request removes the input itself, but OBS deletes it with its last
// scene item (when no scene is chosen). A capture device's input is rebound
// afterwards.
ObsWsResult<ApplyScenesResult> sync_browser_source_scenes(const ObsWsContext& context, const ObsWsLogin& login,
                                                          const ObsSourceTarget& target,
                                                          const std::vector<std::string>& chosen,
                                                          const SourceMarker& marker, std::string_view source_name,
                                                          bool fallback);
// Sends the target's settings to the existing managed input; whether one was
// found.
ObsWsResult<bool> refresh_source_input(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker);
// Rebinds the managed input's capture device (a `CaptureDevice` target only);
// whether the rebind was called.
ObsWsResult<bool> rebind_source_device(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker);

// --- the HUD source and the front-end commands ----------------------------

inline constexpr std::string_view kHudSourceName = "Qivo HUD";
// Marker "qivo", never a lens source.
SourceMarker hud_source_marker();

// The arguments of obs_ws_scenes and obs_ws_apply_scenes.
struct ObsWsArgs {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> password;
};
constexpr auto json_record(const ObsWsArgs*) {
    using R = ObsWsArgs;
    return qivo::record("ObsWsArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password));
}
struct ApplyScenesArgs {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> password;
    std::vector<std::string> scenes;
};
constexpr auto json_record(const ApplyScenesArgs*) {
    using R = ApplyScenesArgs;
    return qivo::record("ApplyScenesArgs", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::field("password", &R::password), qivo::required("scenes", &R::scenes));
}

// The commands' answers: the result, or the error's user text.
Result<ObsSceneReport> obs_ws_scenes(app::App& app, const ObsWsArgs& args);
Result<ApplyScenesResult> obs_ws_apply_scenes(app::App& app, const ApplyScenesArgs& args);
// Switches OBS (reached through the stored "obsWs" record, read leniently)
// to the trimmed scene name.
Status obs_switch_scene(app::App& app, std::string_view scene);

// Binds obs_get_ws_settings, obs_set_ws_settings, obs_ws_scenes,
// obs_ws_apply_scenes and obs_switch_scene.
void bind_obs_ws_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::obs
