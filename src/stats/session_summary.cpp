/*
 * Builds the session summary, the tilt check and the chat bot's snapshot from the matches and
 * sessions tables. build_session_summary is the core: it reads the totals, then the newest
 * matches, derives the ratios and adds the session's own row; current_session_summary and
 * build_stats_snapshot both go through it. These builders take a connection and do no locking,
 * while the stats_get_ functions and load_stats_snapshot hold the StatsDb lock until the result is
 * built. An error in the totals or the recent list ends the summary; the smaller reads fall back
 * to defaults.
 */
#include "stats/session_summary.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"
#include "core/clock.hpp"

namespace qivo::stats {

namespace {

// The totals of every stored match; a session's totals add the clause that
// picks its matches. A row whose figures no match can hold (stored before
// they were checked) is left out of the totals and counted apart, so that
// no sum can overflow. (Both are fixed texts, so each has one cached
// statement.) Counting with a filter costs less per row than summing a
// CASE; both are read from one covering index.
std::string totals_sql(bool one_session) {
    const std::string ok(figures_in_range_sql());
    // f leaves its parenthesis open so that a further condition can follow, as in COUNT(*) FILTER
    // (WHERE ... AND result = 'win'). The range test must therefore hold together as one term
    // before AND, and after NOT in read_left_out.
    const std::string f = " FILTER (WHERE " + ok;
    std::string sql = "SELECT COUNT(*)" + f + "), ";
    for (const char* result : {"win", "loss", "tie"}) sql += "COUNT(*)" + f + " AND result = '" + result + "'), ";
    // The head-shot share divides by the kills of the rounds the head-shots
    // were summed over: fewer than the match's for a match recorded late.
    for (const char* column :
         {"kills", "deaths", "assists", "total_dmg", "rounds_played", "hs_kills", "COALESCE(recorded_kills, kills)"})
        sql += std::string("COALESCE(SUM(") + column + ")" + f + "), 0), ";
    // Taken as a difference, so each row is either counted or left out: 10 rows with 8 in range
    // give 2.
    sql += "COUNT(*) - COUNT(*)" + f + ") FROM matches";
    if (one_session) sql += " WHERE session_id = ?1";
    return sql;
}

// id settles the order of matches with the same start time. This text and kRecentSession must
// select the same columns in the same order, since read_recent reads both by position.
constexpr std::string_view kRecentAll =
    "SELECT result, map, started_at, score_self, score_enemy FROM matches "
    "ORDER BY started_at DESC, id DESC LIMIT 15";

constexpr std::string_view kRecentSession =
    "SELECT result, map, started_at, score_self, score_enemy FROM matches WHERE session_id=?1 "
    "ORDER BY started_at DESC, id DESC LIMIT 15";

// hs_divisor differs from kills where recorded_kills is set: a match with 20 kills, 12 of them
// recorded, and one with 10 kills and NULL give kills 30 but hs_divisor 22.
struct Totals {
    std::int64_t matches = 0, wins = 0, losses = 0, ties = 0;
    std::int64_t kills = 0, deaths = 0, assists = 0, total_dmg = 0, rounds = 0, hs_kills = 0;
    std::int64_t hs_divisor = 0;
    std::int64_t left_out = 0;
};

Result<Totals> read_totals(SqliteConnection& conn, std::optional<std::int64_t> session_id) {
    static const std::string all = totals_sql(false), one = totals_sql(true);
    auto stmt = conn.prepare_cached(session_id ? one : all);
    if (!stmt) return fail(std::move(stmt.error()));
    if (session_id)
        if (auto st = (*stmt)->bind(1, *session_id); !st) return fail(std::move(st.error()));
    auto has_row = (*stmt)->step();
    if (!has_row) return fail(std::move(has_row.error()));
    // An aggregate without GROUP BY gives one row even for an empty table, and COALESCE turns its
    // NULL sums into 0, so having no matches yields zeros, not this error.
    if (!*has_row) return fail("Query returned no rows");
    const SqliteRow row = (*stmt)->row();

    Totals t;
    // Pairs with the SELECT list of totals_sql by position: 1 match count, 3 results, 7 sums and 1
    // left-out count make the 12 columns. A new column has to go in at the same place in both,
    // with the loop bound raised.
    std::int64_t* const fields[] = {&t.matches,  &t.wins,      &t.losses, &t.ties,
                                    &t.kills,    &t.deaths,    &t.assists, &t.total_dmg,
                                    &t.rounds,   &t.hs_kills,  &t.hs_divisor, &t.left_out};
    for (int i = 0; i < 12; ++i) {
        auto v = row.int64(i);
        if (!v) return fail(std::move(v.error()));
        *fields[i] = *v;
    }
    return t;
}

// The newest stored matches left out of the totals, each with its reason.
std::vector<LeftOutMatch> read_left_out(SqliteConnection& conn, std::optional<std::int64_t> session_id) {
    // A NULL ?1 switches the session test off, so one text serves both cases.
    static const std::string sql = [] {
        return "SELECT id, map, started_at, kills, deaths, assists, total_dmg, rounds_played, hs_kills, "
               "unreadable_figures, recorded_kills FROM matches WHERE NOT " +
               std::string(figures_in_range_sql()) + " AND (?1 IS NULL OR session_id = ?1) " +
               "ORDER BY started_at DESC, id DESC LIMIT " + std::to_string(kLeftOutNamed);
    }();
    std::vector<LeftOutMatch> out;
    auto stmt = conn.prepare_cached(sql);
    // The reasons are an extra to the count, so a failed read gives an empty or shorter list and
    // no error.
    if (!stmt || !(*stmt)->bind_all(session_id)) return out;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        // SQLite types values, not columns, so a figure may be stored as text or as a real; it
        // then counts as absent here.
        auto figure = [&](int i) -> std::optional<std::int64_t> {
            if (row.type(i) != SqlType::Integer) return std::nullopt;
            return row.int64(i).value_or(0);
        };
        StoredFigures stored{figure(3), figure(4), figure(5), figure(6), figure(7), figure(8),
                             row.type(10) != SqlType::Null, figure(10), row.opt_text(9).value_or(std::nullopt)};
        LeftOutMatch m;
        m.id = row.int64(0).value_or(0);
        m.map = row.opt_text(1).value_or(std::nullopt).value_or("");
        m.started_at = figure(2).value_or(0);
        m.reason = left_out_reason(stored);
        if (m.reason.empty()) m.reason = "its figures cannot be right";  // a column of another kind
        out.push_back(std::move(m));
    });
    return out;
}

Result<std::vector<RecentMatch>> read_recent(SqliteConnection& conn, std::optional<std::int64_t> session_id) {
    auto stmt = conn.prepare_cached(session_id ? kRecentSession : kRecentAll);
    if (!stmt) return fail(std::move(stmt.error()));
    if (session_id)
        if (auto st = (*stmt)->bind(1, *session_id); !st) return fail(std::move(st.error()));
    std::vector<RecentMatch> recent;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::string, std::string, std::int64_t, std::optional<std::int64_t>,
                          std::optional<std::int64_t>>();
        if (!r) return;
        auto& [result, map, started, self, enemy] = *r;
        recent.push_back(RecentMatch{std::move(result), started, self, enemy, std::move(map)});
    });
    if (!walked) return fail(std::move(walked.error()));
    // The query runs newest first so that LIMIT keeps the newest matches; the list is then turned
    // round for display in playing order.
    std::reverse(recent.begin(), recent.end());
    return recent;
}

}  // namespace

std::string form_letters(const std::vector<std::string>& results) {
    std::string out;
    out.reserve(results.size());
    for (const auto& r : results) out += r == "loss" ? 'L' : r == "win" ? 'W' : 'T';
    return out;
}

Result<SessionSummary> build_session_summary(SqliteConnection& conn, std::optional<std::int64_t> session_id) {
    auto totals = read_totals(conn, session_id);
    if (!totals) return fail(std::move(totals.error()));
    auto recent = read_recent(conn, session_id);
    if (!recent) return fail(std::move(recent.error()));

    const Totals& t = *totals;
    SessionSummary s;
    s.session_id = session_id;
    s.matches = t.matches;
    s.wins = t.wins;
    s.losses = t.losses;
    s.ties = t.ties;
    s.kills = t.kills;
    s.deaths = t.deaths;
    s.assists = t.assists;
    // With no deaths the divisor is 1: 7 kills and 0 deaths give 7.0.
    s.kd = static_cast<double>(t.kills) / static_cast<double>(std::max<std::int64_t>(t.deaths, 1));
    // Weighted by rounds, not an average over matches: 2400 damage in 30 rounds gives 80.
    if (t.total_dmg > 0 && t.rounds > 0) s.adr = static_cast<double>(t.total_dmg) / static_cast<double>(t.rounds);
    if (t.hs_divisor > 0) s.hs_pct = static_cast<double>(t.hs_kills) / static_cast<double>(t.hs_divisor) * 100.0;
    s.net_result = t.wins - t.losses;  // two counts of rows: no overflow
    if (t.left_out > 0) {
        s.left_out = t.left_out;
        s.left_out_matches = read_left_out(conn, session_id);
        diag("stats", fmt::format("{} stored match{} with figures no match can hold left out of the totals",
                                  t.left_out, t.left_out == 1 ? "" : "es"));
    }

    // The recent list has no range test, so a match left out of the totals still shows here and in
    // the form letters.
    s.recent_matches = std::move(*recent);
    s.recent_results.reserve(s.recent_matches.size());
    for (const auto& m : s.recent_matches) s.recent_results.push_back(m.result);

    // For a session the stored net_result replaces wins minus losses; if it cannot be read, the
    // computed figure stays.
    if (session_id) {
        s.started_at = conn.query_int64("SELECT started_at FROM sessions WHERE id=?1", *session_id).value_or(0);
        s.net_result =
            conn.query_int64("SELECT net_result FROM sessions WHERE id=?1", *session_id).value_or(s.net_result);
    } else {
        s.started_at = conn.query_int64("SELECT COALESCE(MIN(started_at), 0) FROM matches").value_or(0);
    }
    return s;
}

// Counts losses from the newest match back to the first other result, across sessions. With streak
// 3 and window 5, the results loss, loss, loss, win, loss count 3 and are tilted; a window of 2
// could not reach that streak.
Result<TiltStatus> evaluate_tilt(SqliteConnection& conn, std::int64_t streak, bool enabled, std::int64_t window) {
    if (!enabled) return TiltStatus{};
    auto stmt = conn.prepare_cached("SELECT result FROM matches ORDER BY started_at DESC, id DESC LIMIT ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind(1, window); !st) return fail(std::move(st.error()));
    std::int64_t losses = 0;
    bool streak_over = false;
    auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
        auto result = row.text(0);
        // The walk is not stopped early; the flag makes the remaining rows count for nothing. An
        // unreadable result is passed over without ending the streak.
        if (!result || streak_over) return;
        if (*result == "loss")
            ++losses;
        else
            streak_over = true;
    });
    if (!walked) return fail(std::move(walked.error()));
    if (losses < streak) return TiltStatus{};
    return TiltStatus{true, std::to_string(losses) + " losses in a row", std::string(kTiltSuggestion)};
}

Result<std::optional<SessionSummary>> current_session_summary(SqliteConnection& conn, MatchRecorder& recorder,
                                                              std::optional<std::int64_t> max_idle_ms,
                                                              std::int64_t now) {
    const auto session = latest_session_id(conn);
    if (!session) return std::optional<SessionSummary>{};
    // A match in progress keeps the session current, however old its last stored activity is.
    if (max_idle_ms && !recorder.in_progress()) {
        const std::int64_t last = session_last_activity(conn, *session).value_or(0);
        // Compares whole seconds, and strictly: 90500 ms gives a limit of 90, so 90 idle seconds
        // keep the session and 91 drop it. An unreadable last activity counts as 0, the Unix
        // epoch, and so as long idle.
        if (secs_since(last, now) > *max_idle_ms / 1000) return std::optional<SessionSummary>{};
    }
    auto summary = build_session_summary(conn, session);
    if (!summary) return fail(std::move(summary.error()));
    return std::optional<SessionSummary>(std::move(*summary));
}

StatsSnapshot build_stats_snapshot(SqliteConnection& conn) {
    StatsSnapshot snap;

    std::optional<std::int64_t> session;
    if (auto id = conn.query_int64("SELECT id FROM sessions ORDER BY started_at DESC LIMIT 1")) session = *id;

    // When no session is found, the session_ fields hold the totals of every stored match. A
    // failed summary leaves them at their defaults, and the parts below are still tried.
    if (auto summary = build_session_summary(conn, session)) {
        snap.session_wins = summary->wins;
        snap.session_losses = summary->losses;
        snap.session_net = summary->net_result;
        snap.session_kd = summary->kd;
        snap.session_adr = summary->adr;
        snap.session_hs_pct = summary->hs_pct;
        snap.session_form = form_letters(summary->recent_results);
    }

    if (auto stmt = conn.prepare_cached("SELECT * FROM matches ORDER BY started_at DESC LIMIT 1")) {
        if (auto more = (*stmt)->step(); more && *more) {
            if (auto m = read_match_row((*stmt)->row())) {
                snap.latest_match = SnapshotMatch{m->score_self, m->score_enemy, std::move(m->map),
                                                  std::move(m->result), m->kills,     m->deaths,
                                                  m->cs_rating_delta};
            }
        }
    }

    // MAX skips NULL ratings and is itself NULL when there are none, which leaves peak_rating
    // unset.
    if (auto stmt = conn.prepare_cached("SELECT MAX(cs_rating) FROM matches"))
        if (auto more = (*stmt)->step(); more && *more)
            if (auto peak = (*stmt)->row().opt_int64(0)) snap.peak_rating = *peak;

    snap.current_rating = latest_cs_rating(conn);
    return snap;
}

Result<std::optional<SessionSummary>> stats_get_session(StatsDb& db, MatchRecorder& recorder,
                                                        std::optional<std::int64_t> max_idle_ms, const Clock& clock) {
    auto lock = db.lock();
    // A time taken before waiting for the lock could be older than a match stored meanwhile.
    return current_session_summary(lock.conn(), recorder, max_idle_ms, unix_now_secs(clock));
}

Result<TiltStatus> stats_get_tilt(StatsDb& db, std::int64_t streak, bool enabled, std::int64_t window) {
    auto lock = db.lock();
    return evaluate_tilt(lock.conn(), streak, enabled, window);
}

std::optional<StatsSnapshot> load_stats_snapshot(app::App& app) {
    auto db = app.states().get<StatsDb>();
    if (!db) return std::nullopt;
    // The snapshot owns its strings, so it stays valid once the lock is released on return.
    auto lock = db->lock();
    return build_stats_snapshot(lock.conn());
}

}  // namespace qivo::stats
