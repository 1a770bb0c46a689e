#include "streaming/obs/obs_device_release.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/text.hpp"
#include "streaming/obs/obs_devices.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every other capture input on the device gets the guard; their names.
void guard_inputs(ObsWsSession& session, std::string_view camera_input, std::string_view device_id,
                  const SourceMarker& marker, DeviceRelease& out) {
    if (trim_ws(device_id).empty()) return;
    auto list = obs_ws_request(session, "GetInputList", "dsil", json{{"inputKind", "dshow_input"}});
    if (!list) return;
    const json* inputs = answer_array(*list, "inputs");
    if (!inputs) return;
    for (const json& input : *inputs) {
        auto name = answer_text(input, "inputName");
        if (!name || name->empty() || *name == camera_input ||
            source_name_matches(*name, marker.marker, marker.exclusions))
            continue;
        auto answer = obs_ws_request(session, "GetInputSettings", "dsis", json{{"inputName", *name}});
        if (!answer) continue;
        const json empty = json::object();
        const json* settings = answer_object(*answer, "inputSettings");
        if (!settings) settings = &empty;
        if (!device_ids_match(device_id, answer_text(*settings, "video_device_id").value_or(""))) continue;
        const bool prior = answer_bool(*settings, "deactivate_when_not_showing") == true;
        if (!prior)
            (void)obs_ws_request(session, "SetInputSettings", "dsfs",
                                 json{{"inputName", *name}, {"inputSettings", {{"deactivate_when_not_showing", true}}}});
        out.device_guards.push_back(GuardedInput{*name, prior});
    }
}

// Removes the program scene's items of the checked inputs that an
// interrupted cycle left off the canvas.
void reap_strays(ObsWsSession& session, const std::string& program, const std::vector<std::string>& names) {
    auto answer = obs_ws_request(session, "GetSceneItemList", "frcj", json{{"sceneName", program}});
    if (!answer) return;
    const json* items = answer_array(*answer, "sceneItems");
    if (!items) return;
    for (const json& item : *items) {
        const std::string source = answer_text(item, "sourceName").value_or("");
        auto id = answer_integer(item, "sceneItemId");
        if (!id || std::find(names.begin(), names.end(), source) == names.end()) continue;
        auto transform = obs_ws_request(session, "GetSceneItemTransform", "frck",
                                        json{{"sceneName", program}, {"sceneItemId", *id}});
        if (!transform) continue;
        const json* t = answer_object(*transform, "sceneItemTransform");
        const json* x = t ? answer_member(*t, "positionX") : nullptr;
        if (!x || !x->is_number() || x->get<double>() > kStrayPositionLimit) continue;
        (void)obs_ws_request(session, "RemoveSceneItem", "frcx", json{{"sceneName", program}, {"sceneItemId", *id}});
        std::fprintf(stderr,
                     "Qivo lenses: reaped a stray release item of \"%s\" in \"%s\" (a prior cycle's socket died "
                     "mid-pass)\n",
                     source.c_str(), program.c_str());
    }
}

// Shows and hides a temporary, parked item of the input in the program
// scene, so that OBS deactivates the input; whether that went through.
bool release_cycle(ObsWsSession& session, const std::string& program, const std::string& name) {
    auto created = obs_ws_request(session, "CreateSceneItem", "frci",
                                  json{{"sceneName", program}, {"sourceName", name}, {"sceneItemEnabled", false}});
    if (!created) return false;
    auto id = answer_integer(*created, "sceneItemId");
    if (!id) return false;
    (void)obs_ws_request(session, "SetSceneItemTransform", "frct",
                         json{{"sceneName", program},
                              {"sceneItemId", *id},
                              {"sceneItemTransform",
                               {{"positionX", kReleaseParkPosition},
                                {"positionY", kReleaseParkPosition},
                                {"alignment", 5},
                                {"boundsType", "OBS_BOUNDS_NONE"}}}});
    const bool shown = set_item_enabled(session, program, *id, true).has_value();
    const bool hidden = set_item_enabled(session, program, *id, false).has_value();
    const bool removed =
        obs_ws_request(session, "RemoveSceneItem", "frcr", json{{"sceneName", program}, {"sceneItemId", *id}})
            .has_value();
    return shown && (hidden || removed);
}

}  // namespace

DeviceRelease release_camera_device(ObsWsSession& session, std::string_view camera_input, std::string_view device_id,
                                    const SourceMarker& marker) {
    DeviceRelease out;
    guard_inputs(session, camera_input, device_id, marker, out);

    const std::string program = current_program_scene(session).value_or("");
    std::string preview;
    if (auto answer = obs_ws_request(session, "GetCurrentPreviewScene", "dspv", nullptr))
        preview = answer_text(*answer, "currentPreviewSceneName").value_or("");

    std::vector<std::string> names;
    if (!camera_input.empty()) names.emplace_back(camera_input);
    for (const GuardedInput& guard : out.device_guards) names.push_back(guard.input);

    if (!program.empty()) reap_strays(session, program, names);

    for (const std::string& name : names) {
        auto active = obs_ws_request(session, "GetSourceActive", "gsac", json{{"sourceName", name}});
        if (active && answer_bool(*active, "videoActive") == true) {
            out.device_holders.push_back(DeviceHolder{name, program, true});
            continue;
        }
        if (active && answer_bool(*active, "videoShowing") == true) {
            out.device_holders.push_back(DeviceHolder{name, preview, false});
            continue;
        }
        if (!program.empty() && release_cycle(session, program, name)) out.device_released.push_back(name);
    }
    return out;
}

std::pair<std::string, std::string> split_device_id(std::string_view id) {
    id = trim_ws(id);
    std::string_view name;
    std::string_view path;
    if (id.starts_with("\\\\?\\")) {
        path = id;
    } else if (auto cut = id.find(":\\\\?\\"); cut != std::string_view::npos) {
        name = id.substr(0, cut);
        path = id.substr(cut + 1);
    } else if (auto colon = id.find(':'); colon != std::string_view::npos) {
        name = id.substr(0, colon);
        path = id.substr(colon + 1);
    } else {
        name = id;
    }
    return {ascii_lower(trim_ws(name)), ascii_lower(trim_ws(path))};
}

bool device_ids_match(std::string_view a, std::string_view b) {
    a = trim_ws(a);
    b = trim_ws(b);
    if (a.empty() || b.empty()) return false;
    if (ascii_iequals(a, b)) return true;
    auto [name_a, path_a] = split_device_id(a);
    auto [name_b, path_b] = split_device_id(b);
    if (!path_a.empty() && !path_b.empty()) return path_a == path_b;
    return !name_a.empty() && name_a == name_b;
}

}  // namespace qivo::streaming::obs
