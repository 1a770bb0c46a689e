#pragma once
// The own rating read from the scoreboard during the match in progress: its
// votes, and its storing as the live rank once two reads agree.
#include <cstdint>
#include <span>

#include "stats/live_rating.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// The pass's own reads, voted in order for the current map while a ranked
// match is in progress (dropped otherwise). Once the choice is confident
// (two agreeing reads) it goes to the live rank store, unless the stored row
// is of the same map and within 60 of it. Never holds the votes' lock and
// the database's at once.
void vote_live_rating(app::App& app, std::span<const std::int64_t> reads);

}  // namespace qivo::scout
