#include "stats/stats_db.hpp"

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "stats/schema.hpp"

namespace qivo::stats {

namespace {

// The refusals a migration step meets on a file that needs no migration: the
// column is there already, or repeated share codes keep their unique index
// from being built.
bool already_migrated(std::string_view error) {
    return error.starts_with("duplicate column name") || error.starts_with("UNIQUE constraint failed");
}

}  // namespace

bool StatsDb::close_by(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_, deadline);
    if (!lock.owns_lock()) {
        diag("stats", "the database was still in use at the quit and stays open");
        return false;
    }
    if (auto st = conn_.close(); !st) {
        diag("stats", "closing the database failed: " + st.error());
        return false;
    }
    return true;
}

Result<std::shared_ptr<StatsDb>> open_stats_db(const std::filesystem::path& data_dir, int busy_timeout_ms) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return fail(os_error_text(ec));

    // The database is the user's alone; SQLite gives its -wal and -shm files
    // the database's mode. Where the mode cannot be set, SQLite's own open
    // says what is wrong with the file; a file it can open anyway is used
    // and the mode failure is said once.
    std::string mode_failure;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path file = data_dir / (std::string(kStatsDbFileName) + suffix);
        if (auto st = make_private_file(file, /*create=*/*suffix == '\0'); !st && mode_failure.empty())
            mode_failure = file.string() + ": " + st.error();
    }

    // SQLite's own per-connection mutex is off: StatsDb's lock serialises
    // every use of the connection.
    auto conn = SqliteConnection::open(data_dir / kStatsDbFileName, SqliteOpen::read_write | SqliteOpen::create |
                                                                         SqliteOpen::uri | SqliteOpen::no_mutex);
    if (!conn) return fail(std::move(conn.error()));
    if (!mode_failure.empty()) diag("stats", "could not make the database private to this user: " + mode_failure);
    if (auto st = conn->set_busy_timeout(busy_timeout_ms); !st) return fail(std::move(st.error()));
    conn->set_extended_result_codes(true);

    // Temporary files stay in memory: the ledger's savepoints inside a
    // settlement's transaction would otherwise write a statement journal
    // file per credit.
    if (auto st = conn->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;"); !st)
        return fail(std::move(st.error()));
    if (auto st = conn->exec(stats_schema_script()); !st) return fail(std::move(st.error()));

    // There is no version number: every start runs every step, and a column
    // that is already there makes its statement fail, which is expected. A
    // file whose share codes repeat keeps working without the unique index.
    // Anything else (a busy or read-only file, a disk or I/O error) fails the
    // open rather than leave a half-migrated file unnoticed.
    for (std::string_view sql : stats_migration_statements()) {
        auto st = conn->exec(sql);
        if (!st && !already_migrated(st.error())) return fail(std::move(st.error()));
    }
    if (auto st = conn->exec(read_model_index_script()); !st) return fail(std::move(st.error()));

    if (auto st = conn->exec(sharecode_schema_script()); !st) return fail(std::move(st.error()));
    return std::make_shared<StatsDb>(std::move(*conn));
}

}  // namespace qivo::stats
