#pragma once
// Fills the hooks the statistics own with the features behind them: the
// match lifecycle's listeners (the streaming engine, predictions, bets,
// milestone posts, the channel title, the stream hub, the post-match sync),
// the roster's players met, and the look-up of the user's own Premier seasons.
namespace qivo::app {
class App;
}

namespace qivo::program {

// Registers the filled hooks once; a later call does nothing.
void wire_match(app::App& app);

}  // namespace qivo::program
