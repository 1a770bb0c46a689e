#include "streaming/bot/leaderboard.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "stats/stats_db.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::bot {

namespace {

// Each list groups the journal first and joins the few grouped rows to the
// balance and ban tables after. A window reads its range of the time index
// (named, or SQLite prefers the per-viewer index, whose order saves the
// grouping sort but visits the whole journal); all time scans the table
// once. Both give exactly the rows of the join-then-group statement.
#define QIVO_LB_OUTER(inner)                                                                                   \
    "SELECT g.viewer_key, b.platform, b.display, g.amount FROM (" inner                                        \
    ") AS g JOIN ledger_balance AS b ON b.viewer_key = g.viewer_key LEFT JOIN ledger_ban AS x ON x.viewer_key " \
    "= g.viewer_key WHERE x.viewer_key IS NULL AND g.amount > 0 ORDER BY g.amount DESC, g.viewer_key ASC LIMIT ?1"
// Earned: what viewers won or were given; coins that only came back (a
// command's price after its effect failed, a stake of a bet called off or
// refunded at start-up), the streamer's test prizes and balances set by hand
// are not earnings.
#define QIVO_LB_EARNED(source)                                                                                 \
    "SELECT viewer_key, SUM(delta) AS amount FROM ledger_entry " source " WHERE ts >= ?2 AND delta > 0 AND "   \
    "reason NOT IN ('refund', 'bet-refund', 'raffle-test', 'admin-set') GROUP BY viewer_key"
#define QIVO_LB_SPENT(source)                                                                                   \
    "SELECT viewer_key, SUM(-delta) AS amount FROM ledger_entry " source " WHERE ts >= ?2 AND delta < 0 AND "   \
    "reason NOT LIKE 'bet:%' AND reason NOT IN ('admin', 'admin-set') GROUP BY viewer_key"

constexpr std::string_view kEarnersWindow = QIVO_LB_OUTER(QIVO_LB_EARNED("INDEXED BY idx_ledger_entry_ts"));
constexpr std::string_view kEarnersAllTime = QIVO_LB_OUTER(QIVO_LB_EARNED("NOT INDEXED"));
constexpr std::string_view kSpendersWindow = QIVO_LB_OUTER(QIVO_LB_SPENT("INDEXED BY idx_ledger_entry_ts"));
constexpr std::string_view kSpendersAllTime = QIVO_LB_OUTER(QIVO_LB_SPENT("NOT INDEXED"));

#undef QIVO_LB_OUTER
#undef QIVO_LB_EARNED
#undef QIVO_LB_SPENT

constexpr const char* kWindowNames[] = {"AllTime", "Monthly", "Weekly", "Daily", "Session"};

nlohmann::json rows_json(const std::vector<betting::LeaderboardRow>& rows) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : rows)
        out.push_back({{"viewerKey", r.viewer_key}, {"platform", r.platform}, {"display", r.display}, {"amount", r.amount}});
    return out;
}

std::int64_t now_secs(app::App& app) { return std::max<std::int64_t>(unix_now_secs(app.clock()), 0); }

}  // namespace

std::vector<betting::LeaderboardRow> leaderboard_list(SqliteConnection& conn, LeaderboardSide side,
                                                      std::int64_t start, bool all_time, std::int64_t limit) {
    std::vector<betting::LeaderboardRow> out;
    const std::string_view sql = side == LeaderboardSide::earners ? (all_time ? kEarnersAllTime : kEarnersWindow)
                                                                  : (all_time ? kSpendersAllTime : kSpendersWindow);
    auto stmt = conn.prepare_cached(sql);
    if (!stmt || !(*stmt)->bind_all(limit, all_time ? std::int64_t{0} : start)) return out;
    auto st = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto cols = row.read<std::string, std::string, std::string, std::int64_t>();
        if (!cols) return;
        auto& [key, platform, display, amount] = *cols;
        out.push_back({std::move(key), std::move(platform), std::move(display), amount});
    });
    if (!st) out.clear();
    return out;
}

nlohmann::json leaderboard_payload(SqliteConnection& conn, std::string_view currency_name,
                                   const LeaderboardStarts& starts) {
    const std::int64_t window_starts[] = {0, starts.monthly, starts.weekly, starts.daily, starts.session};
    nlohmann::json out = nlohmann::json::object();
    out["currencyName"] = std::string(currency_name);
    using Side = std::pair<LeaderboardSide, const char*>;
    for (auto [side, prefix] : {Side{LeaderboardSide::earners, "earners"}, Side{LeaderboardSide::spenders, "spenders"}})
        for (std::size_t w = 0; w < std::size(kWindowNames); ++w)
            out[std::string(prefix) + kWindowNames[w]] = rows_json(leaderboard_list(conn, side, window_starts[w], w == 0));
    out["sessionStart"] = starts.session;
    return out;
}

nlohmann::json leaderboard_query(app::App& app, const nlohmann::json& fallback, std::string_view currency_name,
                                 const LeaderboardStarts& starts) {
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return fallback;
    auto lock = db->lock();
    return leaderboard_payload(lock.conn(), currency_name, starts);
}

nlohmann::json empty_leaderboard() {
    nlohmann::json out = nlohmann::json::object();
    out["currencyName"] = "";
    for (const char* side : {"earners", "spenders"})
        for (const char* window : kWindowNames) out[std::string(side) + window] = nlohmann::json::array();
    out["sessionStart"] = 0;
    return out;
}

nlohmann::json build_leaderboard(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return empty_leaderboard();
    const auto config = engine::engine_effective_config(app);
    if (!config.tickets.enabled) return empty_leaderboard();
    const std::int64_t now = now_secs(app);
    // An unsigned session start beyond the signed range counts as "now" (no
    // entry can be that late anyway).
    const std::uint64_t session = state->leaderboard_session_start.load();
    LeaderboardStarts starts{now - kMonthSecs, now - kWeekSecs, now - kDaySecs,
                             static_cast<std::int64_t>(std::min<std::uint64_t>(
                                 session, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))};
    return leaderboard_query(app, empty_leaderboard(), config.tickets.currency_name, starts);
}

void push_leaderboard_to_overlay(app::App& app) {
    // Built only for a listening page: every activity item lands here.
    auto hub = obs::obs_hub_listening(app);
    if (!hub) return;
    obs::obs_hub_broadcast(*hub, "leaderboard", build_leaderboard(app));
}

nlohmann::json streaming_leaderboard(app::App& app) { return build_leaderboard(app); }

void streaming_leaderboard_reset(app::App& app) {
    if (auto state = app.states().get<engine::StreamingState>())
        state->leaderboard_session_start.store(static_cast<std::uint64_t>(now_secs(app)));
    push_leaderboard_to_overlay(app);
}

void bind_leaderboard_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    d.bind("streaming_leaderboard",
           [](CallContext& c) -> Reply { return app::Answer::of(streaming_leaderboard(c.app())); });
    d.bind("streaming_leaderboard_reset", [](CallContext& c) -> Reply {
        streaming_leaderboard_reset(c.app());
        return app::Answer::null();
    });
}

}  // namespace qivo::streaming::bot
