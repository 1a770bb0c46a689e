#pragma once
namespace qivo::app {
class Dispatcher;
}

namespace qivo::scout {

// Binds the live scout's commands: `live_scout_ack` and
// `cs2_set_fullscreen_windowed`.
void bind_live_scout_commands(app::Dispatcher& d);

}  // namespace qivo::scout
