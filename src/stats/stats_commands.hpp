#pragma once
// The front-end commands of the statistics: history, session, tilt,
// trends, map figures, all-time totals, the match lifecycle and encounters.

namespace qivo::app {
class Dispatcher;
}

namespace qivo::stats {

void bind_stats_commands(app::Dispatcher& dispatcher);

}  // namespace qivo::stats
