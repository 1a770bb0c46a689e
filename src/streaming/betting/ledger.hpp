#pragma once
// The viewer ledger: every chat viewer's balance in the viewer currency, an
// append-only journal of movements, the platform event ids already paid and
// the ban list, in four tables of stats.db.
//
// Each operation has a connection form, run on an open connection whose
// lock the caller holds (the wager store runs several inside its own
// transaction), and most have a locked entry point that looks up `StatsDb`,
// holds its lock for that one operation and gives a default when the
// database is not there. The ledger never reports a database failure to its
// callers: reads give 0, false, none or an empty list. The writes of one
// credit, of one spend and of one set land together or not at all.
//
// A viewer key is the platform word ("twitch" or "kick"), ":" and the user
// id exactly as the platform gives it. Times are whole Unix seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo {
class SqliteConnection;
}
namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

// One journal movement, the element of a history.
struct LedgerEntry {
    std::int64_t delta = 0;
    std::string reason;
    std::int64_t ts = 0;

    bool operator==(const LedgerEntry&) const = default;
};
constexpr auto json_record(const LedgerEntry*) {
    using R = LedgerEntry;
    return qivo::record("LedgerEntry", qivo::field("delta", &R::delta), qivo::field("reason", &R::reason),
                        qivo::field("ts", &R::ts));
}

// An administrator's change: the balance after it, and whether it landed.
// Without stats.db nothing lands and the balance reads 0; a failed
// statement changes nothing and gives the balance the ledger still holds.
struct AdminChange {
    std::int64_t balance = 0;
    bool applied = false;

    bool operator==(const AdminChange&) const = default;
};

// (viewer key, display name) of a viewer found by name.
using ViewerMatch = std::pair<std::string, std::string>;

// ------------------------------------------------------- connection forms

// Creates the four tables and their indexes; a second run changes nothing.
Status init_ledger_schema(SqliteConnection& conn);

std::string viewer_key(std::string_view platform, std::string_view user_id);
// The text before the key's first colon; empty when it has none.
std::string_view key_platform(std::string_view key);

// The stored balance; 0 without a row or when it cannot be read.
std::int64_t balance_by_key(SqliteConnection& conn, std::string_view key);
std::int64_t balance_of_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id);
// Creates the viewer at balance 0, or replaces a known viewer's display name
// (also by an empty one) and leaves balance and `updated` alone.
void upsert_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                   std::string_view display, std::int64_t now);
// Adds `amount` (at least 1) and journals it under `reason`; with a non-empty
// event id, only once per (platform, event id). False when nothing was
// credited.
bool credit_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                   std::string_view display, std::int64_t amount, std::string_view reason,
                   const std::optional<std::string>& event_id, std::int64_t now);
// Takes `price` from a balance that holds it and journals minus the price;
// a price of 0 is paid without writing anything.
bool spend_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id, std::uint32_t price,
                  std::string_view reason, std::int64_t now);
// Moves the balance by `delta` (never below 0, never past the largest
// value; a missing row is created with the key as its display name),
// journals the requested delta as "admin" and returns the balance after it.
// Balance and entry land together; a failed statement gives its text.
Result<std::int64_t> admin_adjust(SqliteConnection& conn, std::string_view key, std::int64_t delta,
                                  std::int64_t now);
// Registers the viewer (created at 0, or its display name replaced), then
// adjusts it by `amount` as admin_adjust does.
Result<std::int64_t> grant_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                                  std::string_view display, std::int64_t amount, std::int64_t now);
bool is_viewer_banned(SqliteConnection& conn, std::string_view platform, std::string_view user_id);
// Up to `limit` movements of the viewer, newest first.
std::vector<LedgerEntry> viewer_entries(SqliteConnection& conn, std::string_view key, std::int64_t limit);
// The viewer of that platform whose display name lower-cases to `name`, the
// one changed last.
std::optional<ViewerMatch> find_viewer_by_display(SqliteConnection& conn, std::string_view platform,
                                                  std::string_view name);

// A typed chat handle in the form find_viewer_by_display compares: trimmed,
// without leading "@", lower-cased; none unless 1 to 30 characters of ASCII
// letters, digits and "_".
std::optional<std::string> normalize_handle(std::string_view handle);

// ------------------------------------------------------- locked entry points

std::int64_t ledger_balance(app::App& app, std::string_view platform, std::string_view user_id);
std::int64_t ledger_balance(app::App& app, config::PlatformId platform, std::string_view user_id);
bool ledger_is_banned(app::App& app, std::string_view platform, std::string_view user_id);
bool ledger_is_banned(app::App& app, config::PlatformId platform, std::string_view user_id);
void ledger_touch_viewer(app::App& app, std::string_view platform, std::string_view user_id,
                         std::string_view display);
// A priced chat command's charge, journalled under the command word.
bool ledger_spend(app::App& app, std::string_view platform, std::string_view user_id, std::uint32_t price,
                  std::string_view reason);
// A credit: platform events with their event id, refunds without one.
bool ledger_credit(app::App& app, std::string_view platform, std::string_view user_id, std::string_view display,
                   std::int64_t amount, std::string_view reason, const std::optional<std::string>& event_id);
// A raffle prize: the winner is registered under its display name, then
// credited with reason "raffle" ("raffle-test" for the streamer's test
// raffle, so the journal tells the test's coins apart).
inline constexpr std::string_view kRaffleReason = "raffle";
inline constexpr std::string_view kTestRaffleReason = "raffle-test";
bool ledger_credit_raffle(app::App& app, config::PlatformId platform, std::string_view user_id,
                          std::string_view display, std::uint32_t prize, bool test = false);
// The administrator's adjustment and grant (AdminChange above).
AdminChange ledger_admin_adjust(app::App& app, std::string_view key, std::int64_t delta);
AdminChange ledger_grant(app::App& app, std::string_view platform, std::string_view user_id,
                         std::string_view display, std::int64_t amount);

}  // namespace qivo::streaming::betting
