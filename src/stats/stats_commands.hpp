#pragma once
// The front-end commands of the statistics: history, session, tilt,
// trends, map figures, all-time totals, the match lifecycle, encounters,
// the justice list, Steam's lifetime figures and the inventory value.

namespace qivo::app {
class Dispatcher;
}

namespace qivo::stats {

void bind_stats_commands(app::Dispatcher& dispatcher);

// The Premier season commands: the season table, the coin overrides, the
// user's own seasons and pins.
void bind_premier_commands(app::Dispatcher& dispatcher);

}  // namespace qivo::stats
