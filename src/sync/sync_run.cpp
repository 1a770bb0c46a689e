// Stand-ins until the match sync is built. Readiness answers what a test
// scripts ("ready", or an error text); otherwise no source is connected.
#include "sync/sync_run.hpp"

#include <fmt/format.h>

#include <string>

#include "app/stand_in_db.hpp"

namespace qivo::sync {

Status sync_source_ready(app::App& app) {
    app::note_stand_in(app, "sync_source_ready");
    auto answer = app::stand_in_answer(app, "sync_source_ready");
    if (answer && *answer == "ready") return {};
    return fail(answer ? *answer : std::string(kNotConnectedText));
}

void run_sync(app::App& app, std::int64_t limit) {
    app::note_db_stand_in(app, "run_sync", [&] { return fmt::format("[{}]", limit); });
}

}  // namespace qivo::sync
