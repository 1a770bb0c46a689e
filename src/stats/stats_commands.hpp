#pragma once
// The front-end commands of the statistics reads: history, session, tilt,
// trends, map figures and all-time totals.

namespace qivo::app {
class Dispatcher;
}

namespace qivo::stats {

void bind_stats_commands(app::Dispatcher& dispatcher);

}  // namespace qivo::stats
