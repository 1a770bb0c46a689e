#pragma once
// The live viewer numbers of both platforms, as the streaming tick last read
// them, and the event that tells the front end and the deck of a change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::string_view kViewerCountEvent = "streaming:viewer_count";

// The latest viewer numbers of one platform.
struct PlatformViewers {
    bool connected = false;
    bool live = false;
    std::optional<std::uint32_t> count;

    bool operator==(const PlatformViewers&) const = default;
};
struct ViewerCounts {
    PlatformViewers twitch;
    PlatformViewers kick;

    bool operator==(const ViewerCounts&) const = default;
};

constexpr auto json_record(const PlatformViewers*) {
    using R = PlatformViewers;
    return qivo::record("PlatformViewers", qivo::field("connected", &R::connected), qivo::field("live", &R::live),
                        qivo::field("count", &R::count));
}
constexpr auto json_record(const ViewerCounts*) {
    using R = ViewerCounts;
    return qivo::record("ViewerCounts", qivo::field("twitch", &R::twitch), qivo::field("kick", &R::kick));
}

// The last viewer numbers (both platforms not connected until the first tick).
ViewerCounts current_viewer_counts(app::App& app);
std::string viewer_counts_json(const ViewerCounts& counts);

}  // namespace qivo::streaming::engine
