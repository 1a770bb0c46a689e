/*
 * Reads scenes from OBS, works out where and how large their items are drawn, and builds the plan
 * of cameras that could be taken over. The walk flattens a scene and the members of its groups
 * into one list; the geometry helpers turn an item's transform into a drawn size or a rectangle in
 * scene coordinates. The plan joins both with the device name of each capture input, over one
 * session and without changing anything in OBS. The walk and the geometry are also what the apply
 * step uses, so a change here moves the lens there.
 */
#include "streaming/obs/obs_takeover_plan.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "streaming/obs/obs_takeover_json.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kCaptureKind = "dshow_input";
constexpr std::string_view kBoundsNone = "OBS_BOUNDS_NONE";

// Fields that can't be read stay empty, so each caller decides what a missing value means. Only
// is_group is settled here: anything but a clear true counts as no group.
SceneWalkItem walk_item(const json& item, std::string owner, std::optional<WalkGroup> group) {
    SceneWalkItem out;
    out.group = std::move(group);
    out.owner = std::move(owner);
    out.source_name = answer_text(item, "sourceName");
    out.scene_item_id = answer_integer(item, "sceneItemId");
    out.scene_item_enabled = answer_bool(item, "sceneItemEnabled");
    out.scene_item_index = answer_integer(item, "sceneItemIndex");
    out.input_kind = answer_text(item, "inputKind");
    out.is_group = answer_bool(item, "isGroup") == true;
    return out;
}

// A missing or non-string `boundsType` counts as no bounds.
std::string bounds_type(const json& transform) {
    return answer_text(transform, "boundsType").value_or(std::string(kBoundsNone));
}

// The offset of an alignment's anchor from a box's top-left corner.
ItemSize alignment_offset(const json& transform, double w, double h) {
    auto alignment = answer_integer(transform, "alignment");
    if (!alignment) return {};
    // The flags are 1 left, 2 right, 4 top and 8 bottom; an axis with neither flag is centred. For
    // a box of 200 by 100, 5 gives (0, 0), 10 gives (200, 100) and 0 gives (100, 50). The returned
    // width and height are used as x and y distances.
    const auto flags = *alignment;
    const double x = (flags & 1) ? 0 : (flags & 2) ? w : w / 2;
    const double y = (flags & 4) ? 0 : (flags & 8) ? h : h / 2;
    return {x, y};
}

}  // namespace

bool SceneWalkItem::visible() const {
    // An empty optional differs from false, so an item with an unknown state counts as visible. A
    // grouped item needs its group enabled as well.
    return scene_item_enabled != false && (!group || group->enabled);
}

// A group yields its own entry first and then its members. The owner of a member is the group's
// name, and item ids must be used together with that owner, because requests for a member name the
// group as the scene. Only a failed scene list is an error; an answer without items gives an empty
// list.
ObsWsResult<std::vector<SceneWalkItem>> walk_scene_items(ObsWsSession& session, std::string_view scene) {
    auto answer = obs_ws_request(session, "GetSceneItemList", "dwalk", json{{"sceneName", scene}});
    if (!answer) return std::unexpected(answer.error());
    std::vector<SceneWalkItem> out;
    const json* items = answer_array(*answer, "sceneItems");
    if (!items) return out;
    for (const json& item : *items) {
        out.push_back(walk_item(item, std::string(scene), std::nullopt));
        if (answer_bool(item, "isGroup") != true) continue;
        WalkGroup group;
        group.name = answer_text(item, "sourceName").value_or("");
        auto id = answer_integer(item, "sceneItemId");
        // Without an id or a name the members could be neither asked for nor tied to their group,
        // so only the group's own entry stays. The same happens below when the member list can't
        // be read.
        if (!id || group.name.empty()) continue;
        group.scene_item_id = *id;
        group.enabled = answer_bool(item, "sceneItemEnabled").value_or(true);
        group.index = answer_integer(item, "sceneItemIndex");
        auto inner = obs_ws_request(session, "GetGroupSceneItemList", "gwalk", json{{"sceneName", group.name}});
        if (!inner) continue;
        const json* members = answer_array(*inner, "sceneItems");
        if (!members) continue;
        // Each member gets its own copy of the group, so it stays valid after this loop and still
        // tells the group's id, state and index.
        for (const json& member : *members) out.push_back(walk_item(member, group.name, group));
    }
    return out;
}

std::optional<std::vector<std::string>> list_scene_names(ObsWsSession& session, std::string_view request_id) {
    auto list = obs_ws_request(session, "GetSceneList", request_id, nullptr);
    // No value means that the list could not be read, while an empty vector means that OBS
    // answered without a usable name.
    if (!list) return std::nullopt;
    const json* scenes = answer_array(*list, "scenes");
    if (!scenes) return std::nullopt;
    std::vector<std::string> names;
    for (const json& scene : *scenes) {
        auto name = answer_text(scene, "sceneName");
        if (name && !name->empty()) names.push_back(std::move(*name));
    }
    return names;
}

ItemSize item_display_size(const json& t) {
    // With bounds the item occupies its bounds box, whatever the source's size. A box with a zero
    // side is ignored and the size is worked out from the source instead.
    if (bounds_type(t) != kBoundsNone) {
        const double bw = answer_number(t, "boundsWidth", 0);
        const double bh = answer_number(t, "boundsHeight", 0);
        if (bw > 0 && bh > 0) return {bw, bh};
    }
    // Crop comes off the source before scaling: 1920 wide with 240 cropped on both sides and a
    // scale of -0.5 gives 1440 * 0.5 = 720. The absolute value is needed because a negative scale
    // mirrors the picture and does not shrink it below zero; the lower limit of 0 covers a crop
    // wider than the source.
    const double w = std::max(answer_number(t, "sourceWidth", 0) -
                                  (answer_number(t, "cropLeft", 0) + answer_number(t, "cropRight", 0)),
                              0.0) *
                     std::fabs(answer_number(t, "scaleX", 1));
    const double h = std::max(answer_number(t, "sourceHeight", 0) -
                                  (answer_number(t, "cropTop", 0) + answer_number(t, "cropBottom", 0)),
                              0.0) *
                     std::fabs(answer_number(t, "scaleY", 1));
    // A size of 1 or less is taken as not usable, and the width and height reported by OBS are
    // used instead. These are 0 when missing too, so callers must be ready for 0 by 0.
    if (w > 1 && h > 1) return {w, h};
    return {answer_number(t, "width", 0), answer_number(t, "height", 0)};
}

// Converts a member's box to scene coordinates. It declines with no value wherever the simple sum
// of offset and scale would not describe the drawn box: rotation beyond 0.01 degrees, a group with
// bounds, a mirrored group or a mirrored member without bounds.
std::optional<ItemRect> group_item_rect(const json& item, const json& group) {
    if (std::fabs(answer_number(item, "rotation", 0)) > 0.01 || std::fabs(answer_number(group, "rotation", 0)) > 0.01)
        return std::nullopt;
    if (bounds_type(group) != kBoundsNone) return std::nullopt;
    const double gsx = answer_number(group, "scaleX", 1);
    const double gsy = answer_number(group, "scaleY", 1);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // scales.
    if (!(gsx > 0) || !(gsy > 0)) return std::nullopt;
    if (bounds_type(item) == kBoundsNone &&
        (answer_number(item, "scaleX", 1) < 0 || answer_number(item, "scaleY", 1) < 0))
        return std::nullopt;
    const ItemSize is = item_display_size(item);
    const ItemSize gs = item_display_size(group);
    if (!(is.width > 1 && is.height > 1 && gs.width > 0 && gs.height > 0)) return std::nullopt;
    const ItemSize io = alignment_offset(item, is.width, is.height);
    const ItemSize go = alignment_offset(group, gs.width, gs.height);
    ItemRect r;
    // First the member's top-left corner inside the group, then minus the group's crop, times the
    // group's scale, plus the group's own top-left corner. With both anchored top-left, the group
    // at 100 with scale 2 and a left crop of 10, and the member at 60, x is 100 + 2 * (60 - 10) =
    // 200.
    r.x = (answer_number(group, "positionX", 0) - go.width) +
          gsx * ((answer_number(item, "positionX", 0) - io.width) - answer_number(group, "cropLeft", 0));
    r.y = (answer_number(group, "positionY", 0) - go.height) +
          gsy * ((answer_number(item, "positionY", 0) - io.height) - answer_number(group, "cropTop", 0));
    // The group's scale applies to the size too: a member 300 wide in a group scaled by 2 covers
    // 600 in the scene.
    r.width = is.width * gsx;
    r.height = is.height * gsy;
    return r;
}

std::optional<std::string> device_name_from_id(std::string_view id) {
    auto cut = id.find(":\\\\?\\");
    if (cut == std::string_view::npos) cut = id.find(':');
    const std::string_view name = trim_ws(id.substr(0, cut));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

ObsWsResult<std::vector<TakeoverPlanScene>> plan_camera_takeover(const ObsWsContext& context,
                                                                 const ObsWsLogin& login, bool fallback,
                                                                 const std::vector<std::string>& scenes,
                                                                 const SourceMarker& marker) {
    auto session =
        obs_ws_connect(context, login.host, login.port, login.password, fallback, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());
    // Keyed by input name, so a camera used in several scenes has its settings asked for once. A
    // lookup that found no device is stored as well and not repeated.
    std::map<std::string, std::optional<std::string>, std::less<>> device_names;
    std::vector<TakeoverPlanScene> plan;
    for (const std::string& scene : scenes) {
        auto items = walk_scene_items(*session, scene);
        // One unreadable scene ends the whole plan with its error, unlike the apply step, which
        // notes the scene and goes on.
        if (!items) {
            session->drop();
            return std::unexpected(items.error());
        }
        TakeoverPlanScene entry{scene, {}, std::nullopt};
        for (const SceneWalkItem& item : *items) {
            const std::string name(item.name());
            // The lens is tested before the input kind, because it may itself be a capture input
            // and must not be offered as a camera. The first item directly in the scene becomes
            // lens_item; further or grouped ones are passed over but still kept out of the
            // cameras.
            if (source_name_matches(name, marker.marker, marker.exclusions)) {
                if (!entry.lens_item && !item.group && item.scene_item_id)
                    entry.lens_item = LensItemState{*item.scene_item_id, item.scene_item_enabled.value_or(true)};
                continue;
            }
            // The id is required because both the transform request and the later takeover address
            // the item by it.
            if (item.input_kind != kCaptureKind || !item.scene_item_id) continue;
            auto transform =
                obs_ws_request(*session, "GetSceneItemTransform", "tpt",
                               json{{"sceneName", item.owner}, {"sceneItemId", *item.scene_item_id}});
            const json empty = json::object();
            const json* item_t = transform ? answer_object(*transform, "sceneItemTransform") : nullptr;
            // A failed transform request does not drop the camera: it stays in the plan with a
            // size of 0 by 0.
            if (!item_t) item_t = &empty;
            ItemSize size;
            if (!item.group) {
                size = item_display_size(*item_t);
            } else {
                auto group_answer =
                    obs_ws_request(*session, "GetSceneItemTransform", "tpg",
                                   json{{"sceneName", scene}, {"sceneItemId", item.group->scene_item_id}});
                const json* group_t = group_answer ? answer_object(*group_answer, "sceneItemTransform") : nullptr;
                auto rect = group_item_rect(*item_t, group_t ? *group_t : empty);
                // If the group's geometry can't be converted, the member's own size is used,
                // without the group's scale.
                size = rect ? ItemSize{rect->width, rect->height} : item_display_size(*item_t);
            }
            auto cached = device_names.find(name);
            if (cached == device_names.end()) {
                std::optional<std::string> device;
                if (auto settings = obs_ws_request(*session, "GetInputSettings", "tpds", json{{"inputName", name}}))
                    if (const json* s = answer_object(*settings, "inputSettings"))
                        if (auto id = answer_text(*s, "video_device_id")) device = device_name_from_id(*id);
                cached = device_names.emplace(name, std::move(device)).first;
            }
            // enabled is the visibility including the group, so an enabled camera inside a hidden
            // group is listed as not enabled.
            entry.cameras.push_back(CameraCandidate{*item.scene_item_id, name, item.visible(), size.width, size.height,
                                                    cached->second,
                                                    item.group ? std::optional(item.group->name) : std::nullopt});
        }
        // A scene without a camera is kept with an empty list, so the plan has one entry per
        // requested scene, in the same order.
        plan.push_back(std::move(entry));
    }
    session->close();
    return plan;
}

// --- writers ------------------------------------------------------------------

namespace {

// Keys are written in the order of these lines; a missing device name or group becomes null.
ordered_json camera_candidate_json(const CameraCandidate& v) {
    ordered_json o;
    o["sceneItemId"] = v.scene_item_id;
    o["sourceName"] = v.source_name;
    o["enabled"] = v.enabled;
    o["width"] = v.width;
    o["height"] = v.height;
    o["deviceName"] = optional_json(v.device_name);
    o["group"] = optional_json(v.group);
    return o;
}

ordered_json lens_item_state_json(const LensItemState& v) {
    ordered_json o;
    o["sceneItemId"] = v.scene_item_id;
    o["enabled"] = v.enabled;
    return o;
}

ordered_json takeover_plan_scene_json(const TakeoverPlanScene& v) {
    ordered_json o;
    o["scene"] = v.scene;
    o["cameras"] = ordered_json::array();
    for (const auto& c : v.cameras) o["cameras"].push_back(camera_candidate_json(c));
    // The key is present even without a lens item, with null as its value.
    o["lensItem"] = v.lens_item ? lens_item_state_json(*v.lens_item) : ordered_json(nullptr);
    return o;
}

}  // namespace

std::string write_camera_candidate(const CameraCandidate& value) { return camera_candidate_json(value).dump(); }
std::string write_lens_item_state(const LensItemState& value) { return lens_item_state_json(value).dump(); }
std::string write_takeover_plan_scene(const TakeoverPlanScene& value) {
    return takeover_plan_scene_json(value).dump();
}
// Uses the same helper as the single-scene writer, so an entry of the plan has the same form as a
// scene written alone. An empty plan gives [].
std::string write_takeover_plan(const std::vector<TakeoverPlanScene>& plan) {
    ordered_json list = ordered_json::array();
    for (const auto& scene : plan) list.push_back(takeover_plan_scene_json(scene));
    return list.dump();
}

}  // namespace qivo::streaming::obs
