#pragma once
// What the start-up creates of player scouting and the live scout: their
// shared states and their workers.
#include "core/result.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/roster_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

Status spawn_roster_scanner(app::App& app);
Status spawn_tab_hold_trigger(app::App& app);
Status spawn_live_scout(app::App& app);

}  // namespace qivo::scout
