#pragma once
// Lens use counts in stats.db: how often each lens was really shown, and how
// many of those uses the usage reports have already carried. Every database
// failure here is silent towards the user.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo {
class SqliteConnection;
}
namespace qivo::app {
class App;
}

namespace qivo::lens {

// The create statement of the lens_usage table.
extern const std::string_view kLensUsageSchema;

// Creates the lens_usage table when it does not exist.
Status init_lens_usage_schema(SqliteConnection& conn);

// Counts one use of the lens (id and name trimmed; a blank id counts
// nothing): the upsert and the read-back of the new count under one hold of
// the stats.db lock, then "lens:usage" {lensId, count} once it is released.
// Never fails towards the caller.
void record_lens_usage(app::App& app, std::string_view lens_id, std::string_view name);

struct LensUsageDelta {
    std::string lens_id;
    std::string name;
    std::int64_t delta = 0;  // uses not yet reported
};

// Every lens with uses not yet reported, in the database's order; a row that
// does not read is skipped; empty when the query fails. The caller holds the
// stats.db lock.
std::vector<LensUsageDelta> pending_lens_usage_deltas(SqliteConnection& conn);

// The count of every lens used at least once; empty when stats.db is not
// open or the query fails.
std::map<std::string, std::int64_t> lens_usage_counts(app::App& app);

}  // namespace qivo::lens
