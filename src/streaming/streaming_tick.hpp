#pragma once
// The streaming tick, every 30 s: the live viewer numbers of both platforms
// (the front end hears of changes only), the scheduled chat messages while
// the game is running, then the periodic jobs of the other features.
#include <stop_token>
#include <string>

#include "streaming/engine/streaming_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// One pass of the three jobs.
void streaming_tick(app::App& app);

// Every 30 s of the app's clock (sleeping first) until `stop`.
void streaming_tick_loop(app::App& app, std::stop_token stop);

}  // namespace qivo::streaming::engine
