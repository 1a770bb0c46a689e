#pragma once
// The streaming tick, every 30 s: the live viewer numbers of both platforms
// (the front end hears of changes only), the scheduled chat messages while
// the game is running, then the periodic jobs of the other features.
#include <stop_token>
#include <string>

#include "core/json_record.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

inline constexpr std::string_view kViewerCountEvent = "streaming:viewer_count";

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

// One pass of the three jobs.
void streaming_tick(app::App& app);

// Every 30 s of the app's clock (sleeping first) until `stop`.
void streaming_tick_loop(app::App& app, std::stop_token stop);

}  // namespace qivo::streaming::engine
