#include "sync/sync_start.hpp"

namespace qivo::sync {

// The helper tool and the sync loops come with the match sync; until then no
// source is found and no loop starts.
MatchSource resolve_gc_sidecar(app::App&) { return {}; }
Status spawn_gc_sync_loop(app::App&) { return {}; }
Status spawn_sharecode_worker(app::App&) { return {}; }

}  // namespace qivo::sync
