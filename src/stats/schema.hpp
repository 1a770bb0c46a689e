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

// The in-place column migrations, run one by one at every start. A column
// that is already there ("duplicate column name") counts as migrated, and a
// file whose share codes repeat goes on without their unique index; any
// other failure fails the open.
std::span<const std::string_view> stats_migration_statements();

// The indexes of the read models, run after the migrations (every statement
// is CREATE INDEX IF NOT EXISTS).
std::string_view read_model_index_script();

// The share-code tables, created after the migrations.
std::string_view sharecode_schema_script();

}  // namespace qivo::stats
