#pragma once
// What the start-up creates of the match sync.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

// Where synced matches come from: the outside helper tool beside the
// program, or nothing found.
struct MatchSource {
    std::optional<std::string> helper_path;
};

// The state of the match-sync runs: the source and the last status.
struct SyncManager {
    MatchSource source;
    std::optional<std::string> status;
};

MatchSource resolve_gc_sidecar(app::App& app);
Status spawn_gc_sync_loop(app::App& app);
Status spawn_sharecode_worker(app::App& app);

}  // namespace qivo::sync
