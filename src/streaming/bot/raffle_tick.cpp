#include "streaming/bot/raffle_tick.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

// The timed raffle comes with the chat bot; until then the turn is only noted.
void run_scheduled_raffle_tick(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "run_scheduled_raffle_tick"); }

}  // namespace qivo::streaming::bot
