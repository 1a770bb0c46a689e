#pragma once
// The chat bot's automatic channel prediction of a match.
#include "game/event_context.hpp"
#include "streaming/match_outcome.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// Queues the match's prediction when automatic predictions are on.
void auto_start_prediction(app::App& app, game::EventContext context);
// Resolves the open prediction with the outcome, or cancels it for none.
void auto_resolve_prediction(app::App& app, MatchOutcome outcome);

}  // namespace qivo::streaming::bot
