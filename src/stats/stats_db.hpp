#pragma once
// stats.db: the one connection to the statistics database, opened once at
// start-up and shared behind one lock for the life of the application.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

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
        Lock(Lock&&) = default;
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (lock_.owns_lock()) owner_->holder_.store(std::thread::id{});
        }

        SqliteConnection& conn() { return *conn_; }
        SqliteConnection& operator*() { return *conn_; }
        SqliteConnection* operator->() { return conn_; }

    private:
        friend class StatsDb;
        explicit Lock(StatsDb& owner) : lock_(owner.mu_), conn_(&owner.conn_), owner_(&owner) {
            owner.holder_.store(std::this_thread::get_id());
        }
        std::unique_lock<std::timed_mutex> lock_;
        SqliteConnection* conn_;
        StatsDb* owner_;
    };

    Lock lock() { return Lock(*this); }

    // Closes the connection once the operation that holds the lock now has
    // ended, waiting for it until `deadline`: the journal is checkpointed
    // into the file and removed. Every later operation fails with "the
    // database is closed". False when the lock was still held at the
    // deadline (the connection then stays open) or the close failed.
    bool close_by(std::chrono::steady_clock::time_point deadline);

    // Whether the calling thread holds the lock now. Code that is about to
    // call into another subsystem which may use this database checks it.
    bool held_by_this_thread() const { return holder_.load() == std::this_thread::get_id(); }

private:
    std::timed_mutex mu_;
    std::atomic<std::thread::id> holder_{};
    SqliteConnection conn_;
};

// Opens stats.db in `data_dir` (created with its parents when missing):
// read-write, created when absent, WAL journal and foreign keys on, then the
// schema, the column migrations and the share-code tables. The first failing
// step ends it with its error text and closes the connection. A statement
// that meets a lock held by another process waits up to `busy_timeout_ms`.
Result<std::shared_ptr<StatsDb>> open_stats_db(const std::filesystem::path& data_dir,
                                               int busy_timeout_ms = kStatsDbBusyTimeoutMs);

}  // namespace qivo::stats
