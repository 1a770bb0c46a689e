#pragma once
// Requests to a test's real OBS Studio, each on a connection of its own made
// with the program's obs-websocket client: what the tests make in OBS
// (scenes, capture inputs of the tests' module) and OBS's own lists that
// they check (scene items, inputs, settings, transforms). A failed request
// fails the test and answers null.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "streaming/obs/obs_ws_client.hpp"
#include "support/eventually.hpp"

namespace qivo::testing {

// The capture devices of the tests' OBS module, as it lists them.
inline constexpr const char* kObsStudioCam =
    "Studio Cam:\\\\?\\usb#vid_046d&pid_085c&mi_00#7&1a2b3c4d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
inline constexpr const char* kObsDeskCam =
    "Desk Cam:\\\\?\\usb#vid_0c45&pid_6366&mi_00#7&2b3c4d5e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// One scene item as OBS lists it.
struct ObsItem {
    std::int64_t id = 0;
    std::string source;
    bool enabled = false;
    bool operator==(const ObsItem&) const = default;
};
inline void PrintTo(const ObsItem& item, std::ostream* os) {
    *os << "{" << item.id << ", " << item.source << ", " << (item.enabled ? "shown" : "hidden") << "}";
}

class ObsStudioRequests {
public:
    ObsStudioRequests(std::uint16_t port, std::optional<std::string> password,
                      streaming::obs::ObsWsContext context = {})
        : port_(port), password_(std::move(password)), context_(std::move(context)) {}

    nlohmann::json ask(const char* type, nlohmann::json data) const {
        auto session = streaming::obs::obs_ws_connect(context_, "127.0.0.1", port_, password_, false,
                                                      std::chrono::seconds{10});
        EXPECT_TRUE(session) << streaming::obs::obs_ws_error_message(session.error());
        if (!session) return nlohmann::json();
        auto answer = streaming::obs::obs_ws_request(*session, type, "t", std::move(data));
        EXPECT_TRUE(answer) << type << ": " << streaming::obs::obs_ws_error_message(answer.error());
        return answer ? *answer : nlohmann::json();
    }
    // A scene's items, bottom to top.
    std::vector<ObsItem> items(const std::string& scene) const {
        std::vector<ObsItem> out;
        const nlohmann::json answer = ask("GetSceneItemList", {{"sceneName", scene}});
        for (const nlohmann::json& item : answer["sceneItems"])
            out.push_back(ObsItem{item["sceneItemId"], item["sourceName"], item["sceneItemEnabled"]});
        return out;
    }
    nlohmann::json transform(const std::string& scene, std::int64_t id) const {
        return ask("GetSceneItemTransform", {{"sceneName", scene}, {"sceneItemId", id}})["sceneItemTransform"];
    }
    std::vector<std::string> inputs() const {
        std::vector<std::string> out;
        // The answer is held first: a loop over a part of a temporary would
        // read it after its end.
        const nlohmann::json answer = ask("GetInputList", nullptr);
        if (!answer.is_object() || !answer.contains("inputs") || !answer["inputs"].is_array()) return out;
        for (const nlohmann::json& input : answer["inputs"]) out.push_back(input.value("inputName", ""));
        return out;
    }
    // Whether the input list is without the input, waiting out the moment
    // OBS takes to destroy an input it let go of.
    bool input_gone(const std::string& name) const {
        return eventually([&] {
            const auto names = inputs();
            return std::find(names.begin(), names.end(), name) == names.end();
        });
    }
    nlohmann::json settings(const std::string& input) const {
        return ask("GetInputSettings", {{"inputName", input}})["inputSettings"];
    }
    std::string program_scene() const {
        const nlohmann::json answer = ask("GetCurrentProgramScene", nullptr);
        return answer.is_object() ? answer.value("currentProgramSceneName", "") : "";
    }
    // Whether OBS has the input kind (the tests' module adds two).
    bool has_kind(const char* kind) const {
        const nlohmann::json kinds = ask("GetInputKindList", nullptr)["inputKinds"];
        return kinds.is_array() && std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }
    void make_scene(const std::string& name) const { ask("CreateScene", {{"sceneName", name}}); }
    // A capture input of the module on a device, in a scene; its item id.
    std::int64_t make_camera(const std::string& name, const std::string& scene, const char* device) const {
        const nlohmann::json made = ask("CreateInput", {{"sceneName", scene},
                                                        {"inputName", name},
                                                        {"inputKind", "dshow_input"},
                                                        {"inputSettings", {{"video_device_id", device}}}});
        return made.is_object() ? made.value("sceneItemId", std::int64_t{0}) : 0;
    }

private:
    std::uint16_t port_;
    std::optional<std::string> password_;
    streaming::obs::ObsWsContext context_;
};

}  // namespace qivo::testing
