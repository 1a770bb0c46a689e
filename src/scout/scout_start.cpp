#include "scout/scout_start.hpp"

#include "scout/live_scout_loop.hpp"

namespace qivo::scout {

// The roster scanner comes with its subsystem; until then it does not start.
Status spawn_roster_scanner(app::App&) { return {}; }

Status spawn_live_scout(app::App& app) { return spawn_live_scout(app, live_scout_timing_enabled()); }

}  // namespace qivo::scout
