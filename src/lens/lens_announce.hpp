#pragma once
// The periodic chat announcement of the lens commands.
namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::lens {

// Runs when due (it keeps its own last-run time); called by the streaming tick.
void announce_lens_commands(app::App& app, const streaming::config::StreamingConfig& config);

}  // namespace qivo::lens
