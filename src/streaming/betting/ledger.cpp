/*
 * Keeps viewers' points in SQLite: a balance per viewer, a journal of movements, the event ids
 * already paid and the bans. The first group of functions works on a connection the caller
 * provides; the ledger_ functions near the end wrap them in with_ledger, which supplies the
 * connection and the time. Credits, charges and administrator changes each write the balance and
 * its journal entry inside one savepoint, so an early return leaves it unreleased and neither part
 * stands alone. init_ledger_schema has to have run before the others find their tables.
 */
#include "streaming/betting/ledger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/saturating.hpp"
#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/betting/ledger_db.hpp"
#include "streaming/engine/streaming_hooks.hpp"

namespace qivo::streaming::betting {

namespace {

// Each statement tolerates an existing object, so the script can run again on a filled database.
// The primary key of ledger_processed is what stops an event from being paid twice on one
// platform, and a ban is simply the presence of a row.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS ledger_balance ( viewer_key TEXT PRIMARY KEY, platform TEXT NOT NULL, "
    "display TEXT NOT NULL, balance INTEGER NOT NULL DEFAULT 0, updated INTEGER NOT NULL );"
    "CREATE TABLE IF NOT EXISTS ledger_entry ( id INTEGER PRIMARY KEY AUTOINCREMENT, viewer_key TEXT NOT NULL, "
    "platform TEXT NOT NULL, delta INTEGER NOT NULL, reason TEXT NOT NULL, event_id TEXT, ts INTEGER NOT NULL );"
    "CREATE INDEX IF NOT EXISTS idx_ledger_entry_key ON ledger_entry(viewer_key, id DESC);"
    "CREATE INDEX IF NOT EXISTS idx_ledger_entry_ts ON ledger_entry(ts);"
    "CREATE TABLE IF NOT EXISTS ledger_processed ( platform TEXT NOT NULL, event_id TEXT NOT NULL, "
    "ts INTEGER NOT NULL, PRIMARY KEY (platform, event_id) );"
    "CREATE TABLE IF NOT EXISTS ledger_ban ( viewer_key TEXT PRIMARY KEY, ts INTEGER NOT NULL );";

constexpr std::string_view kSelectBalance = "SELECT balance FROM ledger_balance WHERE viewer_key = ?1";
// An existing row gets only the new name; its balance and its updated time stay, so merely being
// seen does not move a viewer ahead in the display name search.
constexpr std::string_view kUpsertViewer =
    "INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) VALUES (?1, ?2, ?3, 0, ?4) "
    "ON CONFLICT(viewer_key) DO UPDATE SET display = excluded.display";
// A repeated event inserts nothing and raises no error, so the caller has to look at the number of
// changed rows to notice it.
constexpr std::string_view kMarkProcessed =
    "INSERT OR IGNORE INTO ledger_processed (platform, event_id, ts) VALUES (?1, ?2, ?3)";
// The balances written here are worked out before they are written
// (moved_balance): a sum in SQL that overflows would be stored as a REAL.
constexpr std::string_view kCreditBalance =
    "INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(viewer_key) DO UPDATE SET balance = ?4, "
    "display = CASE WHEN excluded.display = '' THEN display ELSE excluded.display END, updated = ?5";
constexpr std::string_view kJournal =
    "INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The test for enough points and the subtraction are one statement. A short balance or a missing
// row changes no row, and the balance cannot drop below zero by this path.
constexpr std::string_view kCharge =
    "UPDATE ledger_balance SET balance = balance - ?1, updated = ?2 WHERE viewer_key = ?3 AND balance >= ?1";
constexpr std::string_view kJournalSpend =
    "INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) VALUES (?1, ?2, ?3, ?4, NULL, ?5)";
// A row created here uses the key as its display name, because no name is known; an existing name
// is left alone.
constexpr std::string_view kAdjust =
    "INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) VALUES (?1, ?2, ?1, ?3, ?4) "
    "ON CONFLICT(viewer_key) DO UPDATE SET balance = ?3, updated = ?4";
constexpr std::string_view kJournalAdmin =
    "INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) "
    "VALUES (?1, ?2, ?3, 'admin', NULL, ?4)";
constexpr std::string_view kSelectBan = "SELECT 1 FROM ledger_ban WHERE viewer_key = ?1";
constexpr std::string_view kSelectEntries =
    "SELECT delta, reason, ts FROM ledger_entry WHERE viewer_key = ?1 ORDER BY id DESC LIMIT ?2";
// SQLite's LOWER folds the stored name, so the name passed in must already be in lower case. When
// several viewers share a name, the one whose row was updated last is taken.
constexpr std::string_view kFindByDisplay =
    "SELECT viewer_key, display FROM ledger_balance WHERE platform = ?1 AND LOWER(display) = ?2 "
    "ORDER BY updated DESC LIMIT 1";

constexpr std::size_t kHandleMaxChars = 30;

// The key's stored balance: 0 without a row.
Result<std::int64_t> stored_balance(SqliteConnection& conn, std::string_view key) {
    auto stmt = conn.prepare_cached(kSelectBalance);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(key); !st) return fail(st.error());
    auto found = (*stmt)->step();
    if (!found) return fail(std::move(found.error()));
    // A viewer without a row is a normal case with 0 points, kept apart from a failed query, which
    // returns the error.
    if (!*found) return std::int64_t{0};
    // Goes through read_balance so that a value stored as REAL is still understood.
    return read_balance((*stmt)->row(), 0);
}

// The key's stored balance moved by `delta`, stopping at the ends of the
// signed 64-bit range.
Result<std::int64_t> moved_balance(SqliteConnection& conn, std::string_view key, std::int64_t delta) {
    auto old = stored_balance(conn, key);
    if (!old) return old;
    // At the top of the range a further credit leaves the balance where it is instead of wrapping
    // to a negative number.
    return saturating_add(*old, delta);
}

}  // namespace

// Converts a REAL balance by hand and leaves other types, as well as an index outside the row, to
// the row's own integer reader.
Result<std::int64_t> read_balance(const SqliteRow& row, int index) {
    if (index >= 0 && index < row.column_count() && row.type(index) == SqlType::Real) {
        const double value = row.raw_double(index);
        constexpr double kTop = 9223372036854775808.0;  // 2^63
        if (std::isnan(value)) return std::int64_t{0};
        // The largest 64-bit integer has no exact double, but 2^63 has, so comparing with it
        // catches each value that would not fit. Without these bounds the rounding below could be
        // given a number outside its range.
        if (value >= kTop) return std::numeric_limits<std::int64_t>::max();
        if (value <= -kTop) return std::numeric_limits<std::int64_t>::min();
        // Rounds to the nearest whole point, halves away from zero: 12.5 becomes 13.
        return static_cast<std::int64_t>(std::llround(value));
    }
    return row.int64(index);
}

Status init_ledger_schema(SqliteConnection& conn) { return conn.exec(kSchema); }

// The key format shared by the ledger, the wagers and the cooldown maps, such as "kick:42".
// Changing it would orphan the stored rows.
std::string viewer_key(std::string_view platform, std::string_view user_id) {
    std::string key;
    key.reserve(platform.size() + 1 + user_id.size());
    key.append(platform).append(":").append(user_id);
    return key;
}

std::string_view key_platform(std::string_view key) {
    // Cuts at the first colon, so a user id may contain colons while a platform name may not. A
    // key without a colon gives an empty platform.
    const auto colon = key.find(':');
    return colon == std::string_view::npos ? std::string_view{} : key.substr(0, colon);
}

std::int64_t balance_by_key(SqliteConnection& conn, std::string_view key) {
    auto balance = stored_balance(conn, key);
    // A failed read gives 0 just like a viewer without a row; callers that must tell them apart
    // need stored_balance.
    return balance ? *balance : 0;
}

std::int64_t balance_of_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id) {
    return balance_by_key(conn, viewer_key(platform, user_id));
}

void upsert_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                   std::string_view display, std::int64_t now) {
    (void)run_sql(conn, kUpsertViewer, viewer_key(platform, user_id), platform, display, now);
}

bool credit_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                   std::string_view display, std::int64_t amount, std::string_view reason,
                   const std::optional<std::string>& event_id, std::int64_t now) {
    // Zero and negative amounts are refused before anything is written, so their event id is not
    // marked as paid.
    if (amount < 1) return false;
    const std::string key = viewer_key(platform, user_id);
    // The event id, the balance and the journal land together: an event is
    // never marked paid without its points, nor paid without its entry.
    SqliteSavepoint sp(conn, "ledger_credit");
    if (!sp.opened()) return false;
    // Without an event id there is no protection against repeats: two equal calls pay twice.
    if (event_id && !event_id->empty()) {
        // A change count other than 1 means the event was paid before, and the credit is refused
        // with no balance or journal written.
        if (!run_sql(conn, kMarkProcessed, platform, *event_id, now) || conn.changes() != 1) return false;
    }
    // Read and computed inside the savepoint, because the upsert stores this finished total and
    // does not add to the row.
    auto balance = moved_balance(conn, key, amount);
    if (!balance) return false;
    if (!run_sql(conn, kCreditBalance, key, platform, display, *balance, now)) return false;
    // Records the amount asked for, even if the balance stopped at the upper end of its range.
    if (!run_sql(conn, kJournal, key, platform, amount, reason, event_id, now)) return false;
    return bool(sp.release());
}

bool spend_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id, std::uint32_t price,
                  std::string_view reason, std::int64_t now) {
    // A free item succeeds without a ledger row and without a journal entry.
    if (price == 0) return true;
    const std::string key = viewer_key(platform, user_id);
    // Made signed before it is negated for the journal; negating the unsigned price would wrap to
    // a large positive number.
    const auto amount = static_cast<std::int64_t>(price);
    // The charge stands only with its journal entry.
    SqliteSavepoint sp(conn, "ledger_spend");
    if (!sp.opened()) return false;
    // No changed row means too few points or an unknown viewer; the caller gets false for both, as
    // for a database error.
    if (!run_sql(conn, kCharge, amount, now, key) || conn.changes() != 1) return false;
    if (!run_sql(conn, kJournalSpend, key, platform, -amount, reason, now)) return false;
    return bool(sp.release());
}

Result<std::int64_t> admin_adjust(SqliteConnection& conn, std::string_view key, std::int64_t delta,
                                  std::int64_t now) {
    // Taken from the key because the caller passes no platform.
    const std::string_view platform = key_platform(key);
    // The balance stands only with its journal entry.
    SqliteSavepoint sp(conn, "ledger_admin");
    if (auto st = sp.opened(); !st) return fail(st.error());
    auto moved = moved_balance(conn, key, delta);
    if (!moved) return moved;
    // An administrator can take away more than is there: 30 points with a delta of -50 end at 0.
    // The journal below still records -50, so the entries need not add up to the balance.
    const std::int64_t balance = std::max<std::int64_t>(0, *moved);
    if (auto st = run_sql(conn, kAdjust, key, platform, balance, now); !st) return fail(st.error());
    if (auto st = run_sql(conn, kJournalAdmin, key, platform, delta, now); !st) return fail(st.error());
    if (auto st = sp.release(); !st) return fail(st.error());
    return balance;
}

Result<std::int64_t> grant_viewer(SqliteConnection& conn, std::string_view platform, std::string_view user_id,
                                  std::string_view display, std::int64_t amount, std::int64_t now) {
    // Comes first so that a new viewer's row carries the display name; the adjustment alone would
    // create it with the key as the name.
    if (auto st = run_sql(conn, kUpsertViewer, viewer_key(platform, user_id), platform, display, now); !st)
        return fail(st.error());
    return admin_adjust(conn, viewer_key(platform, user_id), amount, now);
}

// Any row for the key means banned. A query that fails answers false, the same as no row.
bool is_viewer_banned(SqliteConnection& conn, std::string_view platform, std::string_view user_id) {
    auto stmt = conn.prepare_cached(kSelectBan);
    if (!stmt || !(*stmt)->bind_all(viewer_key(platform, user_id))) return false;
    auto row = (*stmt)->step();
    return row && *row;
}

// Returns the newest entries first. SQLite reads a negative limit as no limit.
std::vector<LedgerEntry> viewer_entries(SqliteConnection& conn, std::string_view key, std::int64_t limit) {
    std::vector<LedgerEntry> out;
    auto stmt = conn.prepare_cached(kSelectEntries);
    if (!stmt || !(*stmt)->bind_all(key, limit)) return out;
    auto st = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto cols = row.read<std::int64_t, std::string, std::int64_t>();
        // A row whose columns cannot be read as these types is skipped, and the rest are still
        // returned.
        if (!cols) return;
        auto& [delta, reason, ts] = *cols;
        out.push_back({delta, std::move(reason), ts});
    });
    // If the walk breaks off, the entries gathered so far are dropped, so a caller never takes a
    // partial history for a whole one.
    if (!st) out.clear();
    return out;
}

std::optional<ViewerMatch> find_viewer_by_display(SqliteConnection& conn, std::string_view platform,
                                                  std::string_view name) {
    // The name goes into the query unchanged, so it should have passed through normalize_handle,
    // which also puts it in lower case.
    return first_text_pair(conn, kFindByDisplay, platform, name);
}

std::optional<std::string> normalize_handle(std::string_view handle) {
    std::string_view s = trim_ws(handle);
    while (!s.empty() && s.front() == '@') s.remove_prefix(1);
    // Trimmed a second time because spaces may follow the "@": " @ Some_Viewer " becomes
    // "some_viewer".
    std::string name = to_lower_full(trim_ws(s));
    // Only ASCII is accepted, so bytes count characters here.
    if (name.empty() || name.size() > kHandleMaxChars) return std::nullopt;
    for (char c : name) {
        // Upper case is already folded, so only letters, digits and the underscore remain valid; a
        // hyphen or an inner space rejects the whole handle.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return std::nullopt;
    }
    return name;
}

// ------------------------------------------------------- locked entry points

std::int64_t ledger_balance(app::App& app, std::string_view platform, std::string_view user_id) {
    return with_ledger(app, std::int64_t{0},
                       [&](SqliteConnection& conn, std::int64_t) { return balance_of_viewer(conn, platform, user_id); });
}

std::int64_t ledger_balance(app::App& app, config::PlatformId platform, std::string_view user_id) {
    return ledger_balance(app, config::platform_id_name(platform), user_id);
}

bool ledger_is_banned(app::App& app, std::string_view platform, std::string_view user_id) {
    return with_ledger(app, false,
                       [&](SqliteConnection& conn, std::int64_t) { return is_viewer_banned(conn, platform, user_id); });
}

bool ledger_is_banned(app::App& app, config::PlatformId platform, std::string_view user_id) {
    return ledger_is_banned(app, config::platform_id_name(platform), user_id);
}

void ledger_touch_viewer(app::App& app, std::string_view platform, std::string_view user_id,
                         std::string_view display) {
    // The result is dropped; the lambda returns a value only because with_ledger is given one to
    // match.
    with_ledger(app, false, [&](SqliteConnection& conn, std::int64_t now) {
        upsert_viewer(conn, platform, user_id, display, now);
        return true;
    });
}

bool ledger_spend(app::App& app, std::string_view platform, std::string_view user_id, std::uint32_t price,
                  std::string_view reason) {
    // No ledger moved hooks run here or in ledger_credit, unlike the administrator functions
    // below.
    return with_ledger(app, false, [&](SqliteConnection& conn, std::int64_t now) {
        return spend_viewer(conn, platform, user_id, price, reason, now);
    });
}

bool ledger_credit(app::App& app, std::string_view platform, std::string_view user_id, std::string_view display,
                   std::int64_t amount, std::string_view reason, const std::optional<std::string>& event_id) {
    return with_ledger(app, false, [&](SqliteConnection& conn, std::int64_t now) {
        return credit_viewer(conn, platform, user_id, display, amount, reason, event_id, now);
    });
}

bool ledger_credit_raffle(app::App& app, config::PlatformId platform, std::string_view user_id,
                          std::string_view display, std::uint32_t prize, bool test) {
    const std::string_view word = config::platform_id_name(platform);
    return with_ledger(app, false, [&](SqliteConnection& conn, std::int64_t now) {
        // Gives the viewer a row with the current name even if the credit is then refused, as with
        // a prize of 0.
        upsert_viewer(conn, word, user_id, display, now);
        // A test raffle pays real points too; only the journal reason differs. No event id is
        // passed, so a repeated call pays again.
        return credit_viewer(conn, word, user_id, display, prize, test ? kTestRaffleReason : kRaffleReason,
                             std::nullopt, now);
    });
}

namespace {

// An administrator's change as the front end sees it: on failure the
// balance the ledger still holds.
AdminChange admin_change(SqliteConnection& conn, std::string_view key, const Result<std::int64_t>& changed) {
    if (changed) return AdminChange{*changed, true};
    // The failed change left the balance as it was, so it is read again rather than shown as 0.
    return AdminChange{balance_by_key(conn, key), false};
}

}  // namespace

AdminChange ledger_admin_adjust(app::App& app, std::string_view key, std::int64_t delta) {
    auto change = with_ledger(app, AdminChange{}, [&](SqliteConnection& conn, std::int64_t now) {
        return admin_change(conn, key, admin_adjust(conn, key, delta, now));
    });
    // The hooks run after with_ledger has returned, and only if the change was written.
    if (change.applied) engine::run_ledger_moved_hooks(app);
    return change;
}

AdminChange ledger_grant(app::App& app, std::string_view platform, std::string_view user_id,
                         std::string_view display, std::int64_t amount) {
    auto change = with_ledger(app, AdminChange{}, [&](SqliteConnection& conn, std::int64_t now) {
        // The grant is an argument, so it has finished before admin_change reads the balance for a
        // failure.
        return admin_change(conn, viewer_key(platform, user_id),
                            grant_viewer(conn, platform, user_id, display, amount, now));
    });
    if (change.applied) engine::run_ledger_moved_hooks(app);
    return change;
}

}  // namespace qivo::streaming::betting
