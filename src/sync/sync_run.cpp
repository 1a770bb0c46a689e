// Stand-in until the sync run is built: the call is recorded.
#include "sync/sync_run.hpp"

#include <fmt/format.h>

#include <string>

#include "app/stand_in_db.hpp"

namespace qivo::sync {

void run_sync(app::App& app, std::int64_t limit) {
    app::note_db_stand_in(app, "run_sync", [&] { return fmt::format("[{}]", limit); });
}

}  // namespace qivo::sync
