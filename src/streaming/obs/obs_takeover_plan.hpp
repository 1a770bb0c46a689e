#pragma once
// The camera-spot takeover's plan, and the scene walk and geometry that the
// takeover, the placement and the revert share: which camera items (capture
// inputs) each chosen scene holds, also inside groups, whether each is
// visible, how large it is drawn, which device it uses, and whether the
// program's own lens item is already in the scene.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"

namespace qivo::streaming::obs {

// The group around a walked item.
struct WalkGroup {
    std::string name;
    std::int64_t scene_item_id = 0;
    bool enabled = true;
    std::optional<std::int64_t> index;
};

// One item of a scene walk: the keys of OBS's item object that the lens
// operations read, each as it was found (none when absent or of another
// type; ids and indexes only as JSON integers in the signed 64-bit range).
struct SceneWalkItem {
    std::optional<WalkGroup> group;
    // The scene's name for a top-level item, the group's name inside a group:
    // the `sceneName` of requests that address the item itself.
    std::string owner;
    std::optional<std::string> source_name;
    std::optional<std::int64_t> scene_item_id;
    std::optional<bool> scene_item_enabled;
    std::optional<std::int64_t> scene_item_index;
    std::optional<std::string> input_kind;
    bool is_group = false;

    // Its own `sceneItemEnabled` is not false and its group (if any) is on.
    bool visible() const;
    std::string_view name() const { return source_name ? std::string_view(*source_name) : std::string_view(); }
};

// The scene's items in OBS's order, each group's items (one level deep)
// right after the group item. Only the scene's own list can fail the walk.
ObsWsResult<std::vector<SceneWalkItem>> walk_scene_items(ObsWsSession& session, std::string_view scene);

// The non-empty scene names of GetSceneList, in OBS's order; none when the
// request fails or the answer has no scene list.
std::optional<std::vector<std::string>> list_scene_names(ObsWsSession& session, std::string_view request_id);

struct ItemSize {
    double width = 0;
    double height = 0;
    bool operator==(const ItemSize&) const = default;
};
struct ItemRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ItemRect&) const = default;
};

// The drawn size of an item from its `sceneItemTransform` (null or empty
// allowed): its bounds box, else its cropped, scaled source, else the
// transform's own width and height.
ItemSize item_display_size(const nlohmann::json& transform);
// The drawn box of an item inside a group, in the coordinates of the scene
// that holds the group; none when rotation, bounds or scale make it unsure.
std::optional<ItemRect> group_item_rect(const nlohmann::json& item, const nlohmann::json& group);
// The friendly name in front of a capture device id's path.
std::optional<std::string> device_name_from_id(std::string_view id);

struct CameraCandidate {
    std::int64_t scene_item_id = 0;
    std::string source_name;
    bool enabled = true;
    double width = 0;
    double height = 0;
    std::optional<std::string> device_name;
    std::optional<std::string> group;
    bool operator==(const CameraCandidate&) const = default;
};
struct LensItemState {
    std::int64_t scene_item_id = 0;
    bool enabled = true;
    bool operator==(const LensItemState&) const = default;
};
struct TakeoverPlanScene {
    std::string scene;
    std::vector<CameraCandidate> cameras;
    std::optional<LensItemState> lens_item;
    bool operator==(const TakeoverPlanScene&) const = default;
};

// Each chosen scene's camera candidates (in walk order) and lens item; the
// first failing scene walk fails the plan. One connection, budget 10 s.
ObsWsResult<std::vector<TakeoverPlanScene>> plan_camera_takeover(const ObsWsContext& context,
                                                                 const ObsWsLogin& login, bool fallback,
                                                                 const std::vector<std::string>& scenes,
                                                                 const SourceMarker& marker);

// JSON text, keys in declaration order, a size that is not finite as null.
std::string write_camera_candidate(const CameraCandidate& value);
std::string write_lens_item_state(const LensItemState& value);
std::string write_takeover_plan_scene(const TakeoverPlanScene& value);
std::string write_takeover_plan(const std::vector<TakeoverPlanScene>& plan);

}  // namespace qivo::streaming::obs
