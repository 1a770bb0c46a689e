#pragma once
// Chat bot and engagement: the round moments that may open a flash raffle.
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// Takes the moments recorded this round and may open a flash raffle; a second
// call finds no moments.
void run_round_raffle_moments(app::App& app);
// Forgets the moments recorded this round.
void clear_round_raffle_moments(app::App& app);
// Remembers a fired game event as a moment of this round's flash raffle.
void record_raffle_moment(app::App& app, config::TriggerEvent event);
// At a match start: the match's flash-raffle count back to 0, the recorded
// moments forgotten, an open flash raffle closed.
void reset_engage_for_new_match(app::App& app);

}  // namespace qivo::streaming::bot
