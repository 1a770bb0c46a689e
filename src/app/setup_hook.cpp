#include "app/setup_hook.hpp"

#include "app/app.hpp"
#include "app/network_commands.hpp"
#include "app/remote_config.hpp"
#include "app/tray.hpp"
#include "game/foreground_watch.hpp"
#include "game/highlight_log.hpp"
#include "game/overlay.hpp"
#include "scout/roster_console.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::app {

Status setup_hook(App& app) {
    // The configuration kept from the last run first, so that its flags
    // decide the default network settings.
    load_kept_remote_config(app);
    install_network_config(app);
    if (auto st = game::spawn_foreground_watcher(app); !st) return st;
    // The first shared states; the streaming state comes before the game
    // link, whose posts write to it.
    app.states().put(std::make_shared<game::HighlightState>());
    app.states().put(streaming::engine::streaming_state_new());
    // The reader follows console.log beside the game's cfg folder; it is
    // given the finder of that folder once the game-folder finder is wired
    // in here, and finds no log until then.
    if (auto st = scout::spawn_console_log_watcher(app, {}); !st) return st;
    // The windows over the game: the overlay is required, the board and the
    // deck are not.
    if (auto st = game::create_overlay_window(app); !st) return st;
    game::load_overlay_shareable(app);
    (void)game::create_board_window(app);
    (void)game::create_deck_window(app);
    if (auto st = game::spawn_overlay_tracker(app); !st) return st;
    if (auto st = create_tray(app); !st) return st;
    return {};
}

}  // namespace qivo::app
