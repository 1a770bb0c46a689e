#pragma once
// What the ledger's operations share: one statement run with its values
// bound, and the locked entry to stats.db with the current Unix time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "stats/stats_db.hpp"

namespace qivo::streaming::betting {

// Runs one cached statement with `args` bound to ?1, ?2, ...
template <class... Args>
Status run_sql(SqliteConnection& conn, std::string_view sql, const Args&... args) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(args...); !st) return st;
    return (*stmt)->run();
}

// A balance column as a whole number. A REAL, which a sum that overflowed in
// SQL once stored, reads as the nearest integer of the signed 64-bit range;
// any other storage class but an integer fails as the checked read does.
Result<std::int64_t> read_balance(const SqliteRow& row, int index);

// The two text columns of the statement's first row; none when there is no
// row, it does not read as two texts, or anything fails.
template <class... Args>
std::optional<std::pair<std::string, std::string>> first_text_pair(SqliteConnection& conn, std::string_view sql,
                                                                   const Args&... args) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt || !(*stmt)->bind_all(args...)) return std::nullopt;
    auto more = (*stmt)->step();
    if (!more || !*more) return std::nullopt;
    auto cols = (*stmt)->row().read<std::string, std::string>();
    if (!cols) return std::nullopt;
    return std::pair{std::move(std::get<0>(*cols)), std::move(std::get<1>(*cols))};
}

// Runs `fn(conn, now)` under the stats.db lock; `fallback` when the database
// is not registered (it failed to open at start-up).
template <class T, class Fn>
T with_ledger(app::App& app, T fallback, Fn&& fn) {
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return fallback;
    const std::int64_t now = unix_now_secs(app.clock());
    auto lock = db->lock();
    return std::forward<Fn>(fn)(lock.conn(), now);
}

}  // namespace qivo::streaming::betting
