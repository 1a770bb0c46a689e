#pragma once
// A readable snapshot of everything the roster was built from, appended to
// the scout log after a rebuild: the co-play candidates, the friends in the
// game, the console listing and game-state teammates, and the published
// roster with where each player came from. It changes nothing of the roster.
namespace qivo::app {
class App;
}

namespace qivo::scout {

// Writes the dump to standard error and the scout log. Nothing at all when
// there are no co-play entries or no RosterState is registered.
void roster_dump(app::App& app);

}  // namespace qivo::scout
