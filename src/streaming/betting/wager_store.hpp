#pragma once
// The persistent side of betting: every wager is a row of `bet_wager` in
// stats.db, written with the charge of its stake in one transaction; payouts
// and refunds go through the viewer ledger, each credited at most once by
// its event id ("bet:", "betrefund:" or "betrecover:", the run id, the
// market id and the viewer key). Each open market is a row of `bet_market`
// until it is settled or voided. Wagers that a run leaves open are refunded
// at the next start-up, so no stake is lost when the program ends, and the
// markets it left open are named then.
//
// Each operation holds the stats.db lock from its first statement to its
// commit; without the database it does nothing (not placed, no winner).
// Database failures are never reported to the callers.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streaming/betting/betting_state.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

inline constexpr std::string_view kBetWagerSchema =
    "CREATE TABLE IF NOT EXISTS bet_wager (\n"
    "    market_id  TEXT NOT NULL,\n"
    "    viewer_key TEXT NOT NULL,\n"
    "    platform   TEXT NOT NULL,\n"
    "    display    TEXT NOT NULL,\n"
    "    option     TEXT NOT NULL,\n"
    "    stake      INTEGER NOT NULL,\n"
    "    ts         INTEGER NOT NULL,\n"
    "    settled    INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (market_id, viewer_key)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS bet_market (\n"
    "    id        TEXT PRIMARY KEY,\n"
    "    kind      TEXT NOT NULL,\n"
    "    label     TEXT NOT NULL,\n"
    "    scope     TEXT NOT NULL,\n"
    "    round     INTEGER,\n"
    "    opened_at INTEGER NOT NULL\n"
    ");";

// The recent results as the snapshot lists them, kept in stats.db so that
// they are there again after a restart; each row one result's JSON text.
inline constexpr std::string_view kBetResultSchema =
    "CREATE TABLE IF NOT EXISTS bet_result (\n"
    "    seq    INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    result TEXT NOT NULL\n"
    ");";

enum class WagerPlacement { placed, already_placed, not_placed };

// What a payout credited.
struct PayoutReport {
    std::uint32_t winners = 0;
    std::int64_t paid = 0;
    std::map<std::string, std::int64_t, std::less<>> credited;  // by viewer key
    std::int64_t top_amount = 0;
    std::string top_name;
    std::string top_platform;
};

// Writes the wager row and charges the stake under `reason`, together. The
// viewer's ledger row is created first in any case. Already placed when
// the viewer has a wager on this market (nothing charged); not placed when
// the balance does not hold the stake or the database did not take it.
WagerPlacement record_wager(app::App& app, std::string_view market_id, std::string_view viewer_key,
                            std::string_view platform, std::string_view user_id, std::string_view display,
                            std::string_view option, std::uint32_t stake, std::string_view reason);

// Credits the winners of a settled market and marks every wager settled.
// Fixed: stake × multiplier / 100. Pari-mutuel: stake plus its share of
// `losing` (L) in proportion to `winning` (W), the rounding's remainder to
// the first winner by largest stake, then viewer key; the whole pool is
// paid. A refused credit (already paid) counts for nothing; when the
// transaction does not commit, nothing was paid and the report is empty.
PayoutReport pay_winning_wagers(app::App& app, std::string_view market_id, const WagerMap& wagers,
                                std::uint32_t multiplier, std::string_view winning_key, PayoutKind kind,
                                std::int64_t winning, std::int64_t losing);

// Credits every stake back ("bet-refund") and marks the wagers settled.
void refund_market_wagers(app::App& app, std::string_view market_id, const WagerMap& wagers);
// The same for one wager.
void refund_wager(app::App& app, std::string_view market_id, std::string_view viewer_key,
                  std::string_view platform, std::string_view user_id, std::uint32_t stake);

// Keeps an opened market as open (`round`: the game's round it opened in).
void store_open_market(app::App& app, const BetMarket& market, std::optional<std::int64_t> round);
// The market is settled or voided.
void forget_open_market(app::App& app, std::string_view id);

// Start-up: credits back every wager the last run left unsettled, empties
// the wager and market tables, and gives the markets the last run left
// open with what was refunded on each (a market kept without its row, by
// an earlier version, named after its id); after a failed commit nothing
// changed and none is given.
std::vector<LeftOpenMarket> take_left_open_markets(app::App& app);

struct BetResult;
// Keeps one more result, and only the newest kBetResultsKept; nothing
// without stats.db.
void store_bet_result(app::App& app, const BetResult& result);
// Start-up: the kept results, oldest first, as the betting state's recent
// results (those that no longer read are left out).
std::vector<BetResult> load_bet_results(app::App& app);

// Nanoseconds since 1970 at the first call of this process, in lower-case
// hexadecimal; "s" when the clock reads before 1970.
const std::string& betting_run_id();
// The run id of a moment.
std::string betting_run_id_at(std::chrono::system_clock::time_point at);

}  // namespace qivo::streaming::betting
