#pragma once
// What a player and a streamer look at during a session: the session
// summary, the tilt check, the form letters and the chat bot's snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "stats/history.hpp"

namespace qivo {
class Clock;
}

namespace qivo::app {
class App;
}

namespace qivo::stats {

class StatsDb;
class MatchRecorder;

struct RecentMatch {
    std::string result;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
    std::string map;
};
constexpr auto json_record(const RecentMatch*) {
    using R = RecentMatch;
    return qivo::record("RecentMatch", qivo::required("result", &R::result), qivo::required("startedAt", &R::started_at),
                        qivo::field("scoreSelf", &R::score_self), qivo::field("scoreEnemy", &R::score_enemy),
                        qivo::required("map", &R::map));
}

// A stored match left out of the totals, and why, in the user's words.
struct LeftOutMatch {
    std::int64_t id = 0;
    std::string map;
    std::int64_t started_at = 0;
    std::string reason;  // "its kills (9223372036854775807) cannot be right"
};
constexpr auto json_record(const LeftOutMatch*) {
    using R = LeftOutMatch;
    return qivo::record("LeftOutMatch", qivo::required("id", &R::id), qivo::required("map", &R::map),
                        qivo::required("startedAt", &R::started_at), qivo::required("reason", &R::reason));
}

// How many of the stored matches left out of the totals are named, newest
// first.
inline constexpr std::int64_t kLeftOutNamed = 5;

struct SessionSummary {
    std::optional<std::int64_t> session_id;  // none: every stored match
    std::int64_t started_at = 0;
    std::int64_t matches = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t ties = 0;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    double kd = 0.0;
    std::optional<double> adr;
    std::optional<double> hs_pct;
    std::int64_t net_result = 0;
    std::vector<std::string> recent_results;  // oldest first
    std::vector<RecentMatch> recent_matches;  // oldest first
    // Stored matches left out of the totals because their figures are out
    // of what a match can hold; none when every match counts.
    std::optional<std::int64_t> left_out;
    // The newest of them (at most kLeftOutNamed), each with its reason.
    std::optional<std::vector<LeftOutMatch>> left_out_matches;
};
constexpr auto json_record(const SessionSummary*) {
    using R = SessionSummary;
    return qivo::record(
        "SessionSummary", qivo::field("sessionId", &R::session_id), qivo::required("startedAt", &R::started_at),
        qivo::required("matches", &R::matches), qivo::required("wins", &R::wins), qivo::required("losses", &R::losses),
        qivo::required("ties", &R::ties), qivo::required("kills", &R::kills), qivo::required("deaths", &R::deaths),
        qivo::required("assists", &R::assists), qivo::required("kd", &R::kd), qivo::field("adr", &R::adr),
        qivo::field("hsPct", &R::hs_pct), qivo::required("netResult", &R::net_result),
        qivo::required("recentResults", &R::recent_results), qivo::required("recentMatches", &R::recent_matches),
        qivo::omitted_if_none("leftOut", &R::left_out),
        qivo::omitted_if_none("leftOutMatches", &R::left_out_matches));
}

struct TiltStatus {
    bool tilted = false;
    std::string reason;
    std::string suggestion;
};
constexpr auto json_record(const TiltStatus*) {
    using R = TiltStatus;
    return qivo::record("TiltStatus", qivo::required("tilted", &R::tilted), qivo::required("reason", &R::reason),
                        qivo::required("suggestion", &R::suggestion));
}

// The finished match, its session and the tilt check, as the front end
// receives them at the end of a match.
struct FinalizeResult {
    MatchRow match;
    SessionSummary session;
    TiltStatus tilt;
};
constexpr auto json_record(const FinalizeResult*) {
    using R = FinalizeResult;
    return qivo::record("FinalizeResult", qivo::required("match", &R::match), qivo::required("session", &R::session),
                        qivo::required("tilt", &R::tilt));
}

// The latest match as the chat bot sees it.
struct SnapshotMatch {
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
    std::string map;
    std::string result;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::optional<std::int64_t> cs_rating_delta;
};

// The figures the chat bot reads to answer chat commands.
struct StatsSnapshot {
    std::optional<std::int64_t> current_rating;
    std::optional<std::int64_t> peak_rating;
    std::optional<SnapshotMatch> latest_match;
    std::int64_t session_wins = 0;
    std::int64_t session_losses = 0;
    std::int64_t session_net = 0;
    double session_kd = 0.0;
    std::optional<double> session_adr;
    std::optional<double> session_hs_pct;
    std::string session_form;
};

inline constexpr std::string_view kTiltSuggestion = "Take a short break \u2014 step away, stretch, and come back fresh.";

// One letter per result, in order: "win" W, "loss" L, anything else T.
std::string form_letters(const std::vector<std::string>& results);

// The summary of one session, or of every stored match when `session_id` is
// none. Fails with the database error when the totals or the recent list
// cannot be read.
Result<SessionSummary> build_session_summary(SqliteConnection& conn, std::optional<std::int64_t> session_id);

// Losses in a row among the newest `window` matches; tilted when there are at
// least `streak`. Disabled: not tilted, without touching the database.
Result<TiltStatus> evaluate_tilt(SqliteConnection& conn, std::int64_t streak, bool enabled, std::int64_t window);

// The current session's summary, or none when there is no session or, with
// `max_idle_ms`, when it has been idle for longer and no match is in
// progress. `now` is Unix seconds.
Result<std::optional<SessionSummary>> current_session_summary(SqliteConnection& conn, MatchRecorder& recorder,
                                                              std::optional<std::int64_t> max_idle_ms,
                                                              std::int64_t now);

// The chat bot's snapshot on a locked connection; never fails.
StatsSnapshot build_stats_snapshot(SqliteConnection& conn);

// Commands: each runs under one hold of the StatsDb lock.
// The session command reads the time from `clock` once the lock is held.
Result<std::optional<SessionSummary>> stats_get_session(StatsDb& db, MatchRecorder& recorder,
                                                        std::optional<std::int64_t> max_idle_ms, const Clock& clock);
Result<TiltStatus> stats_get_tilt(StatsDb& db, std::int64_t streak, bool enabled, std::int64_t window);

// For the chat bot: the snapshot of the registered StatsDb, or nothing when
// the database is not open.
std::optional<StatsSnapshot> load_stats_snapshot(app::App& app);

}  // namespace qivo::stats
