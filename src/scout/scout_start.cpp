/*
 * Forwards the two app-only spawn calls to fuller overloads, supplying default scanner paths and
 * the live scout's timing setting.
 */
#include "scout/scout_start.hpp"

#include "scout/live_scout_loop.hpp"
#include "scout/roster_scanner.hpp"

namespace qivo::scout {

Status spawn_roster_scanner(app::App& app) { return spawn_roster_scanner(app, RosterScannerPaths{}); }

Status spawn_live_scout(app::App& app) { return spawn_live_scout(app, live_scout_timing_enabled()); }

}  // namespace qivo::scout
