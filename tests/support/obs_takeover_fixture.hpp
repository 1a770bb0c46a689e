#pragma once
// What the takeover tests read back from a FakeObs: the data of the
// requests of one id, how many were sent, the items of a scene, and a
// refused answer to script.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/obs_ws_fixture.hpp"

namespace qivo::streaming::obs {

class ObsTakeoverFixture : public ObsWsFixture {
protected:
    using ObsWsFixture::ObsWsFixture;

    static std::vector<nlohmann::json> data_of(const testing::FakeObs& obs, std::string_view id) {
        std::vector<nlohmann::json> out;
        for (const auto& r : obs.requests())
            if (r.id == id) out.push_back(nlohmann::json::parse(r.data));
        return out;
    }
    static std::size_t count(const testing::FakeObs& obs, std::string_view id) {
        const auto ids = obs.request_ids();
        return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
    }
    static nlohmann::json state(const testing::FakeObs& obs) { return nlohmann::json::parse(obs.state()); }
    static nlohmann::json items_of(const testing::FakeObs& obs, std::string_view scene) {
        return state(obs)["scenes"][std::string(scene)];
    }
    // The answer of OBS refusing the request: code 600, comment "gone".
    static std::string refusal(std::string_view id) {
        return std::string(R"({"requestId":")") + std::string(id) +
               R"(","requestStatus":{"result":false,"code":600,"comment":"gone"}})";
    }
    // A script filter: the request's data holds the text.
    static std::function<bool(const std::string&)> data_has(std::string text) {
        return [text = std::move(text)](const std::string& data) { return data.find(text) != std::string::npos; };
    }
};

}  // namespace qivo::streaming::obs
