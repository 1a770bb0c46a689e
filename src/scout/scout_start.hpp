#pragma once
// What the start-up creates of player scouting and the live scout: their
// shared states and their workers.
#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// The match roster: empty at start (no players, no co-play entries, no session).
struct RosterState {};
// The live scout: its initial state.
struct LiveScoutState {};

void load_live_scout_config(app::App& app);
Status spawn_roster_scanner(app::App& app);
Status spawn_tab_hold_trigger(app::App& app);
Status spawn_live_scout(app::App& app);

}  // namespace qivo::scout
