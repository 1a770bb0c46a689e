#pragma once
// A small RAII layer over the SQLite 3 C API: one connection, its prepared
// statements, a statement cache keyed by SQL text and typed, checked reads of
// a result row. Every value goes in as a bound parameter; nothing here ever
// splices a value into SQL text.
//
// A connection is not thread-safe by itself: its owner serialises all use
// (for example behind a mutex), and no statement outlives its connection.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace qivo {

// The storage class of one value of a result row.
enum class SqlType { Integer, Real, Text, Blob, Null };

std::string_view sql_type_name(SqlType type);

// The SQL NULL, for binding.
struct SqlNull {};
inline constexpr SqlNull sql_null{};

// One value of the current row, found once: its storage class and its
// contents are then read without looking the column up again (for loops
// over many rows). Valid until the statement steps or resets.
class SqlValue {
public:
    explicit SqlValue(sqlite3_value* value) : value_(value) {}
    SqlType type() const;
    // Without checks (the value converted by SQLite's rules).
    std::int64_t raw_int64() const;
    std::string_view raw_text() const;

private:
    sqlite3_value* value_;
};

// A read-only view of the current row of a statement that has just stepped
// onto a row. Typed reads check the storage class and fail with a text that
// names the column; nothing is converted silently except an integer read as
// a real.
class SqliteRow {
public:
    explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) {}

    int column_count() const;
    std::string_view column_name(int index) const;
    // The index of the first result column called `name` (exact match).
    std::optional<int> column_index(std::string_view name) const;
    SqlType type(int index) const;
    SqlValue value(int index) const;

    // Raw access without checks (the value converted by SQLite's rules).
    std::int64_t raw_int64(int index) const;
    double raw_double(int index) const;
    std::string_view raw_text(int index) const;

    // Checked reads by index: an integer must be stored as an integer, a
    // real as a real or an integer, a text as valid UTF-8 text. The optional
    // forms turn NULL into nothing and refuse every other storage class.
    Result<std::int64_t> int64(int index) const;
    Result<std::optional<std::int64_t>> opt_int64(int index) const;
    Result<double> real(int index) const;
    Result<std::optional<double>> opt_real(int index) const;
    Result<std::string> text(int index) const;
    Result<std::optional<std::string>> opt_text(int index) const;

    // The same reads by column name; an unknown name fails.
    Result<std::int64_t> int64(std::string_view name) const;
    Result<std::optional<std::int64_t>> opt_int64(std::string_view name) const;
    Result<double> real(std::string_view name) const;
    Result<std::optional<double>> opt_real(std::string_view name) const;
    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> opt_text(std::string_view name) const;

    // Columns 0, 1, ... read in order as `T...` with the checked reads above;
    // each T is std::int64_t, double, std::string or an std::optional of one.
    // The first column that does not read ends it with its error.
    template <class... T>
    Result<std::tuple<T...>> read() const {
        return read_columns<T...>(std::index_sequence_for<T...>{});
    }

private:
    Result<int> index_of(std::string_view name) const;
    std::string type_error(int index, SqlType found) const;

    template <class T>
    Result<T> column_as(int index) const {
        if constexpr (std::is_same_v<T, std::int64_t>) {
            return int64(index);
        } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
            return opt_int64(index);
        } else if constexpr (std::is_same_v<T, double>) {
            return real(index);
        } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            return opt_real(index);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return text(index);
        } else {
            static_assert(std::is_same_v<T, std::optional<std::string>>,
                          "a column reads as std::int64_t, double, std::string or an std::optional of one");
            return opt_text(index);
        }
    }

    template <class... T, std::size_t... I>
    Result<std::tuple<T...>> read_columns(std::index_sequence<I...>) const {
        std::tuple<Result<T>...> columns{column_as<T>(static_cast<int>(I))...};
        std::string error;
        const bool ok = ((std::get<I>(columns) || (error = std::move(std::get<I>(columns).error()), false)) && ...);
        if (!ok) return fail(std::move(error));
        return std::tuple<T...>{std::move(*std::get<I>(columns))...};
    }

    sqlite3_stmt* stmt_;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    Status bind(int index, SqlNull);
    Status bind(int index, double value);
    Status bind(int index, std::string_view value);
    Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    template <std::integral T>
    Status bind(int index, T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            static_assert(sizeof(T) == 0, "64-bit unsigned values do not fit SQLite integers");
        }
        return bind_int64(index, static_cast<std::int64_t>(value));
    }
    template <class T>
    Status bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, sql_null);
        return bind(index, *value);
    }

    // Binds the arguments to parameters 1, 2, ... in order.
    template <class... Args>
    Status bind_all(const Args&... args) {
        Status st;
        int index = 0;
        ((st = st ? bind(++index, args) : st), ...);
        return st;
    }

    // One step: true when a row is ready (read it with row()), false when
    // the statement has run to its end.
    Result<bool> step();
    // Steps to the end, for statements that return no rows.
    Status run();
    // Steps once and reads column 0 as an integer; no row is a failure.
    Result<std::int64_t> single_int64();

    // Steps through the remaining rows, handing each to
    // `fn(const SqliteRow&)`; a failing step ends it with its error.
    template <class F>
    Status for_each_row(F&& fn) {
        for (;;) {
            auto more = step();
            if (!more) return fail(std::move(more.error()));
            if (!*more) return {};
            fn(row());
        }
    }

    SqliteRow row() const { return SqliteRow(stmt_); }

    // Rewinds the statement and clears its bindings.
    void reset();

    sqlite3_stmt* raw() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    Status bind_int64(int index, std::int64_t value);
    Status check_bind(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection;

// A statement borrowed from a connection's cache; it is reset and handed
// back to the cache when this object goes away. It must not outlive the
// connection.
class CachedStatement {
public:
    CachedStatement(SqliteConnection* owner, std::string sql, SqliteStatement stmt)
        : owner_(owner), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
    ~CachedStatement();
    CachedStatement(CachedStatement&& other) noexcept = default;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    SqliteStatement& operator*() { return stmt_; }
    SqliteStatement* operator->() { return &stmt_; }

private:
    SqliteConnection* owner_;
    std::string sql_;
    SqliteStatement stmt_;
};

// SQLite open flags the callers combine (the values of sqlite3.h).
struct SqliteOpen {
    static constexpr int read_only = 0x00000001;
    static constexpr int read_write = 0x00000002;
    static constexpr int create = 0x00000004;
    static constexpr int uri = 0x00000040;
    static constexpr int no_mutex = 0x00008000;
    static constexpr int full_mutex = 0x00010000;
};

class SqliteConnection {
public:
    // Opens (or creates, with SqliteOpen::create) the database file. The
    // failure text is SQLite's message.
    static Result<SqliteConnection> open(const std::filesystem::path& path, int flags);

    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Finalises the cached statements and closes the connection: the last
    // connection to a WAL database checkpoints it and removes its -wal and
    // -shm files. No statement of this connection may be in use. Every later
    // use fails with "the database is closed"; a second close does nothing.
    Status close();

    Status set_busy_timeout(int milliseconds);
    void set_extended_result_codes(bool on);

    // Runs a batch of statements separated by ";" (no values can be bound).
    Status exec(std::string_view batch);
    // A new statement for one SQL statement.
    Result<SqliteStatement> prepare(std::string_view sql);
    // A statement from the cache (prepared on first use); statements are
    // keyed by their exact SQL text. Callers use fixed texts, so the cache
    // holds at most one statement per text the program contains.
    Result<CachedStatement> prepare_cached(std::string_view sql);
    std::size_t cached_statement_count() const;

    // A cached statement with `args` bound to ?1, ?2, ... that steps once
    // and reads column 0 of its row as an integer (no row is a failure).
    template <class... Args>
    Result<std::int64_t> query_int64(std::string_view sql, const Args&... args) {
        auto stmt = prepare_cached(sql);
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(args...); !st) return fail(std::move(st.error()));
        return (*stmt)->single_int64();
    }

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    // Rows inserted, changed or deleted through this connection since it
    // was opened.
    std::int64_t total_changes() const;
    // Whether no transaction is open (each statement commits by itself).
    bool in_autocommit() const;
    // The message of the latest failure on this connection.
    std::string error_text() const;

    sqlite3* raw() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

private:
    friend class CachedStatement;
    struct Cache;
    void give_back(std::string sql, SqliteStatement stmt);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Cache> cache_;
};

// Groups the writes of one operation into one transaction when none is open
// yet, so they reach the disk together (one sync instead of one per
// statement). Whatever the statements wrote stays written as it would
// without the group: commit() ends it, and so does going out of scope; a
// failed statement inside it undoes only itself.
class SqliteWriteGroup {
public:
    explicit SqliteWriteGroup(SqliteConnection& conn);
    ~SqliteWriteGroup();
    SqliteWriteGroup(const SqliteWriteGroup&) = delete;
    SqliteWriteGroup& operator=(const SqliteWriteGroup&) = delete;

    // Commits what was written; when that fails, it is rolled back and the
    // failure returned. Nothing to do when the group did not open one.
    Status commit();

private:
    SqliteConnection& conn_;
    bool open_ = false;
};

// Makes the writes of one operation land together or not at all: a
// savepoint, which nests inside a transaction another caller has open (the
// outer transaction still decides what reaches the disk) and stands alone
// otherwise. release() keeps the writes; going out of scope without it, or a
// release that fails, undoes every write since the savepoint. `name` is a
// fixed identifier of the caller, never outside text.
class SqliteSavepoint {
public:
    SqliteSavepoint(SqliteConnection& conn, std::string_view name);
    ~SqliteSavepoint();
    SqliteSavepoint(const SqliteSavepoint&) = delete;
    SqliteSavepoint& operator=(const SqliteSavepoint&) = delete;

    // Whether the savepoint was opened; when it was not, the failure.
    const Status& opened() const { return opened_; }
    // Keeps the writes; when that fails they are undone and the failure
    // returned.
    Status release();
    // Undoes the writes and ends the savepoint.
    void rollback();

private:
    SqliteConnection& conn_;
    std::string name_;
    Status opened_;
    bool open_ = false;
};

// One transaction (BEGIN ... COMMIT) whose writes land together or not at
// all: commit() keeps them; going out of scope without it undoes them. A
// COMMIT that fails can leave SQLite's transaction open (a deferred foreign
// key, a busy database), so a failed commit rolls back explicitly and the
// connection is back in autocommit either way. Not for nesting: BEGIN fails
// while another transaction is open, and opened() says so.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& conn);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // Whether BEGIN ran; when it did not, the failure.
    const Status& opened() const { return opened_; }
    // Commits; when that fails everything is rolled back and the failure
    // returned.
    Status commit();
    // Undoes the writes and ends the transaction.
    void rollback();

private:
    SqliteConnection& conn_;
    Status opened_;
    bool open_ = false;
};

}  // namespace qivo
