#pragma once
namespace qivo::app {
class Dispatcher;
}

namespace qivo::game {

// Binds the game link's commands: status, latest state, the integration
// file, the process commands.
void bind_game_commands(app::Dispatcher& d);

}  // namespace qivo::game
