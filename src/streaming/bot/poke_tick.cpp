#include "streaming/bot/poke_tick.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

// The poke comes with the chat bot; until then the turn is only noted.
void run_poke_tick(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "run_poke_tick"); }

}  // namespace qivo::streaming::bot
