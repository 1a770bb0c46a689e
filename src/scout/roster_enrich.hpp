#pragma once
// Enriching roster candidates with what Steam, Leetify, FACEIT and the
// encounters store know of each player.
#include <string>
#include <vector>

#include "scout/coplay_records.hpp"
#include "scout/roster_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// One roster player per candidate, in candidate order. Looks each player up
// once (the caches of the roster state keep what was found); with an empty
// Steam Web API key only the encounters store is asked. Blocks for the
// look-ups; never fails.
std::vector<RosterPlayer> roster_enrich(app::App& app, const std::vector<CoplayEntry>& candidates,
                                        const std::string& steam_api_key);

}  // namespace qivo::scout
