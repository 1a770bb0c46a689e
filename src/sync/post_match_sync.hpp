#pragma once
// The match sync that follows a finished match: two seconds later, unless
// the game's window is in front or the match source is not ready, one sync
// of the newest matches.
#include <cstdint>
#include <stop_token>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::platform {
class ProcessTable;
class WindowTable;
}  // namespace qivo::platform

namespace qivo::sync {

inline constexpr std::int64_t kPostMatchSyncLimit = 8;

// Returns early when `stop` is requested during the wait.
void post_match_sync(app::App& app, platform::WindowTable& windows, const platform::ProcessTable& processes,
                     std::stop_token stop);
// The same on a worker thread of its own, with the desktop's windows and the
// system's processes.
Status spawn_post_match_sync(app::App& app);

}  // namespace qivo::sync
