#pragma once
// The foreground watch: every 0.8 s it reads which program owns the
// foreground window and, when that program changed, tells the front end
// through the event "foreground:changed" with the program's comparable
// executable name as a JSON string. A foreground program whose name cannot
// be read is passed over (the last name stays).
#include <stop_token>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "platform/process_table.hpp"

namespace qivo::platform {
class Shell;
}
namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr const char* kForegroundChangedEvent = "foreground:changed";

// The loop; returns when `stop` is requested.
void foreground_watcher(platform::Shell& shell, Clock& clock, platform::WindowTable& windows,
                        const platform::ProcessTable& processes, std::stop_token stop);

// Starts the loop on a worker of the application, over the desktop's windows
// and the machine's processes.
Status spawn_foreground_watcher(app::App& app);

}  // namespace qivo::game
