#pragma once
// The layout of stats.db. It is a file format: other subsystems and older
// versions of the program read and write the same file, so the texts below
// are kept exactly as they are.
#include <span>
#include <string_view>

namespace qivo::stats {

// The statistics tables and their indexes. Every statement is
// CREATE ... IF NOT EXISTS, so the script runs unchanged at every start.
std::string_view stats_schema_script();

// The in-place column migrations, run one by one at every start; each one's
// failure (above all "duplicate column") is dropped.
std::span<const std::string_view> stats_migration_statements();

// The share-code tables, created after the migrations.
std::string_view sharecode_schema_script();

}  // namespace qivo::stats
