/*
 * Holds two SQL statements, for points earned and points spent, and a function that runs one of
 * them and copies its rows out. Both statements take the same parameters and give the same four
 * columns, so one reader serves both.
 */
#pragma once
// The leaderboard's lists as the plain join-then-group statements give
// them, to hold the program's grouped-first statements against (tests and
// the benchmark).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.hpp"
#include "streaming/betting/ledger_commands.hpp"

namespace qivo::testing {

// ?1 is the row limit and ?2 the earliest time, inclusive. The LEFT JOIN with IS NULL drops banned
// viewers, and the inner join drops those without a balance row. Entries of +50 and a 'refund' of
// +30 count as 50. Ordering ties by viewer_key keeps the result comparable row by row.
inline constexpr std::string_view kReferenceEarnersSql =
    "SELECT e.viewer_key, b.platform, b.display, SUM(e.delta) AS earned FROM ledger_entry e "
    "JOIN ledger_balance b ON b.viewer_key = e.viewer_key LEFT JOIN ledger_ban x ON x.viewer_key = e.viewer_key "
    "WHERE e.delta > 0 AND e.reason NOT IN ('refund', 'bet-refund', 'raffle-test', 'admin-set') AND e.ts >= ?2 "
    "AND x.viewer_key IS NULL GROUP BY e.viewer_key HAVING earned > 0 "
    "ORDER BY earned DESC, e.viewer_key ASC LIMIT ?1";

// Negating delta makes the sums positive: entries of -40 and -10 give 50. Reasons that begin with
// "bet:" don't count as spending.
inline constexpr std::string_view kReferenceSpendersSql =
    "SELECT e.viewer_key, b.platform, b.display, SUM(-e.delta) AS spent FROM ledger_entry e "
    "JOIN ledger_balance b ON b.viewer_key = e.viewer_key LEFT JOIN ledger_ban x ON x.viewer_key = e.viewer_key "
    "WHERE e.delta < 0 AND e.reason NOT LIKE 'bet:%' AND e.reason != 'admin' AND e.reason != 'admin-set' "
    "AND e.ts >= ?2 AND x.viewer_key IS NULL GROUP BY e.viewer_key HAVING spent > 0 "
    "ORDER BY spent DESC, e.viewer_key ASC LIMIT ?1";

// One list by the reference statement; empty when it fails.
inline std::vector<streaming::betting::LeaderboardRow> reference_leaderboard_list(SqliteConnection& conn, bool earners,
                                                                                 std::int64_t start,
                                                                                 std::int64_t limit = 10) {
    std::vector<streaming::betting::LeaderboardRow> out;
    auto stmt = conn.prepare_cached(earners ? kReferenceEarnersSql : kReferenceSpendersSql);
    // The bind order follows the parameter numbers: limit is ?1 and start is ?2.
    if (!stmt || !(*stmt)->bind_all(limit, start)) return out;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        auto cols = row.read<std::string, std::string, std::string, std::int64_t>();
        // A row whose columns can't be read as these types is skipped, and the rest still count.
        if (!cols) return;
        out.push_back({std::get<0>(*cols), std::get<1>(*cols), std::get<2>(*cols), std::get<3>(*cols)});
    });
    return out;
}

}  // namespace qivo::testing
