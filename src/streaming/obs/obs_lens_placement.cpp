#include "streaming/obs/obs_lens_placement.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/text.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_takeover_plan.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

ObsWsError rejected(std::string text) { return ObsWsError{ObsWsErrorKind::Rejected, std::move(text)}; }

// The item is a capture input other than the lens source whose input uses
// the device; asks OBS for the input's settings (request `request_id`).
bool uses_device(ObsWsSession& session, const SceneWalkItem& item, std::string_view device_id,
                 const SourceMarker& marker, std::string_view request_id) {
    if (item.input_kind != "dshow_input" || !item.source_name || item.source_name->empty()) return false;
    if (source_name_matches(*item.source_name, marker.marker, marker.exclusions)) return false;
    auto answer = obs_ws_request(session, "GetInputSettings", request_id, json{{"inputName", *item.source_name}});
    if (!answer) return false;
    const json* settings = answer_object(*answer, "inputSettings");
    const std::string used = settings ? answer_text(*settings, "video_device_id").value_or("") : std::string();
    return device_ids_match(device_id, used);
}

// The camera of the device in a walk: the first shown candidate, else the
// first candidate; no more inputs are asked about once a shown one is met.
const SceneWalkItem* device_camera(ObsWsSession& session, const std::vector<SceneWalkItem>& items,
                                   std::string_view device_id, const SourceMarker& marker) {
    const SceneWalkItem* first = nullptr;
    for (const SceneWalkItem& item : items) {
        if (!uses_device(session, item, device_id, marker, "fdis")) continue;
        if (item.visible()) return &item;
        if (!first) first = &item;
    }
    return first;
}

// The scene shows the device: only shown items are asked about.
bool shows_device(ObsWsSession& session, const std::vector<SceneWalkItem>& items, std::string_view device_id,
                  const SourceMarker& marker) {
    for (const SceneWalkItem& item : items)
        if (item.visible() && uses_device(session, item, device_id, marker, "dsvi")) return true;
    return false;
}

// The lens item of a scene without the device, at the default spot.
ObsWsResult<TakeoverSceneResult> place_at_default_spot(ObsWsSession& session, std::string_view scene,
                                                       const LensSource& lens, std::optional<std::string>& lens_input,
                                                       const ObsCanvas& canvas, const DefaultLensSpot& spot) {
    auto lens_item = scene_lens_item(session, scene, lens, lens_input, canvas);
    if (!lens_item) return std::unexpected(lens_item.error());
    const std::int64_t lens_id = *lens_item;
    const json transform{{"positionX", spot.x},
                         {"positionY", spot.y},
                         {"alignment", 5},
                         {"rotation", 0.0},
                         {"boundsType", "OBS_BOUNDS_SCALE_INNER"},
                         {"boundsWidth", spot.width},
                         {"boundsHeight", spot.height},
                         {"boundsAlignment", 0}};
    (void)obs_ws_request(session, "SetSceneItemTransform", "pdbt",
                         json{{"sceneName", scene}, {"sceneItemId", lens_id}, {"sceneItemTransform", transform}});
    if (auto shown = set_item_enabled(session, scene, lens_id, true); !shown) return std::unexpected(shown.error());
    TakeoverSceneResult out;
    out.scene = std::string(scene);
    out.camera_item_id = -1;
    out.lens_item_id = lens_id;
    out.bounds_width = spot.width;
    out.bounds_height = spot.height;
    return out;
}

}  // namespace

DefaultLensSpot default_lens_spot(const ObsCanvas& canvas) {
    const double W = canvas.width;
    const double H = canvas.height;
    const double w = 0.25 * W;
    const double h = w * 9 / 16;
    const double m = 0.02 * W;
    return DefaultLensSpot{W - w - m, H - h - m, w, h};
}

ObsWsResult<ApplyTakeoverResult> apply_lens_placement(const ObsWsContext& context, const ObsWsLogin& login,
                                                      bool fallback, const LensSource& lens,
                                                      const std::vector<std::string>& scenes,
                                                      std::string_view device_id, std::string_view device_name) {
    if (scenes.empty() || trim_ws(device_id).empty())
        return std::unexpected(rejected("pick a camera and at least one scene first"));
    auto session =
        obs_ws_connect(context, login.host, login.port, login.password, fallback, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());
    auto canvas = obs_video_size(*session);
    if (!canvas) {
        session->drop();
        return std::unexpected(canvas.error());
    }
    const DefaultLensSpot spot = default_lens_spot(*canvas);

    std::optional<std::string> lens_input = find_source_input(*session, lens.target, lens.marker);
    const bool found_lens_input = lens_input.has_value();
    if (lens_input) update_source_input(*session, lens.target, *lens_input, *canvas);

    ApplyTakeoverResult result;
    result.camera_name = std::string(device_name);
    result.camera_device_name = std::string(device_name);
    std::optional<ObsWsError> first_error;
    auto failed = [&](const std::string& scene, const ObsWsError& error) {
        result.failed_scenes.push_back(scene);
        if (!first_error) first_error = error;
    };
    for (const std::string& scene : scenes) {
        auto items = walk_scene_items(*session, scene);
        if (!items) {
            failed(scene, items.error());
            continue;
        }
        const SceneWalkItem* camera = device_camera(*session, *items, device_id, lens.marker);
        auto placed = camera ? place_lens_over_camera(*session, scene, *camera, lens, lens_input, *canvas)
                             : place_at_default_spot(*session, scene, lens, lens_input, *canvas, spot);
        if (placed)
            result.scenes.push_back(std::move(*placed));
        else
            failed(scene, placed.error());
    }
    if (result.scenes.empty()) {
        session->drop();
        return std::unexpected(first_error.value_or(rejected("no scene could be placed")));
    }

    if (lens_input)
        if (const auto* device = std::get_if<CaptureDevice>(&lens.target))
            rebind_capture_input(*session, *lens_input, device->device_id);
    DeviceRelease release = release_camera_device(*session, "", device_id, lens.marker);
    result.device_guards = std::move(release.device_guards);
    result.device_holders = std::move(release.device_holders);
    result.device_released = std::move(release.device_released);

    for (const std::string& name : list_scene_names(*session, "dsvs").value_or(std::vector<std::string>{})) {
        auto items = walk_scene_items(*session, name);
        if (items && shows_device(*session, *items, device_id, lens.marker)) result.still_visible_in.push_back(name);
    }
    session->close();
    result.lens_input_created = lens_input.has_value() && !found_lens_input;
    return result;
}

}  // namespace qivo::streaming::obs
