/*
 * Reads and changes the viewer ledger for the front end and other subsystems. Every operation goes
 * through with_ledger, so it runs under the stats.db lock with one Unix time, or gives its
 * fallback when the database is not registered. The statements read their columns by position, and
 * the lambdas copy the rows into records before the lock goes. Banning also runs the ledger-moved
 * hooks, after the lock is released.
 */
#include "streaming/betting/ledger_commands.hpp"

#include "core/saturating.hpp"
#include "streaming/betting/ledger_db.hpp"
#include "streaming/engine/streaming_hooks.hpp"

namespace qivo::streaming::betting {

namespace {

// Starts from ledger_balance, so a banned key without a balance row is not listed. The limit is
// written out here and has to stay equal to kLedgerListLimit.
constexpr std::string_view kList =
    "SELECT b.viewer_key, b.platform, b.display, b.balance, b.updated, "
    "CASE WHEN x.viewer_key IS NULL THEN 0 ELSE 1 END AS banned "
    "FROM ledger_balance b LEFT JOIN ledger_ban x ON x.viewer_key = b.viewer_key "
    "ORDER BY b.updated DESC, b.balance DESC LIMIT 2000";
constexpr std::string_view kBan = "INSERT OR IGNORE INTO ledger_ban (viewer_key, ts) VALUES (?1, ?2)";
constexpr std::string_view kUnban = "DELETE FROM ledger_ban WHERE viewer_key = ?1";
// A new row takes the key (?1) as its display name too; on conflict the known platform and display
// name stay as they are.
constexpr std::string_view kSetBalance =
    "INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) VALUES (?1, ?2, ?1, ?3, ?4) "
    "ON CONFLICT(viewer_key) DO UPDATE SET balance = ?3, updated = ?4";
constexpr std::string_view kJournalSet =
    "INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) "
    "VALUES (?1, ?2, ?3, 'admin-set', NULL, ?4)";
// Ordering by id rather than ts keeps movements of the same second in a definite order. A movement
// whose viewer has no balance row shows the key as its name.
constexpr std::string_view kJournal =
    "SELECT e.viewer_key, e.platform, COALESCE(b.display, e.viewer_key), e.delta, e.reason, e.ts "
    "FROM ledger_entry e LEFT JOIN ledger_balance b ON b.viewer_key = e.viewer_key ORDER BY e.id DESC LIMIT ?1";
constexpr std::string_view kIdentity = "SELECT platform, display FROM ledger_balance WHERE viewer_key = ?1";

}  // namespace

std::vector<LedgerRow> streaming_ledger_list(app::App& app) {
    return with_ledger(app, std::vector<LedgerRow>{}, [](SqliteConnection& conn, std::int64_t) {
        std::vector<LedgerRow> rows;
        auto stmt = conn.prepare_cached(kList);
        if (!stmt) return rows;
        auto st = (*stmt)->for_each_row([&](const SqliteRow& row) {
            auto texts = row.read<std::string, std::string, std::string>();
            auto balance = read_balance(row, 3);
            auto updated = row.int64(4);
            auto banned = row.int64(5);
            // A row with an unreadable column is left out; the rows around it are still listed.
            if (!texts || !balance || !updated || !banned) return;
            auto& [key, platform, display] = *texts;
            // LedgerRow has `banned` before `updated`, the reverse of the columns, so the last two
            // values swap places here.
            rows.push_back({std::move(key), std::move(platform), std::move(display), *balance, *banned != 0, *updated});
        });
        // A read that breaks off midway gives an empty list, not a partial one.
        if (!st) rows.clear();
        return rows;
    });
}

std::vector<JournalRow> streaming_ledger_journal(app::App& app) {
    return with_ledger(app, std::vector<JournalRow>{}, [](SqliteConnection& conn, std::int64_t) {
        std::vector<JournalRow> rows;
        auto stmt = conn.prepare_cached(kJournal);
        if (!stmt || !(*stmt)->bind_all(kJournalRows)) return rows;
        auto st = (*stmt)->for_each_row([&](const SqliteRow& row) {
            auto texts = row.read<std::string, std::string, std::string>();
            auto delta = row.int64(3);
            auto reason = row.text(4);
            auto ts = row.int64(5);
            if (!texts || !delta || !reason || !ts) return;
            auto& [key, platform, display] = *texts;
            rows.push_back({std::move(key), std::move(platform), std::move(display), *delta, std::string(*reason), *ts});
        });
        if (!st) rows.clear();
        return rows;
    });
}

bool streaming_ledger_ban(app::App& app, std::string_view viewer_key, bool banned) {
    const bool done = with_ledger(app, false, [&](SqliteConnection& conn, std::int64_t now) {
        // Lifting a ban that does not exist also counts as done, since the DELETE succeeds without
        // touching a row; the hooks then run as well.
        return bool(banned ? run_sql(conn, kBan, viewer_key, now) : run_sql(conn, kUnban, viewer_key));
    });
    // A banned viewer leaves the leaderboard; an unbanned one comes back.
    if (done) engine::run_ledger_moved_hooks(app);
    return done;
}

std::int64_t streaming_ledger_set(app::App& app, std::string_view viewer_key, std::int64_t balance) {
    const std::int64_t value = balance < 0 ? 0 : balance;
    return with_ledger(app, std::int64_t{0}, [&](SqliteConnection& conn, std::int64_t now) {
        const std::string_view platform = key_platform(viewer_key);
        // Has to be read before the upsert overwrites it. A key without a row reads as 0, so its
        // first set journals the whole value.
        const std::int64_t old = balance_by_key(conn, viewer_key);
        // The balance stands only with its journal entry; a failure changes
        // nothing and still answers the value asked for.
        SqliteSavepoint sp(conn, "ledger_set");
        // The chain stops at the first failure, and leaving the scope without release undoes what
        // was written. Going from 300 to 120 journals -180; the subtraction saturates, so an
        // extreme stored balance cannot overflow it.
        if (sp.opened() && run_sql(conn, kSetBalance, viewer_key, platform, value, now) &&
            run_sql(conn, kJournalSet, viewer_key, platform, saturating_sub(value, old), now))
            (void)sp.release();
        return value;
    });
}

std::vector<LedgerEntry> ledger_history(app::App& app, std::string_view viewer_key, std::int64_t limit) {
    return with_ledger(app, std::vector<LedgerEntry>{},
                       [&](SqliteConnection& conn, std::int64_t) { return viewer_entries(conn, viewer_key, limit); });
}

// The pair is (platform, display), while ledger_find_by_display gives (key, display); both are two
// strings, so the compiler will not catch a mix-up.
std::optional<std::pair<std::string, std::string>> ledger_viewer_identity(app::App& app,
                                                                        std::string_view viewer_key) {
    using Identity = std::optional<std::pair<std::string, std::string>>;
    return with_ledger(app, Identity{}, [&](SqliteConnection& conn, std::int64_t) {
        return first_text_pair(conn, kIdentity, viewer_key);
    });
}

// The name is compared in its normalized form, so a typed "@Anna" has to arrive as "anna".
std::optional<ViewerMatch> ledger_find_by_display(app::App& app, std::string_view platform, std::string_view name) {
    return with_ledger(app, std::optional<ViewerMatch>{}, [&](SqliteConnection& conn, std::int64_t) {
        return find_viewer_by_display(conn, platform, name);
    });
}

}  // namespace qivo::streaming::betting
