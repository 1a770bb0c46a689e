#pragma once
// Betting: the round and survive markets that follow the game's rounds.
#include <cstdint>

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

// The streamer died in the live round (read when survive markets settle).
void mark_round_death(app::App& app);
// Closes betting on every open round and survive market.
void lock_round_markets(app::App& app);
// Voids stale round markets and opens the enabled ones for `round`.
void open_round_markets(app::App& app, std::int64_t round, bool map_live);
// Settles the open round and survive markets of the round.
void settle_round_markets(app::App& app, bool won);

}  // namespace qivo::streaming::betting
