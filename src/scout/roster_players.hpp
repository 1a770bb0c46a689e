#pragma once
// The roster's players of one map, as the statistics code records them.
#include <string_view>
#include <vector>

#include <optional>

#include "stats/encounters.hpp"
#include "stats/match_hooks.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// When the roster's current map is `map` exactly: its players in roster
// order without the user's own row and without ids that are not all digits;
// otherwise none.
std::vector<stats::EncounterPlayer> roster_players_for_map(app::App& app, std::string_view map);

// Whether the roster's session is of `map` and took a listing of the game's
// console (without one the roster names no players met).
bool roster_listed_map(app::App& app, std::string_view map);

// What that listing named of the other players, when the session is of
// `map` and took one: how many, and how many only by a name.
std::optional<stats::ListedPlayers> roster_listed_players(app::App& app, std::string_view map);

}  // namespace qivo::scout
