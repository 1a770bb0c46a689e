#pragma once
// Lens use counts in stats.db: how often each lens was used, and how many of
// those uses the usage reports have already carried.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qivo {
class SqliteConnection;
}

namespace qivo::lens {

// Creates the lens_usage table when it does not exist.
Status init_lens_usage_schema(SqliteConnection& conn);

struct LensUsageDelta {
    std::string lens_id;
    std::string name;
    std::int64_t delta = 0;  // uses not yet reported
};

// Every lens with uses not yet reported, in the database's order; empty when
// the query fails.
std::vector<LensUsageDelta> pending_lens_usage_deltas(SqliteConnection& conn);

}  // namespace qivo::lens
