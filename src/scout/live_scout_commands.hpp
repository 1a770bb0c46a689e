#pragma once
namespace qivo::app {
class Dispatcher;
}

namespace qivo::scout {

// Binds the live scout's commands: the settings (`live_scout_get_config`,
// `live_scout_set_config`), the fullscreen status and fix
// (`live_scout_display_mode`, `cs2_set_fullscreen_windowed`), the rows
// acknowledgement (`live_scout_ack`) and the dossier (`dossier_open`,
// `dossier_close`).
void bind_live_scout_commands(app::Dispatcher& d);

}  // namespace qivo::scout
