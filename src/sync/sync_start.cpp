#include "sync/sync_start.hpp"

namespace qivo::sync {

// The close-sync loop and the share-code walk come with the sync run; until
// then no loop starts.
Status spawn_gc_sync_loop(app::App&) { return {}; }
Status spawn_sharecode_worker(app::App&) { return {}; }

}  // namespace qivo::sync
