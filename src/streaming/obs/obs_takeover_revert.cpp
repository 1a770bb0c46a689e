#include "streaming/obs/obs_takeover_revert.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "streaming/obs/obs_takeover_plan.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

// The items of the list that holds an entry's camera item: its group's, or
// its scene's.
std::optional<json> owner_items(ObsWsSession& session, const RevertItem& entry, std::string_view request_id) {
    auto answer = entry.camera_owner
                      ? obs_ws_request(session, "GetGroupSceneItemList", request_id,
                                       json{{"sceneName", *entry.camera_owner}})
                      : obs_ws_request(session, "GetSceneItemList", request_id, json{{"sceneName", entry.scene}});
    if (!answer) return std::nullopt;
    const json* items = answer_array(*answer, "sceneItems");
    if (!items) return std::nullopt;
    return *items;
}

// The camera's id now: the stored id while that item still shows the
// camera's source (a scene may hold the camera twice, one of them hidden by
// the user); else the first item of its owner with the stored camera name
// (the item was re-created); else the stored id.
std::int64_t current_camera_id(ObsWsSession& session, const RevertItem& entry) {
    if (!entry.camera_name || entry.camera_name->empty()) return entry.camera_item_id;
    auto items = owner_items(session, entry, "ridn");
    if (!items) return entry.camera_item_id;
    auto named = [&](const json& item) {
        return answer_text(item, "sourceName").value_or("") == *entry.camera_name;
    };
    for (const json& item : *items)
        if (answer_integer(item, "sceneItemId") == entry.camera_item_id && named(item)) return entry.camera_item_id;
    for (const json& item : *items)
        if (named(item)) return answer_integer(item, "sceneItemId").value_or(entry.camera_item_id);
    return entry.camera_item_id;
}

// The camera input's name now: the source of the stored item id, else the
// stored camera name.
std::optional<std::string> current_camera_name(ObsWsSession& session, const RevertItem& entry) {
    if (auto items = owner_items(session, entry, "rnam"))
        for (const json& item : *items)
            if (answer_integer(item, "sceneItemId") == entry.camera_item_id) {
                auto name = answer_text(item, "sourceName");
                if (name && !name->empty()) return name;
                break;
            }
    if (entry.camera_name && !entry.camera_name->empty()) return entry.camera_name;
    return std::nullopt;
}

using RestoreList = std::vector<std::pair<std::string, bool>>;
void add_restore(RestoreList& list, std::string name, bool value) {
    if (std::none_of(list.begin(), list.end(), [&](const auto& pair) { return pair.first == name; }))
        list.emplace_back(std::move(name), value);
}

// The scene's lens item: the stored one when it still is a lens source,
// else the first lens source of the scene's top level.
const json* lens_item(const json& items, std::int64_t lens_item_id, const SourceMarker& marker) {
    auto is_lens = [&](const json& item) {
        return source_name_matches(answer_text(item, "sourceName").value_or(""), marker.marker, marker.exclusions);
    };
    for (const json& item : items)
        if (answer_integer(item, "sceneItemId") == lens_item_id) {
            if (is_lens(item)) return &item;
            break;
        }
    for (const json& item : items)
        if (is_lens(item)) return &item;
    return nullptr;
}

// Whether some scene (or a group in it) still holds the source; true when
// that cannot be told.
bool source_in_use(ObsWsSession& session, std::string_view source) {
    auto scenes = list_scene_names(session, "rgsl");
    if (!scenes) return true;
    for (const std::string& name : *scenes) {
        auto items = walk_scene_items(session, name);
        if (!items) return true;
        if (std::any_of(items->begin(), items->end(),
                        [&](const SceneWalkItem& item) { return item.source_name == source; }))
            return true;
    }
    return false;
}

// Whether a request failed because OBS holds no source of the name it gave
// (obs-websocket's "resource not found").
bool names_no_source(const ObsWsError& error) {
    return error.kind == ObsWsErrorKind::Rejected && error.detail.starts_with("code 600:");
}

}  // namespace

ObsWsResult<RevertTakeoverResult> revert_camera_takeover(const ObsWsContext& context, const ObsWsLogin& login,
                                                         bool fallback, const std::vector<RevertItem>& takeovers,
                                                         std::string_view camera_input,
                                                         std::optional<bool> restore_deactivate,
                                                         const std::vector<GuardRestore>& device_guards,
                                                         const SourceMarker& marker) {
    auto session =
        obs_ws_connect(context, login.host, login.port, login.password, fallback, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());

    RevertTakeoverResult result;
    std::optional<ObsWsError> first_error;
    for (const RevertItem& entry : takeovers) {
        if (entry.camera_item_id <= 0) {
            ++result.cameras_restored;
            continue;
        }
        const std::int64_t id = current_camera_id(*session, entry);
        auto enabled = obs_ws_request(*session, "SetSceneItemEnabled", "rcam",
                                      json{{"sceneName", entry.camera_owner.value_or(entry.scene)},
                                           {"sceneItemId", id},
                                           {"sceneItemEnabled", true}});
        if (enabled) {
            ++result.cameras_restored;
        } else {
            result.failed_cameras.push_back(FailedCamera{entry.scene, entry.camera_item_id});
            if (!first_error) first_error = enabled.error();
        }
    }
    if (result.cameras_restored == 0 && !takeovers.empty()) {
        session->drop();
        return std::unexpected(*first_error);
    }

    RestoreList restores;
    for (const RevertItem& entry : takeovers) {
        if (!entry.restore_deactivate) continue;
        if (auto name = current_camera_name(*session, entry)) add_restore(restores, *name, *entry.restore_deactivate);
    }
    if (!camera_input.empty() && restore_deactivate)
        add_restore(restores, std::string(camera_input), *restore_deactivate);
    for (const GuardRestore& guard : device_guards)
        if (!guard.input_name.empty()) add_restore(restores, guard.input_name, guard.prior_deactivate);
    for (const auto& [name, value] : restores)
        (void)obs_ws_request(*session, "SetInputSettings", "rsis",
                             json{{"inputName", name}, {"inputSettings", {{"deactivate_when_not_showing", value}}}});

    std::set<std::string, std::less<>> failed_scenes;
    for (const FailedCamera& failed : result.failed_cameras) failed_scenes.insert(failed.scene);
    std::vector<std::string> removed_sources;
    for (const RevertItem& entry : takeovers) {
        if (failed_scenes.contains(entry.scene)) continue;
        auto answer = obs_ws_request(*session, "GetSceneItemList", "rlist", json{{"sceneName", entry.scene}});
        if (!answer) continue;
        const json* items = answer_array(*answer, "sceneItems");
        if (!items) continue;
        const json* lens = lens_item(*items, entry.lens_item_id, marker);
        if (!lens) continue;
        auto lens_id = answer_integer(*lens, "sceneItemId");
        if (!lens_id) continue;
        (void)obs_ws_request(*session, "RemoveSceneItem", "rrsi",
                             json{{"sceneName", entry.scene}, {"sceneItemId", *lens_id}});
        const std::string source = answer_text(*lens, "sourceName").value_or("");
        if (!source.empty() && std::find(removed_sources.begin(), removed_sources.end(), source) == removed_sources.end())
            removed_sources.push_back(source);
    }

    for (const std::string& source : removed_sources) {
        if (source_in_use(*session, source)) continue;
        // OBS deletes an input with its last scene item, so the lens input
        // may be gone already; what counts is that it no longer exists.
        auto removed = obs_ws_request(*session, "RemoveInput", "rri", json{{"inputName", source}});
        if (removed || names_no_source(removed.error())) result.input_removed = true;
    }
    session->close();
    return result;
}

}  // namespace qivo::streaming::obs
