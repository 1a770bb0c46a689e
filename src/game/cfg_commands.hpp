#pragma once
namespace qivo::app {
class Dispatcher;
}

namespace qivo::game {

// Binds the commands of the game's config tools: the user's qivo.cfg and
// its autoexec block, the cfg folder backups, and the game launch.
void bind_cfg_commands(app::Dispatcher& d);

}  // namespace qivo::game
