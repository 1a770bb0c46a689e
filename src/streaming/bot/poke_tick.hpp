#pragma once
// The poke's turn in the streaming tick.
namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}

namespace qivo::streaming::bot {

// Runs when due (it keeps its own last-run time); called by the streaming tick.
void run_poke_tick(app::App& app, const streaming::config::StreamingConfig& config);

}  // namespace qivo::streaming::bot
