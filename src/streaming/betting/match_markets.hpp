#pragma once
// Betting: the open bets on the outcome of the match.
#include "streaming/config/match_outcome.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

// Settles the open match bets with the outcome; none voids them and refunds
// the wagers.
void settle_match_markets(app::App& app, MatchOutcome outcome);
// Voids the open match bets and refunds their wagers (an abandoned match).
void void_match_markets(app::App& app);

}  // namespace qivo::streaming::betting
