/*
 * Keeps wagers, open markets and recent results in the database behind `with_ledger`, and moves
 * stakes and winnings between them and the viewers' balances. A wager row starts at settled = 0 in
 * the transaction that charges its stake; a payout or refund credits viewers and sets the rows to
 * 1, again in one transaction. Rows still at 0 at the next start are what `take_left_open_markets`
 * pays back before it empties both tables. The event ids of the credits are built from the run id,
 * the market and the viewer, so repeating a credit within a run yields the same id.
 */
#include "streaming/betting/wager_store.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"
#include "core/sqlite.hpp"
#include "streaming/betting/betting_state.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/ledger_db.hpp"
#include "streaming/betting/markets.hpp"

namespace qivo::streaming::betting {

namespace {

// A plain INSERT on purpose: a second wager of the viewer on the market breaks the primary key,
// and `record_wager` reads that failure as already placed. Replacing the row would lose the first
// stake.
constexpr std::string_view kInsertWager =
    "INSERT INTO bet_wager (market_id, viewer_key, platform, display, option, stake, ts, settled) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)";
constexpr std::string_view kMarkSettled = "UPDATE bet_wager SET settled = 1 WHERE market_id = ?1 AND viewer_key = ?2";
constexpr std::string_view kOpenWagers =
    "SELECT market_id, platform, viewer_key, stake, ts FROM bet_wager WHERE settled = 0";
constexpr std::string_view kDeleteWagers = "DELETE FROM bet_wager";

// Storing an id again overwrites its row instead of failing.
constexpr std::string_view kInsertMarket =
    "INSERT OR REPLACE INTO bet_market (id, kind, label, scope, round, opened_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kDeleteMarket = "DELETE FROM bet_market WHERE id = ?1";
constexpr std::string_view kMarkets = "SELECT id, kind, label, scope, round, opened_at FROM bet_market";
constexpr std::string_view kDeleteMarkets = "DELETE FROM bet_market";

constexpr std::string_view kInsertResult = "INSERT INTO bet_result (result) VALUES (?1)";
// `seq` only grows (AUTOINCREMENT), so the highest numbers are the newest results. With a limit of
// 3 and rows 4 to 7, row 4 goes.
constexpr std::string_view kTrimResults =
    "DELETE FROM bet_result WHERE seq NOT IN (SELECT seq FROM bet_result ORDER BY seq DESC LIMIT ?1)";
// Newest first, so that the limit cuts off the oldest; `load_bet_results` turns the order round
// afterwards.
constexpr std::string_view kResults = "SELECT result FROM bet_result ORDER BY seq DESC LIMIT ?1";

constexpr std::string_view kWinReason = "bet-win";
constexpr std::string_view kRefundReason = "bet-refund";

// The prefix brings its own colon, so the 2 in the reserve counts the two added here: "bet:", run
// "1a", market "rw-4" and viewer "p:7" give "bet:1a:rw-4:p:7". The run id keeps a market id that
// returns in a later run from matching an earlier credit.
std::string event_id(std::string_view prefix, std::string_view market_id, std::string_view viewer_key) {
    const std::string& run = betting_run_id();
    std::string id;
    id.reserve(prefix.size() + run.size() + market_id.size() + viewer_key.size() + 2);
    id.append(prefix).append(run).append(":").append(market_id).append(":").append(viewer_key);
    return id;
}

// Credits one stake back and marks the wager settled, whatever the credit
// answers.
void refund_one(SqliteConnection& conn, std::string_view market_id, std::string_view viewer_key,
                std::string_view platform, std::string_view user_id, std::uint32_t stake, std::int64_t now) {
    (void)credit_viewer(conn, platform, user_id, "", stake, kRefundReason, event_id("betrefund:", market_id, viewer_key),
                        now);
    (void)run_sql(conn, kMarkSettled, market_id, viewer_key);
}

// What a market id says of its kind: "rw-" a round, "sv-" a survive, "m-"
// a match market; any other a manual one.
MarketKind market_kind_from_id(std::string_view id) {
    if (id.starts_with("rw-")) return MarketKind::round;
    if (id.starts_with("sv-")) return MarketKind::survive;
    if (id.starts_with("m-")) return MarketKind::match;
    return MarketKind::manual;
}

// The label of a market known by its id alone, as the markets are labelled.
std::string label_from_id(const LeftOpenMarket& m) {
    // Rounds count from 0 but are shown from 1, so 4 reads "Round 5". A missing number, or one
    // outside 0 to 999, leaves `shown` empty and picks the wording without a number.
    const auto round = market_round_number(m.id);
    const std::string shown = round && *round >= 0 && *round < 1000 ? std::to_string(*round + 1) : "";
    switch (m.kind) {
        case MarketKind::round: return shown.empty() ? "The round bet" : "Round " + shown + " \u2014 win or lose?";
        case MarketKind::survive: return shown.empty() ? "The survive bet" : "Round " + shown + " \u2014 do I survive?";
        case MarketKind::match: return "Will we win this match?";
        case MarketKind::manual: break;
    }
    return "The open bet";
}

// Digits come out lowest first and are reversed at the end: 0x1a2 pushes '2', 'a', '1' and returns
// "1a2". Zero never enters the loop and would give an empty string, hence its own return.
std::string hex_u128(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string out;
    while (v != 0) {
        out.push_back("0123456789abcdef"[static_cast<unsigned>(v & 0xF)]);
        v >>= 4;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

std::string betting_run_id_at(std::chrono::system_clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    // A negative count cast to unsigned would turn into a huge number, so all moments before 1970
    // share this one id.
    if (ns < 0) return "s";
    return hex_u128(static_cast<unsigned __int128>(ns));
}

const std::string& betting_run_id() {
    // Initialised once, even when threads race for the first call. The id must not change while
    // the process runs, or a repeated credit would carry a new event id and count as a different
    // one.
    static const std::string id = betting_run_id_at(std::chrono::system_clock::now());
    return id;
}

WagerPlacement record_wager(app::App& app, std::string_view market_id, std::string_view viewer_key,
                            std::string_view platform, std::string_view user_id, std::string_view display,
                            std::string_view option, std::uint32_t stake, std::string_view reason) {
    return with_ledger(app, WagerPlacement::not_placed, [&](SqliteConnection& conn, std::int64_t now) {
        // Runs before the transaction opens, so the viewer's row stays even when the wager is
        // rolled back.
        upsert_viewer(conn, platform, user_id, display, now);
        SqliteTransaction tx(conn);
        if (!tx.opened()) return WagerPlacement::not_placed;
        // The insert comes before the charge, so a viewer who already has a wager here leaves
        // without paying.
        if (!run_sql(conn, kInsertWager, market_id, viewer_key, platform, display, option, stake, now))
            return WagerPlacement::already_placed;
        // Returning without a commit also drops the wager row inserted above; no wager remains
        // without its charge.
        if (!spend_viewer(conn, platform, user_id, stake, reason, now)) return WagerPlacement::not_placed;
        return tx.commit() ? WagerPlacement::placed : WagerPlacement::not_placed;
    });
}

PayoutReport pay_winning_wagers(app::App& app, std::string_view market_id, const WagerMap& wagers,
                                std::uint32_t multiplier, std::string_view winning_key, PayoutKind kind,
                                std::int64_t winning, std::int64_t losing) {
    return with_ledger(app, PayoutReport{}, [&](SqliteConnection& conn, std::int64_t now) {
        // Filled while the credits are made, but handed out only once they are committed.
        PayoutReport report;
        SqliteTransaction tx(conn);
        if (!tx.opened()) return report;

        // Pointers into `wagers`, which must stay unchanged until the payout is done.
        std::vector<std::pair<const std::string*, const Wager*>> winners;
        for (const auto& [key, w] : wagers)
            if (w.option == winning_key) winners.emplace_back(&key, &w);
        // The order decides who gets the rounding remainder. The viewer key breaks ties between
        // equal stakes, so the same wagers give the same payout.
        std::sort(winners.begin(), winners.end(), [](const auto& a, const auto& b) {
            if (a.second->stake != b.second->stake) return a.second->stake > b.second->stake;
            return *a.first < *b.first;
        });

        // Products such as stake × L go through 128 bits.
        using Wide = __int128;
        // Keeps the division defined when nothing was staked on the winning side.
        const Wide divisor = std::max<std::int64_t>(winning, 1);
        Wide remainder = 0;
        // What rounding down leaves of the losing stakes. Winners of 50, 30 and 20 (W = 100) with
        // L = 55 get shares of 27, 16 and 11, together 54, so 1 remains. The credits are then 78,
        // 46 and 31, which is the whole pool of 155. A fixed payout keeps a remainder of 0.
        if (kind == PayoutKind::parimutuel && winning >= 1) {
            remainder = losing;
            for (const auto& [key, w] : winners) remainder -= Wide(w->stake) * losing / divisor;
        }
        bool first = true;
        for (const auto& [key, w] : winners) {
            // The multiplier is in hundredths: a stake of 15 at 185 pays 27, the fraction dropped.
            // Multiplying before dividing keeps the loss below one unit.
            Wide amount = kind == PayoutKind::fixed ? Wide(w->stake) * multiplier / 100
                                                    : Wide(w->stake) + Wide(w->stake) * losing / divisor;
            if (first) amount += remainder;
            first = false;
            const auto credit = static_cast<std::int64_t>(amount);
            // A refused credit stays out of the report, yet its wager is still marked settled
            // below.
            if (!credit_viewer(conn, w->platform, w->user_id, w->display, credit, kWinReason,
                               event_id("bet:", market_id, *key), now))
                continue;
            ++report.winners;
            report.paid += credit;
            report.credited[*key] = credit;
            // Strictly greater, so among equal credits the earlier winner in the sort order keeps
            // the top place.
            if (credit > report.top_amount) {
                report.top_amount = credit;
                report.top_name = w->display;
                report.top_platform = w->platform;
            }
        }
        // Covers the losers too: a losing row left at 0 would get its stake back at the next
        // start.
        for (const auto& [key, w] : wagers) (void)run_sql(conn, kMarkSettled, market_id, key);
        // A payout that did not land is named nowhere: the rows stay open
        // for the start-up refund.
        if (!tx.commit()) return PayoutReport{};
        return report;
    });
}

// One transaction for the whole market, so its refunds land together or not at all. The 0 returned
// inside carries no meaning.
void refund_market_wagers(app::App& app, std::string_view market_id, const WagerMap& wagers) {
    with_ledger(app, 0, [&](SqliteConnection& conn, std::int64_t now) {
        SqliteTransaction tx(conn);
        if (!tx.opened()) return 0;
        for (const auto& [key, w] : wagers) refund_one(conn, market_id, key, w.platform, w.user_id, w.stake, now);
        (void)tx.commit();
        return 0;
    });
}

void refund_wager(app::App& app, std::string_view market_id, std::string_view viewer_key,
                  std::string_view platform, std::string_view user_id, std::uint32_t stake) {
    with_ledger(app, 0, [&](SqliteConnection& conn, std::int64_t now) {
        SqliteTransaction tx(conn);
        if (!tx.opened()) return 0;
        // Builds the same event id as `refund_market_wagers` does for this wager, so going through
        // both credits it once.
        refund_one(conn, market_id, viewer_key, platform, user_id, stake, now);
        (void)tx.commit();
        return 0;
    });
}

void store_bet_result(app::App& app, const BetResult& result) {
    // Serialised before the ledger is entered, so the database lock is not held for it.
    const std::string text = write_json_text(result);
    with_ledger(app, 0, [&](SqliteConnection& conn, std::int64_t) {
        if (run_sql(conn, kInsertResult, text))
            (void)run_sql(conn, kTrimResults, static_cast<std::int64_t>(kBetResultsKept));
        return 0;
    });
}

std::vector<BetResult> load_bet_results(app::App& app) {
    return with_ledger(app, std::vector<BetResult>{}, [](SqliteConnection& conn, std::int64_t) {
        std::vector<BetResult> out;
        auto stmt = conn.prepare_cached(kResults);
        if (!stmt || !(*stmt)->bind_all(static_cast<std::int64_t>(kBetResultsKept))) return out;
        (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
            // A row without readable text is skipped but has already used one of the places the
            // limit allows, so fewer results may come back.
            auto text = row.text(0);
            if (!text) return;
            if (auto result = read_json_text<BetResult>(*text)) out.push_back(std::move(*result));
        });
        std::reverse(out.begin(), out.end());
        return out;
    });
}

void store_open_market(app::App& app, const BetMarket& market, std::optional<std::int64_t> round) {
    // Kind and scope are stored by name, and `take_left_open_markets` looks the names up again. A
    // market without a round gets NULL.
    with_ledger(app, 0, [&](SqliteConnection& conn, std::int64_t now) {
        (void)run_sql(conn, kInsertMarket, market.id, market_kind_name(market.kind), market.label,
                      json_enum_names(market.scope)[static_cast<std::size_t>(market.scope)], round, now);
        return 0;
    });
}

void forget_open_market(app::App& app, std::string_view id) {
    with_ledger(app, 0, [&](SqliteConnection& conn, std::int64_t) {
        (void)run_sql(conn, kDeleteMarket, id);
        return 0;
    });
}

// Reads both tables into memory, then refunds, matches the wagers to their markets and empties the
// tables in one transaction. It treats each unsettled row as left over from an earlier run, so it
// has to run before this run opens a market or takes a wager.
std::vector<LeftOpenMarket> take_left_open_markets(app::App& app) {
    return with_ledger(app, std::vector<LeftOpenMarket>{}, [&](SqliteConnection& conn, std::int64_t now) {
        std::vector<LeftOpenMarket> left;
        {
            auto stmt = conn.prepare_cached(kMarkets);
            if (!stmt) return left;
            (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
                LeftOpenMarket m;
                m.id = row.text(0).value_or("");
                // The kind read from the id is the fallback; a stored name that matches a known
                // kind replaces it.
                m.kind = market_kind_from_id(m.id);
                for (std::size_t k = 0; k < json_enum_names(MarketKind{}).size(); ++k)
                    if (row.text(1).value_or("") == json_enum_names(MarketKind{})[k]) m.kind = MarketKind(k);
                m.label = row.text(2).value_or("");
                const std::string scope = row.text(3).value_or("");
                for (std::size_t k = 0; k < json_enum_names(PlatformScope{}).size(); ++k)
                    if (scope == json_enum_names(PlatformScope{})[k]) m.scope = PlatformScope(k);
                // A column that cannot be read and a stored NULL both end as no round.
                m.round = row.opt_int64(4).value_or(std::nullopt);
                m.opened_at = row.int64(5).value_or(0);
                if (!m.id.empty()) left.push_back(std::move(m));
            });
        }
        // Copied out first, so that the credits and deletes below do not run while the query is
        // still being stepped.
        std::vector<std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t>> rows;
        {
            auto stmt = conn.prepare_cached(kOpenWagers);
            if (!stmt) return std::vector<LeftOpenMarket>{};
            (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
                auto cols = row.read<std::string, std::string, std::string, std::int64_t, std::int64_t>();
                if (cols) rows.push_back(std::move(*cols));
            });
        }
        SqliteTransaction tx(conn);
        // Nothing has been written yet, so the rows wait for the next start.
        if (!tx.opened()) return std::vector<LeftOpenMarket>{};
        for (const auto& [market_id, platform, key, stake, placed_at] : rows) {
            // `bet_wager` has no user id column; the id is what follows the first colon of the
            // viewer key. "p:a:b" gives "a:b", a key without a colon an empty id.
            const auto colon = key.find(':');
            const std::string_view user_id =
                colon == std::string::npos ? std::string_view{} : std::string_view(key).substr(colon + 1);
            (void)credit_viewer(conn, platform, user_id, "", stake, kRefundReason,
                                event_id("betrecover:", market_id, key), now);
            auto m = std::ranges::find(left, market_id, &LeftOpenMarket::id);
            if (m == left.end()) {
                // Kept without its row (its market opened before the table
                // was there): the id says its kind and round, the first
                // wager when it was open.
                LeftOpenMarket unnamed;
                unnamed.id = market_id;
                unnamed.kind = market_kind_from_id(market_id);
                unnamed.label = label_from_id(unnamed);
                // Other kinds do not follow a round, so theirs stays empty.
                if (unnamed.kind == MarketKind::round || unnamed.kind == MarketKind::survive)
                    unnamed.round = market_round_number(market_id);
                unnamed.opened_at = placed_at;
                left.push_back(std::move(unnamed));
                // `push_back` may move the vector's elements, so the iterator is taken afresh.
                m = std::prev(left.end());
            }
            // Two wagers of 20 and 30 leave a pool of 50 and a count of 2.
            m->pool += stake;
            ++m->wagers;
        }
        (void)run_sql(conn, kDeleteWagers);
        (void)run_sql(conn, kDeleteMarkets);
        // Refunds and deletes commit together; otherwise a refunded wager could be found and
        // refunded again at the next start.
        if (!tx.commit()) return std::vector<LeftOpenMarket>{};
        return left;
    });
}

}  // namespace qivo::streaming::betting
