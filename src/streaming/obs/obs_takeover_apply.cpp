/*
 * Carries out the camera takeover over one OBS websocket session and writes its results as JSON.
 * The session first reads the canvas and the camera's settings, then walks the chosen scenes and,
 * where the camera is found, fits the lens item to the camera's box, shows it and hides the
 * camera. The name of the lens input is shared by all scenes of a run, so an input created for one
 * scene is reused by the next. A scene that fails is recorded and the rest go on; the run as a
 * whole fails when no scene was changed. The camera's device is released last, after the scenes
 * are done.
 */
#include "streaming/obs/obs_takeover_apply.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_takeover_json.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

ObsWsError rejected(std::string text) { return ObsWsError{ObsWsErrorKind::Rejected, std::move(text)}; }

// The camera item of a walk: the first visible item of the input, else its
// first item.
const SceneWalkItem* camera_item(const std::vector<SceneWalkItem>& items, std::string_view camera_input) {
    const SceneWalkItem* first = nullptr;
    for (const SceneWalkItem& item : items) {
        if (item.source_name != camera_input) continue;
        // A visible item wins at once, even behind a hidden one: with a hidden item 4 and a
        // visible item 9 of the same input, 9 is taken. If both are hidden, it is 4. Null means
        // the input is not in the scene.
        if (item.visible()) return &item;
        if (!first) first = &item;
    }
    return first;
}

// An enabled item inside a hidden group does not count, since visible() also looks at the group.
bool shows_camera(const std::vector<SceneWalkItem>& items, std::string_view camera_input) {
    return std::any_of(items.begin(), items.end(),
                       [&](const SceneWalkItem& item) { return item.source_name == camera_input && item.visible(); });
}

// The lens item's transform for the camera's drawn box: the lens picture is
// scaled to fit inside it, centred.
json lens_box(double x, double y, double rotation, std::int64_t alignment, double w, double h) {
    // x and y are the anchor point that alignment names, which is the top-left corner only for 5
    // (1 for left plus 4 for top). Position and alignment must therefore come from the same
    // source.
    return json{{"positionX", x},         {"positionY", y},
                {"rotation", rotation},   {"alignment", alignment},
                {"boundsType", "OBS_BOUNDS_SCALE_INNER"}, {"boundsAlignment", 0},
                {"boundsWidth", w},       {"boundsHeight", h}};
}

// The scenes of the whole list that still show the camera input.
std::vector<std::string> scenes_showing(ObsWsSession& session, std::string_view camera_input) {
    std::vector<std::string> out;
    // If the scene list can't be read the result is empty, and a scene that can't be walked is
    // left out. So an empty result does not prove that the camera is hidden everywhere.
    for (const std::string& name : list_scene_names(session, "svsl").value_or(std::vector<std::string>{})) {
        auto items = walk_scene_items(session, name);
        if (items && shows_camera(*items, camera_input) && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    }
    return out;
}

}  // namespace

ObsWsResult<std::int64_t> scene_lens_item(ObsWsSession& session, std::string_view scene, const LensSource& lens,
                                          std::optional<std::string>& lens_input, const ObsCanvas& canvas) {
    // An item already in the scene is reused, so applying the takeover again does not stack a
    // second lens on top of it.
    if (auto found = find_scene_source_item(session, scene, lens.target, lens.marker)) return *found;
    return create_source_item(session, scene, lens_input, lens.target, canvas, lens.input_name);
}

// The camera's transform is read before anything in the scene is changed. Errors in reading it, in
// getting the lens item, in fitting it or in showing it end the call with the camera still
// untouched. After that point failures are no longer errors: a camera that could not be hidden is
// reported through camera_hidden.
ObsWsResult<TakeoverSceneResult> place_lens_over_camera(ObsWsSession& session, std::string_view scene,
                                                        const SceneWalkItem& camera, const LensSource& lens,
                                                        std::optional<std::string>& lens_input,
                                                        const ObsCanvas& canvas) {
    if (!camera.scene_item_id) return std::unexpected(rejected(fmt::format("camera item unreadable in \"{}\" — re-detect", scene)));
    const std::int64_t camera_id = *camera.scene_item_id;
    // An item whose enabled state is unknown is taken as shown, so it is not switched on first
    // below.
    const bool camera_enabled = camera.scene_item_enabled.value_or(true);

    auto cam_answer = obs_ws_request(session, "GetSceneItemTransform", "tcam",
                                     json{{"sceneName", camera.owner}, {"sceneItemId", camera_id}});
    if (!cam_answer) return std::unexpected(cam_answer.error());
    const json empty = json::object();
    const json* cam_t = answer_object(*cam_answer, "sceneItemTransform");
    // An answer without a transform is treated as an empty one. Its size comes out as 0 by 0, no
    // box is made and the lens ends up filling the canvas.
    if (!cam_t) cam_t = &empty;

    auto lens_item = scene_lens_item(session, scene, lens, lens_input, canvas);
    if (!lens_item) return std::unexpected(lens_item.error());
    const std::int64_t lens_id = *lens_item;

    std::optional<json> box;
    double box_w = 0;
    double box_h = 0;
    if (!camera.group) {
        const ItemSize size = item_display_size(*cam_t);
        if (size.width > 1 && size.height > 1) {
            // A camera directly in the scene shares the lens's coordinate system, so its position,
            // rotation and alignment are carried over unchanged. A missing alignment becomes 5,
            // top-left.
            box = lens_box(answer_number(*cam_t, "positionX", 0), answer_number(*cam_t, "positionY", 0),
                           answer_number(*cam_t, "rotation", 0), answer_integer(*cam_t, "alignment").value_or(5),
                           size.width, size.height);
            box_w = size.width;
            box_h = size.height;
        }
    } else {
        // A grouped camera has coordinates inside its group, while the lens is placed in the scene
        // itself. The rectangle is therefore converted to scene coordinates first; it is upright
        // and measured from its top-left corner, hence rotation 0 and alignment 5. If the group's
        // transform is missing or the conversion declines, there is no box and the canvas is
        // filled.
        auto group_answer = obs_ws_request(session, "GetSceneItemTransform", "tgrp",
                                           json{{"sceneName", scene}, {"sceneItemId", camera.group->scene_item_id}});
        const json* group_t = group_answer ? answer_object(*group_answer, "sceneItemTransform") : nullptr;
        if (auto rect = group_item_rect(*cam_t, group_t ? *group_t : empty)) {
            box = lens_box(rect->x, rect->y, 0, 5, rect->width, rect->height);
            box_w = rect->width;
            box_h = rect->height;
        }
    }
    bool filled = false;
    if (box) {
        auto fitted = obs_ws_request(session, "SetSceneItemTransform", "tfit",
                                     json{{"sceneName", scene}, {"sceneItemId", lens_id}, {"sceneItemTransform", *box}});
        if (!fitted) return std::unexpected(fitted.error());
    } else {
        // Without a usable box the lens covers the whole canvas, and the canvas size is recorded
        // as the bounds so that the result still gives a size; filled tells the two cases apart.
        fill_canvas(session, scene, lens_id, canvas);
        box_w = canvas.width;
        box_h = canvas.height;
        filled = true;
    }

    // For a grouped camera the group's own index counts, because the lens sits beside the group
    // and not inside it. A camera at index 3 makes the lens ask for 4. Without an index the lens
    // keeps its place, and a refused move does not stop the takeover.
    const std::optional<std::int64_t> index = camera.group ? camera.group->index : camera.scene_item_index;
    if (index)
        (void)obs_ws_request(session, "SetSceneItemIndex", "tidx",
                             json{{"sceneName", scene}, {"sceneItemId", lens_id}, {"sceneItemIndex", *index + 1}});

    // The lens is shown before the camera is hidden, so the scene is not left without a picture in
    // between. If it can't be shown, the call ends here with the camera still on.
    if (auto shown = set_item_enabled(session, scene, lens_id, true); !shown) return std::unexpected(shown.error());
    // A camera that was already off is switched on first, and so is its hidden group, so that the
    // disable that follows is a real change from shown to hidden and not a repeat of the old
    // state.
    if (!camera_enabled) (void)set_item_enabled(session, camera.owner, camera_id, true);
    const bool group_hidden = camera.group && !camera.group->enabled;
    if (group_hidden) (void)set_item_enabled(session, scene, camera.group->scene_item_id, true);
    const bool camera_hidden = set_item_enabled(session, camera.owner, camera_id, false).has_value();
    // Only a group that was hidden before is hidden again; a visible one stays visible with its
    // other members.
    if (group_hidden) (void)set_item_enabled(session, scene, camera.group->scene_item_id, false);

    TakeoverSceneResult out;
    out.scene = std::string(scene);
    // Set only for a grouped camera, whose item id is valid within the group and not within the
    // scene. Without it the scene itself is the owner.
    if (camera.group) out.camera_owner = camera.group->name;
    out.camera_item_id = camera_id;
    out.camera_name = std::string(camera.name());
    out.camera_hidden = camera_hidden;
    out.lens_item_id = lens_id;
    out.bounds_width = box_w;
    out.bounds_height = box_h;
    out.filled_canvas = filled;
    return out;
}

ObsWsResult<ApplyTakeoverResult> apply_camera_takeover(const ObsWsContext& context, const ObsWsLogin& login,
                                                       bool fallback, const LensSource& lens,
                                                       const std::vector<std::string>& scenes,
                                                       std::string_view camera_input) {
    // Checked before connecting, so an empty choice costs no connection and changes nothing in
    // OBS.
    if (scenes.empty() || camera_input.empty())
        return std::unexpected(rejected("pick at least one scene and a camera first"));
    auto session =
        obs_ws_connect(context, login.host, login.port, login.password, fallback, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());
    // Every error after the connect goes through here, so the session is dropped before the error
    // is returned.
    auto fail = [&](ObsWsError error) -> ObsWsResult<ApplyTakeoverResult> {
        session->drop();
        return std::unexpected(std::move(error));
    };
    auto canvas = obs_video_size(*session);
    if (!canvas) return fail(canvas.error());

    auto settings_answer = obs_ws_request(*session, "GetInputSettings", "tgis", json{{"inputName", camera_input}});
    if (!settings_answer)
        return fail(rejected(fmt::format("\"{}\" is no longer an OBS source — re-detect and retry", camera_input)));
    const json empty = json::object();
    const json* camera_settings = answer_object(*settings_answer, "inputSettings");
    if (!camera_settings) camera_settings = &empty;
    // Read before the setting is switched on below, because this value is needed twice: to put the
    // setting back when no scene could be changed, and in the result for the revert. A missing
    // setting counts as false.
    const bool prior_deactivate = answer_bool(*camera_settings, "deactivate_when_not_showing").value_or(false);
    const std::optional<std::string> device_id = answer_text(*camera_settings, "video_device_id");

    ApplyTakeoverResult result;
    result.camera_name = std::string(camera_input);
    result.camera_prior_deactivate = prior_deactivate;
    if (device_id) result.camera_device_name = device_name_from_id(*device_id);

    (void)obs_ws_request(*session, "SetInputSettings", "tsis",
                         json{{"inputName", camera_input}, {"inputSettings", {{"deactivate_when_not_showing", true}}}});

    // Looked up once, before the loop. If there is no lens input yet and two scenes are chosen,
    // the first placement creates it and fills lens_input, and the second adds an item of the same
    // input. found_lens_input keeps the earlier answer, so the result can say that the input is
    // new.
    std::optional<std::string> lens_input = find_source_input(*session, lens.target, lens.marker);
    const bool found_lens_input = lens_input.has_value();
    if (lens_input) update_source_input(*session, lens.target, *lens_input, *canvas);

    // Only the first error is kept, and it is returned only when no scene succeeded. With one
    // scene placed and one failed the call still succeeds, and the failed one is listed in
    // failed_scenes.
    std::optional<ObsWsError> first_error;
    for (const std::string& scene : scenes) {
        auto items = walk_scene_items(*session, scene);
        if (!items) {
            result.failed_scenes.push_back(scene);
            if (!first_error) first_error = items.error();
            continue;
        }
        const SceneWalkItem* camera = camera_item(*items, camera_input);
        // A scene without the camera is skipped, not failed, and leaves first_error alone.
        if (!camera) {
            result.skipped_scenes.push_back(scene);
            continue;
        }
        auto placed = place_lens_over_camera(*session, scene, *camera, lens, lens_input, *canvas);
        if (placed) {
            result.scenes.push_back(std::move(*placed));
        } else {
            result.failed_scenes.push_back(scene);
            if (!first_error) first_error = placed.error();
        }
    }

    // Nothing was taken over, so the camera's deactivate setting goes back to its earlier value
    // before the session is dropped. If no scene raised an error, the camera was in none of them,
    // and the message says so.
    if (result.scenes.empty()) {
        (void)obs_ws_request(
            *session, "SetInputSettings", "tsiu",
            json{{"inputName", camera_input}, {"inputSettings", {{"deactivate_when_not_showing", prior_deactivate}}}});
        if (first_error) return fail(*first_error);
        return fail(rejected(fmt::format("\"{}\" isn't in any selected scene — re-detect and retry", camera_input)));
    }

    // Only a capture device target has a device to bind again; other kinds of target skip this
    // step.
    if (lens_input)
        if (const auto* device = std::get_if<CaptureDevice>(&lens.target))
            rebind_capture_input(*session, *lens_input, device->device_id);
    // Asked after the camera has been hidden in the chosen scenes, so what remains are mostly
    // scenes outside the choice or ones where hiding failed.
    result.still_visible_in = scenes_showing(*session, camera_input);
    DeviceRelease release = release_camera_device(*session, camera_input, device_id.value_or(""), lens.marker);
    result.device_guards = std::move(release.device_guards);
    result.device_holders = std::move(release.device_holders);
    result.device_released = std::move(release.device_released);
    session->close();
    // lens_input can have been filled inside the loop, so this is settled at the end: true only if
    // there was no input before and there is one now.
    result.lens_input_created = lens_input.has_value() && !found_lens_input;
    return result;
}

// --- writers ------------------------------------------------------------------

namespace {

// The ordered object writes keys in the order they are assigned, so these lines must follow the
// declaration order of the struct. An absent owner is written as null, not left out.
ordered_json scene_result_json(const TakeoverSceneResult& v) {
    ordered_json o;
    o["scene"] = v.scene;
    o["cameraOwner"] = optional_json(v.camera_owner);
    o["cameraItemId"] = v.camera_item_id;
    o["cameraName"] = v.camera_name;
    o["cameraHidden"] = v.camera_hidden;
    o["lensItemId"] = v.lens_item_id;
    o["boundsWidth"] = v.bounds_width;
    o["boundsHeight"] = v.bounds_height;
    o["filledCanvas"] = v.filled_canvas;
    return o;
}

// Starting from an explicit array makes an empty vector come out as [] and not as null.
ordered_json text_list(const std::vector<std::string>& values) {
    ordered_json list = ordered_json::array();
    for (const auto& v : values) list.push_back(v);
    return list;
}

}  // namespace

std::string write_takeover_scene_result(const TakeoverSceneResult& result) {
    return scene_result_json(result).dump();
}

// Key order follows the assignments, as in scene_result_json. The lists of records start as
// explicit arrays for the same reason as in text_list.
std::string serialize_apply_takeover_result(const ApplyTakeoverResult& r) {
    ordered_json o;
    o["cameraName"] = r.camera_name;
    o["lensInputCreated"] = r.lens_input_created;
    o["scenes"] = ordered_json::array();
    for (const auto& s : r.scenes) o["scenes"].push_back(scene_result_json(s));
    o["skippedScenes"] = text_list(r.skipped_scenes);
    o["failedScenes"] = text_list(r.failed_scenes);
    o["stillVisibleIn"] = text_list(r.still_visible_in);
    o["cameraPriorDeactivate"] = r.camera_prior_deactivate;
    o["cameraDeviceName"] = optional_json(r.camera_device_name);
    o["deviceGuards"] = ordered_json::array();
    for (const auto& g : r.device_guards)
        o["deviceGuards"].push_back(ordered_json{{"input", g.input}, {"priorDeactivate", g.prior_deactivate}});
    o["deviceHolders"] = ordered_json::array();
    for (const auto& h : r.device_holders)
        o["deviceHolders"].push_back(ordered_json{{"input", h.input}, {"scene", h.scene}, {"live", h.live}});
    o["deviceReleased"] = text_list(r.device_released);
    return o.dump();
}

}  // namespace qivo::streaming::obs
