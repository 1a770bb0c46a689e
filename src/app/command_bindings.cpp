// Every owner binds its commands here, one call per owner, when it is built.
// A command of the table without a handler answers that it is not available.
#include "app/dispatcher.hpp"
#include "app/dispatcher_commands.hpp"
#include "app/folder_commands.hpp"
#include "game/highlight_log.hpp"

namespace qivo::app {

void bind_all_commands(Dispatcher& d) {
    bind_dispatcher_commands(d);
    bind_folder_commands(d);
    game::bind_highlight_commands(d);
}

}  // namespace qivo::app
