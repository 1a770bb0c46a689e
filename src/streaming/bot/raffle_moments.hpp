#pragma once
// Chat bot and engagement: the round moments that may open a flash raffle.
namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// Takes the moments recorded this round and may open a flash raffle; a second
// call finds no moments.
void run_round_raffle_moments(app::App& app);
// Forgets the moments recorded this round.
void clear_round_raffle_moments(app::App& app);

}  // namespace qivo::streaming::bot
