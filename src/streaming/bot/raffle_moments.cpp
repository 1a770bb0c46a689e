// Stand-ins until the chat bot is built: they note their calls only.
#include "streaming/bot/raffle_moments.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

void run_round_raffle_moments(app::App& app) { app::note_stand_in(app, "run_round_raffle_moments"); }

void clear_round_raffle_moments(app::App& app) { app::note_stand_in(app, "clear_round_raffle_moments"); }

}  // namespace qivo::streaming::bot
