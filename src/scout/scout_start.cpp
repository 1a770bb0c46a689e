#include "scout/scout_start.hpp"

namespace qivo::scout {

// The roster scanner, the scoreboard-key trigger and the live scout loop come
// with their subsystems; until then no loop starts.
Status spawn_roster_scanner(app::App&) { return {}; }
Status spawn_tab_hold_trigger(app::App&) { return {}; }
Status spawn_live_scout(app::App&) { return {}; }

}  // namespace qivo::scout
