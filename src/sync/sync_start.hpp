#pragma once
// What the start-up creates of the match sync: the sync manager (see
// match_source.hpp) and the sync loops.
#include "core/result.hpp"
#include "sync/match_source.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

Status spawn_gc_sync_loop(app::App& app);
Status spawn_sharecode_worker(app::App& app);

}  // namespace qivo::sync
