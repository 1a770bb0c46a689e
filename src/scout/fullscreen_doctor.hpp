#pragma once
// The fullscreen doctor: the strip and the dossier are never shown over a
// game in exclusive fullscreen, so the main window is told when that is the
// case and offered the fix, switching the game to Fullscreen Windowed. The
// fix is applied at once when the game is not running, otherwise queued and
// applied by the first status refresh that finds the game gone. Every change
// of the status goes to the main window as "livescout:fullscreen".
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/process_table.hpp"
#include "scout/live_scout_state.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::scout {

inline constexpr std::string_view kFullscreenEvent = "livescout:fullscreen";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kFullscreenQueuedText = "Queued \u2014 applies automatically when CS2 closes.";

// Whether the game runs, what its video file asks for, and the queued fix
// once the game is gone.
void refresh_fullscreen_status(app::App& app, LiveScoutState& state, const platform::ProcessTable& processes);

// Records whether an exclusive fullscreen application runs (the game being
// in front).
void probe_exclusive_fullscreen(app::App& app, LiveScoutState& state);

// The command: queues the fix while the game runs, applies it otherwise.
Result<std::string> cs2_set_fullscreen_windowed(app::App& app, LiveScoutState& state,
                                                const platform::ProcessTable& processes);

// The process table registered in the application's states, else the
// machine's own.
const platform::ProcessTable& scout_process_table(app::App& app);

}  // namespace qivo::scout
