#pragma once
// The key-value table `meta` of stats.db, on a connection the caller has
// locked.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::stats {

// The value stored under `key`; nothing when there is no row or the read
// fails.
std::optional<std::string> meta_get(SqliteConnection& conn, std::string_view key);

// Stores `value` under `key`, inserting the row or replacing its value.
Status meta_put(SqliteConnection& conn, std::string_view key, std::string_view value);

}  // namespace qivo::stats
