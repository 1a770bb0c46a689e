#pragma once
// What the takeover tests read back from a FakeObs: the data of the
// requests of one id, how many were sent, the items of a scene, and a
// refused answer or a screenshot carrying a latency frame code to script.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"
#include "support/frame_code_painter.hpp"
#include "support/obs_ws_fixture.hpp"
#include "support/png_writer.hpp"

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
    // The answer of a GetSourceScreenshot of id `id`: a 960 × 540 PNG whose
    // frame code carries `code`.
    static std::string latency_screenshot(std::uint32_t code, std::string_view id) {
        const std::string png = testing::encode_png_rgb(testing::paint_frame_code(960, 540, code));
        return nlohmann::json{{"requestType", "GetSourceScreenshot"},
                              {"requestId", id},
                              {"requestStatus", {{"result", true}, {"code", 100}}},
                              {"responseData", {{"imageData", "data:image/png;base64," + base64_encode(png)}}}}
            .dump();
    }
    // A script filter: the request's data holds the text.
    static std::function<bool(const std::string&)> data_has(std::string text) {
        return [text = std::move(text)](const std::string& data) { return data.find(text) != std::string::npos; };
    }
};

}  // namespace qivo::streaming::obs
