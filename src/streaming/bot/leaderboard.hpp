#pragma once
// The viewer leaderboard: the top earners and spenders of the viewer
// currency over five windows (all time, 30 days, 7 days, 24 hours and the
// session), computed from the ledger's journal whenever it is asked for.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "streaming/betting/ledger_commands.hpp"

namespace qivo {
class SqliteConnection;
}
namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::bot {

inline constexpr std::int64_t kLeaderboardLimit = 10;
inline constexpr std::int64_t kMonthSecs = 2'592'000;
inline constexpr std::int64_t kWeekSecs = 604'800;
inline constexpr std::int64_t kDaySecs = 86'400;

enum class LeaderboardSide { earners, spenders };

// Starts (Unix seconds, inclusive) of the windows other than all time.
struct LeaderboardStarts {
    std::int64_t monthly = 0;
    std::int64_t weekly = 0;
    std::int64_t daily = 0;
    std::int64_t session = 0;
};

// One list on an open connection whose lock the caller holds: entries from
// `start` on (every entry when `all_time`), grouped per viewer first and
// then joined to the balance and ban tables, best first, at most `limit`.
// Earned: every positive delta except coins given back ("refund",
// "bet-refund"), test raffle prizes ("raffle-test") and balances set by hand
// ("admin-set"); spent: minus every negative delta except bet stakes
// ("bet:…") and the administrator's "admin" and "admin-set".
// Totals of 0 or less, banned viewers and viewers without a balance row are
// left out; equal totals go by viewer key. A statement that fails gives an
// empty list; a row that does not read is skipped.
std::vector<betting::LeaderboardRow> leaderboard_list(SqliteConnection& conn, LeaderboardSide side,
                                                      std::int64_t start, bool all_time,
                                                      std::int64_t limit = kLeaderboardLimit);

// The payload from the ten lists, on an open connection.
nlohmann::json leaderboard_payload(SqliteConnection& conn, std::string_view currency_name,
                                   const LeaderboardStarts& starts);

// The ten lists under one hold of the stats.db lock; `fallback` when
// stats.db is not open.
nlohmann::json leaderboard_query(app::App& app, const nlohmann::json& fallback, std::string_view currency_name,
                                 const LeaderboardStarts& starts);

// {"currencyName":"", ten empty lists, "sessionStart":0}.
nlohmann::json empty_leaderboard();

// The current leaderboard: {"currencyName", "earnersAllTime" …
// "spendersSession", "sessionStart"}; the empty one without the streaming
// state or with the wallet off.
nlohmann::json build_leaderboard(app::App& app);

// Sends the current leaderboard to the overlay pages as "leaderboard" when
// one listens; reads nothing otherwise.
void push_leaderboard_to_overlay(app::App& app);

// The front-end commands' bodies.
nlohmann::json streaming_leaderboard(app::App& app);
// The session starts now; the overlay gets the new leaderboard.
void streaming_leaderboard_reset(app::App& app);

void bind_leaderboard_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::bot
