#include "streaming/obs/obs_devices.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

constexpr std::string_view kCaptureKind = "dshow_input";

// A capture input to borrow: the first with a non-empty name other than the
// probe's.
std::optional<std::string> borrowable_input(ObsWsSession& session) {
    auto inputs = obs_ws_request(session, "GetInputList", "lvdl", json{{"inputKind", kCaptureKind}});
    if (!inputs) return std::nullopt;
    const json* list = answer_array(*inputs, "inputs");
    if (!list) return std::nullopt;
    for (const json& input : *list) {
        auto name = answer_text(input, "inputName");
        if (name && !name->empty() && *name != kCameraProbeName) return name;
    }
    return std::nullopt;
}

bool is_virtual_camera(std::string_view name) {
    const std::string lower = to_lower_full(name);
    return lower.find("qivo virtualcam") != std::string::npos || lower.find("obs virtual camera") != std::string::npos;
}

std::vector<VideoDevice> devices_of(const json& answer) {
    std::vector<VideoDevice> out;
    const json* items = answer_array(answer, "propertyItems");
    if (!items) return out;
    for (const json& item : *items) {
        if (answer_bool(item, "itemEnabled") == false) continue;
        std::string value(trim_ws(answer_text(item, "itemValue").value_or("")));
        std::string name(trim_ws(answer_text(item, "itemName").value_or("")));
        if (value.empty() || is_virtual_camera(name)) continue;
        out.push_back(VideoDevice{std::move(value), std::move(name)});
    }
    return out;
}

}  // namespace

ObsWsResult<std::vector<VideoDevice>> list_video_devices(const ObsWsContext& context, const ObsWsLogin& login,
                                                         bool fallback) {
    auto session = obs_ws_connect(context, login.host, login.port, login.password, fallback, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());
    const json probe_name = {{"inputName", kCameraProbeName}};
    (void)obs_ws_request(*session, "RemoveInput", "lvdrp", probe_name);

    std::optional<std::string> input = borrowable_input(*session);
    const bool probing = !input;
    if (probing) {
        auto program = current_program_scene(*session);
        if (!program || program->empty())
            return std::unexpected(
                ObsWsError{ObsWsErrorKind::Rejected, "no OBS scene available to read the camera list from"});
        (void)obs_ws_request(*session, "CreateInput", "lvdc",
                             json{{"sceneName", *program},
                                  {"inputName", kCameraProbeName},
                                  {"inputKind", kCaptureKind},
                                  {"inputSettings", {{"video_device_id", ""}}},
                                  {"sceneItemEnabled", false}});
        input = std::string(kCameraProbeName);
    }
    auto items = obs_ws_request(*session, "GetInputPropertiesListPropertyItems", "lvdp",
                                json{{"inputName", *input}, {"propertyName", "video_device_id"}});
    if (probing) (void)obs_ws_request(*session, "RemoveInput", "lvdx", probe_name);
    if (!items) return std::unexpected(items.error());
    return devices_of(*items);
}

void rebind_capture_input(ObsWsSession& session, std::string_view input_name, std::string_view device_id) {
    Clock& clock = session.clock();
    const auto now = clock.now();
    if (now >= session.deadline() || session.deadline() - now < kRebindLeastLeft) return;
    (void)obs_ws_request(session, "SetInputSettings", "vcxoff",
                         json{{"inputName", input_name}, {"inputSettings", {{"video_device_id", kRebindPlaceholderId}}}});
    clock.sleep_for(kRebindPause, {});
    (void)obs_ws_request(
        session, "SetInputSettings", "vcxon",
        json{{"inputName", input_name},
             {"inputSettings", {{"video_device_id", device_id}, {"res_type", 0}, {"buffering", 2}}}});
}

std::optional<std::string> current_program_scene(ObsWsSession& session) {
    auto answer = obs_ws_request(session, "GetCurrentProgramScene", "gcps", nullptr);
    if (!answer) return std::nullopt;
    if (auto name = answer_text(*answer, "currentProgramSceneName")) return name;
    return answer_text(*answer, "sceneName");
}

}  // namespace qivo::streaming::obs
