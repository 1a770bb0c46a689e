#pragma once
// stats.db: the one connection to the statistics database, opened once at
// start-up and shared behind one lock for the life of the application.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::stats {

inline constexpr std::string_view kStatsDbFileName = "stats.db";
inline constexpr int kStatsDbBusyTimeoutMs = 5000;

// The open connection behind its lock. Every user locks it for the whole of
// one operation (one command, one background step) and lets go at the end;
// no transaction or statement outlives the lock. Where another lock of this
// subsystem is needed too, this one is taken first.
class StatsDb {
public:
    explicit StatsDb(SqliteConnection conn) : conn_(std::move(conn)) {}

    class Lock {
    public:
        SqliteConnection& conn() { return *conn_; }
        SqliteConnection& operator*() { return *conn_; }
        SqliteConnection* operator->() { return conn_; }

    private:
        friend class StatsDb;
        Lock(std::mutex& mu, SqliteConnection& conn) : lock_(mu), conn_(&conn) {}
        std::unique_lock<std::mutex> lock_;
        SqliteConnection* conn_;
    };

    Lock lock() { return Lock(mu_, conn_); }

private:
    std::mutex mu_;
    SqliteConnection conn_;
};

// Opens stats.db in `data_dir` (created with its parents when missing):
// read-write, created when absent, WAL journal and foreign keys on, then the
// schema, the column migrations and the share-code tables. The first failing
// step ends it with its error text and closes the connection.
Result<std::shared_ptr<StatsDb>> open_stats_db(const std::filesystem::path& data_dir);

}  // namespace qivo::stats
