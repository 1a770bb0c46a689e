#include "core/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

namespace qivo {

static_assert(SqliteOpen::read_only == SQLITE_OPEN_READONLY);
static_assert(SqliteOpen::read_write == SQLITE_OPEN_READWRITE);
static_assert(SqliteOpen::create == SQLITE_OPEN_CREATE);
static_assert(SqliteOpen::uri == SQLITE_OPEN_URI);
static_assert(SqliteOpen::no_mutex == SQLITE_OPEN_NOMUTEX);
static_assert(SqliteOpen::full_mutex == SQLITE_OPEN_FULLMUTEX);

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > n) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto ck = static_cast<unsigned char>(s[i + k]);
            if (ck < 0x80 || ck > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

SqlType to_sql_type(int t) {
    switch (t) {
        case SQLITE_INTEGER: return SqlType::Integer;
        case SQLITE_FLOAT: return SqlType::Real;
        case SQLITE_TEXT: return SqlType::Text;
        case SQLITE_BLOB: return SqlType::Blob;
        default: return SqlType::Null;
    }
}

std::string db_error(sqlite3* db, int rc) {
    if (db) return sqlite3_errmsg(db);
    return sqlite3_errstr(rc);
}

}  // namespace

std::string_view sql_type_name(SqlType type) {
    switch (type) {
        case SqlType::Integer: return "Integer";
        case SqlType::Real: return "Real";
        case SqlType::Text: return "Text";
        case SqlType::Blob: return "Blob";
        case SqlType::Null: return "Null";
    }
    return "Null";
}

// --- SqliteRow ------------------------------------------------------------

int SqliteRow::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view SqliteRow::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? std::string_view(name) : std::string_view();
}

std::optional<int> SqliteRow::column_index(std::string_view name) const {
    const int n = column_count();
    for (int i = 0; i < n; ++i)
        if (column_name(i) == name) return i;
    return std::nullopt;
}

SqlType SqliteRow::type(int index) const { return to_sql_type(sqlite3_column_type(stmt_, index)); }

SqlValue SqliteRow::value(int index) const { return SqlValue(sqlite3_column_value(stmt_, index)); }

SqlType SqlValue::type() const { return to_sql_type(sqlite3_value_type(value_)); }

std::int64_t SqlValue::raw_int64() const { return sqlite3_value_int64(value_); }

std::string_view SqlValue::raw_text() const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value_));
    if (!p) return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value_)));
}

std::int64_t SqliteRow::raw_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double SqliteRow::raw_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string_view SqliteRow::raw_text(int index) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!p) return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string SqliteRow::type_error(int index, SqlType found) const {
    return fmt::format("Invalid column type {} at index: {}, name: {}", sql_type_name(found), index, column_name(index));
}

Result<int> SqliteRow::index_of(std::string_view name) const {
    if (auto i = column_index(name)) return *i;
    return fail(fmt::format("Invalid column name: {}", name));
}

Result<std::int64_t> SqliteRow::int64(int index) const {
    if (index < 0 || index >= column_count()) return fail(fmt::format("Invalid column index: {}", index));
    const SqlType t = type(index);
    if (t != SqlType::Integer) return fail(type_error(index, t));
    return raw_int64(index);
}

Result<std::optional<std::int64_t>> SqliteRow::opt_int64(int index) const {
    if (index >= 0 && index < column_count() && type(index) == SqlType::Null) return std::optional<std::int64_t>{};
    auto v = int64(index);
    if (!v) return fail(std::move(v.error()));
    return std::optional<std::int64_t>(*v);
}

Result<double> SqliteRow::real(int index) const {
    if (index < 0 || index >= column_count()) return fail(fmt::format("Invalid column index: {}", index));
    const SqlType t = type(index);
    if (t == SqlType::Real) return raw_double(index);
    if (t == SqlType::Integer) return static_cast<double>(raw_int64(index));
    return fail(type_error(index, t));
}

Result<std::optional<double>> SqliteRow::opt_real(int index) const {
    if (index >= 0 && index < column_count() && type(index) == SqlType::Null) return std::optional<double>{};
    auto v = real(index);
    if (!v) return fail(std::move(v.error()));
    return std::optional<double>(*v);
}

Result<std::string> SqliteRow::text(int index) const {
    if (index < 0 || index >= column_count()) return fail(fmt::format("Invalid column index: {}", index));
    const SqlType t = type(index);
    if (t != SqlType::Text) return fail(type_error(index, t));
    std::string_view s = raw_text(index);
    if (!valid_utf8(s)) return fail(fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, column_name(index)));
    return std::string(s);
}

Result<std::optional<std::string>> SqliteRow::opt_text(int index) const {
    if (index >= 0 && index < column_count() && type(index) == SqlType::Null) return std::optional<std::string>{};
    auto v = text(index);
    if (!v) return fail(std::move(v.error()));
    return std::optional<std::string>(std::move(*v));
}

Result<std::int64_t> SqliteRow::int64(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return int64(*i);
}
Result<std::optional<std::int64_t>> SqliteRow::opt_int64(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return opt_int64(*i);
}
Result<double> SqliteRow::real(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return real(*i);
}
Result<std::optional<double>> SqliteRow::opt_real(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return opt_real(*i);
}
Result<std::string> SqliteRow::text(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return text(*i);
}
Result<std::optional<std::string>> SqliteRow::opt_text(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(std::move(i.error()));
    return opt_text(*i);
}

// --- SqliteStatement ------------------------------------------------------

SqliteStatement::~SqliteStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Status SqliteStatement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    return fail(db_error(db_, rc));
}

Status SqliteStatement::bind(int index, SqlNull) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Status SqliteStatement::bind(int index, double value) { return check_bind(sqlite3_bind_double(stmt_, index, value)); }

Status SqliteStatement::bind(int index, std::string_view value) {
    // An empty view may have no data pointer, which SQLite would bind as NULL.
    const char* data = value.data() ? value.data() : "";
    return check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status SqliteStatement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<bool> SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(db_error(db_, rc));
}

Status SqliteStatement::run() {
    for (;;) {
        auto r = step();
        if (!r) return fail(std::move(r.error()));
        if (!*r) return {};
    }
}

Result<std::int64_t> SqliteStatement::single_int64() {
    auto r = step();
    if (!r) return fail(std::move(r.error()));
    if (!*r) return fail("Query returned no rows");
    return row().int64(0);
}

void SqliteStatement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// --- the statement cache --------------------------------------------------

struct SqliteConnection::Cache {
    std::unordered_map<std::string, SqliteStatement> idle;
};

CachedStatement::~CachedStatement() {
    if (owner_ && stmt_) {
        stmt_.reset();
        owner_->give_back(std::move(sql_), std::move(stmt_));
    }
}

void SqliteConnection::give_back(std::string sql, SqliteStatement stmt) {
    // When the same text was borrowed twice at once, the second copy is
    // simply finalised.
    if (!cache_) cache_ = std::make_unique<Cache>();
    cache_->idle.try_emplace(std::move(sql), std::move(stmt));
}

// --- SqliteConnection -----------------------------------------------------

SqliteConnection::SqliteConnection() = default;

SqliteConnection::~SqliteConnection() {
    if (cache_) cache_->idle.clear();
    if (db_) sqlite3_close_v2(db_);
}

namespace {

constexpr const char* kClosedText = "the database is closed";

}  // namespace

Status SqliteConnection::close() {
    if (!db_) return {};
    if (cache_) cache_->idle.clear();
    sqlite3* db = std::exchange(db_, nullptr);
    const int rc = sqlite3_close(db);
    if (rc == SQLITE_OK) return {};
    // A statement still alive keeps the file open until it is finalised.
    std::string text = db_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(text));
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        if (cache_) cache_->idle.clear();
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db_error(db, rc);
        if (db) sqlite3_close_v2(db);
        return fail(std::move(text));
    }
    SqliteConnection conn;
    conn.db_ = db;
    return conn;
}

Status SqliteConnection::set_busy_timeout(int milliseconds) {
    if (!db_) return fail(kClosedText);
    const int rc = sqlite3_busy_timeout(db_, milliseconds);
    if (rc != SQLITE_OK) return fail(db_error(db_, rc));
    return {};
}

void SqliteConnection::set_extended_result_codes(bool on) {
    if (db_) sqlite3_extended_result_codes(db_, on ? 1 : 0);
}

Status SqliteConnection::exec(std::string_view batch) {
    if (!db_) return fail(kClosedText);
    const std::string text(batch);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string error = message ? std::string(message) : db_error(db_, rc);
    sqlite3_free(message);
    return fail(std::move(error));
}

Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
    if (!db_) return fail(kClosedText);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        return fail(db_error(db_, rc));
    }
    if (!stmt) return fail("not an SQL statement");
    // One statement only: anything after it other than blanks and ";" is refused.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') {
            sqlite3_finalize(stmt);
            return fail("Multiple statements provided");
        }
    }
    return SqliteStatement(db_, stmt);
}

Result<CachedStatement> SqliteConnection::prepare_cached(std::string_view sql) {
    std::string key(sql);
    if (!cache_) cache_ = std::make_unique<Cache>();
    if (auto node = cache_->idle.extract(key)) return CachedStatement(this, std::move(key), std::move(node.mapped()));
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    return CachedStatement(this, std::move(key), std::move(*stmt));
}

std::size_t SqliteConnection::cached_statement_count() const { return cache_ ? cache_->idle.size() : 0; }

std::int64_t SqliteConnection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

bool SqliteConnection::in_autocommit() const { return !db_ || sqlite3_get_autocommit(db_) != 0; }

std::int64_t SqliteConnection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::int64_t SqliteConnection::total_changes() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

std::string SqliteConnection::error_text() const { return db_ ? sqlite3_errmsg(db_) : std::string(kClosedText); }

SqliteWriteGroup::SqliteWriteGroup(SqliteConnection& conn) : conn_(conn) {
    open_ = conn_.in_autocommit() && conn_.exec("BEGIN");
}

SqliteWriteGroup::~SqliteWriteGroup() { (void)commit(); }

Status SqliteWriteGroup::commit() {
    if (!open_) return {};
    open_ = false;
    auto st = conn_.exec("COMMIT");
    if (!st) (void)conn_.exec("ROLLBACK");
    return st;
}

SqliteSavepoint::SqliteSavepoint(SqliteConnection& conn, std::string_view name) : conn_(conn), name_(name) {
    opened_ = conn_.exec("SAVEPOINT " + name_);
    open_ = bool(opened_);
}

SqliteSavepoint::~SqliteSavepoint() { rollback(); }

Status SqliteSavepoint::release() {
    if (!open_) return opened_;
    auto st = conn_.exec("RELEASE " + name_);
    if (!st) {
        rollback();
        return st;
    }
    open_ = false;
    return {};
}

void SqliteSavepoint::rollback() {
    if (!open_) return;
    open_ = false;
    (void)conn_.exec("ROLLBACK TO " + name_);
    (void)conn_.exec("RELEASE " + name_);
}

SqliteTransaction::SqliteTransaction(SqliteConnection& conn) : conn_(conn) {
    opened_ = conn_.exec("BEGIN");
    open_ = bool(opened_);
}

SqliteTransaction::~SqliteTransaction() { rollback(); }

Status SqliteTransaction::commit() {
    if (!open_) return opened_;
    auto st = conn_.exec("COMMIT");
    if (!st) {
        rollback();
        return st;
    }
    open_ = false;
    return {};
}

void SqliteTransaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (!conn_.in_autocommit()) (void)conn_.exec("ROLLBACK");
}

}  // namespace qivo
