/*
 * Samples timed screenshots of OBS sources and puts a stored lens layout back in place. Both
 * operations open their own session, find inputs by the kind and name rules of find_source_input,
 * and fail only if the connection fails. Sampling finds all inputs first and then takes the
 * screenshots in rounds, with the clock read around each request so that an image can be matched
 * to a moment.
 */
#include "streaming/obs/obs_screenshots.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base64.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

// A time before 1970 gives 0, because a negative count cast to unsigned would turn into a huge
// number: -5 would become 18446744073709551611.
std::uint64_t wall_ms(const Clock& clock) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

// The bytes of a screenshot answer's data URL ("data:image/png;base64,...").
std::optional<std::string> screenshot_bytes(const json& answer) {
    const std::optional<std::string> data = answer_text(answer, "imageData");
    if (!data) return std::nullopt;
    // Base64 text contains no comma, so the first one ends the URL's header. If it is the last
    // character, the part after it is simply empty.
    const std::size_t comma = data->find(',');
    if (comma == std::string::npos) return std::nullopt;
    return base64_decode(std::string_view(*data).substr(comma + 1));
}

}  // namespace

ObsWsResult<std::vector<SourceFrames>> sample_source_frames(const ObsWsContext& context, const ObsWsLogin& login,
                                                            std::span<const SampleTarget> targets, std::uint32_t passes,
                                                            std::chrono::milliseconds pause, std::uint32_t width) {
    auto session = obs_ws_connect(context, login.host, login.port, login.password, true, std::chrono::seconds{10});
    if (!session) return std::unexpected(session.error());
    // targets, inputs and out share one index. A target that is not found keeps its slot, so
    // results stay aligned with the request.
    std::vector<SourceFrames> out(targets.size());
    std::vector<std::optional<std::string>> inputs;
    inputs.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Found once, before the rounds, so the lookups cost no time between screenshots.
        inputs.push_back(find_source_input(*session, targets[i].target, SourceMarker{targets[i].marker, {}}));
        out[i].found = inputs.back().has_value();
    }
    Clock& clock = session->clock();
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!inputs[i]) continue;
            const std::uint64_t before = wall_ms(clock);
            // Target and round make the tag different for each request. Only a width is sent, and
            // OBS derives the height from the source's proportions.
            auto answer = obs_ws_request(
                *session, "GetSourceScreenshot", fmt::format("shot{}_{}", i, pass),
                json{{"sourceName", *inputs[i]}, {"imageFormat", "png"}, {"imageWidth", width}});
            // Read before the image is decoded, as decoding time would push the midpoint too late.
            const std::uint64_t after = wall_ms(clock);
            if (!answer) continue;
            // Halving before adding keeps the sum from overflowing, and the last term restores
            // what the halving lost. For 1001 and 1003 it is 500 + 501 + 1 = 1002; for 1001 and
            // 1004 it is 500 + 502 + 0 = 1002.
            if (auto bytes = screenshot_bytes(*answer))
                out[i].samples.push_back(FrameSample{std::move(*bytes), before / 2 + after / 2 + (before % 2 + after % 2) / 2});
        }
        // Three passes pause twice. The addition cannot wrap, since pass is below passes.
        if (pass + 1 < passes) clock.sleep_for(pause, {});
    }
    session->close();
    return out;
}

ObsWsResult<void> reassert_lens_layout(const ObsWsContext& context, const ObsWsLogin& login,
                                       const ObsSourceTarget& target, const SourceMarker& marker,
                                       std::span<const lens::LensTakeoverRecord> takeovers) {
    auto session = obs_ws_connect(context, login.host, login.port, login.password, true, std::chrono::seconds{4});
    if (!session) return std::unexpected(session.error());
    // The fixed canvas saves a request for the video settings. A missing input does not stop the
    // takeovers below.
    if (auto input = find_source_input(*session, target, marker))
        update_source_input(*session, target, *input, ObsCanvas{1920, 1080});
    // Showing the lens before hiding the camera avoids a moment with neither on screen. The
    // camera's id is sent with its owner when one is stored, because an item id only has meaning
    // inside the container that holds it.
    for (const lens::LensTakeoverRecord& takeover : takeovers) {
        (void)set_item_enabled(*session, takeover.scene, takeover.lens_item_id, true);
        (void)set_item_enabled(*session, takeover.camera_owner.value_or(takeover.scene), takeover.camera_item_id,
                               false);
    }
    session->close();
    return {};
}

}  // namespace qivo::streaming::obs
