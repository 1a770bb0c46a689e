#include "stats/finalize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/event_context.hpp"
#include "stats/encounters.hpp"
#include "stats/history.hpp"
#include "stats/live_rank.hpp"
#include "stats/live_rating.hpp"
#include "stats/match_hooks.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

using json = nlohmann::json;

json opt_json(const auto& v) { return v ? json(*v) : json(); }

// The rating shown for a finished match: its own, else a confident reading
// taken before it, else the newest stored one.
std::optional<std::int64_t> shown_rating(SqliteConnection& conn, const MatchRow& row) {
    if (row.cs_rating) return row.cs_rating;
    if (row.ocr_pre_rating && row.ocr_confidence && *row.ocr_confidence >= kPremierConfidence)
        return row.ocr_pre_rating;
    return latest_cs_rating(conn);
}

json recent_matches(SqliteConnection& conn) {
    json recent = json::array();
    auto stmt = conn.prepare_cached("SELECT map, result, cs_rating_delta FROM matches ORDER BY started_at DESC LIMIT 5");
    if (!stmt) return recent;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::string, std::string, std::optional<std::int64_t>>();
        if (!r) return;
        auto& [map, result, delta] = *r;
        recent.push_back({{"map", map}, {"ratingDelta", opt_json(delta)}, {"result", result}});
    });
    return recent;
}

double kd_of(const MatchRow& row) {
    return static_cast<double>(row.kills) / static_cast<double>(std::max<std::int64_t>(row.deaths, 1));
}

json match_recap(const MatchRow& row, std::optional<std::int64_t> rating, json recent, const std::string& result) {
    return json{
        {"map", row.map},
        {"player",
         {{"adr", opt_json(row.adr)},
          {"assists", row.assists},
          {"deaths", row.deaths},
          {"hsPct", opt_json(row.hs_pct)},
          {"kd", kd_of(row)},
          {"kills", row.kills},
          {"mvps", row.mvps}}},
        {"rating", opt_json(rating)},
        {"ratingDelta", opt_json(row.cs_rating_delta)},
        {"recent", std::move(recent)},
        {"result", result},
        {"score", {{"enemy", opt_json(row.score_enemy)}, {"self", opt_json(row.score_self)}}},
    };
}

// A personal best: the match has a rating and no other match has a higher
// or equal one (a failed look-up counts as none).
bool is_personal_best(SqliteConnection& conn, const MatchRow& row) {
    if (!row.cs_rating) return false;
    auto stmt = conn.prepare_cached("SELECT MAX(cs_rating) FROM matches WHERE id != ?1");
    if (!stmt || !(*stmt)->bind_all(row.id)) return true;
    auto stepped = (*stmt)->step();
    if (!stepped || !*stepped) return true;
    auto best = (*stmt)->row().opt_int64(0);
    if (!best || !*best) return true;
    return *row.cs_rating > **best;
}

}  // namespace

std::int64_t trailing_count(const std::vector<std::string>& results, std::string_view value) {
    std::int64_t n = 0;
    for (auto it = results.rbegin(); it != results.rend() && *it == value; ++it) ++n;
    return n;
}

namespace {

// What the finish stores of the match itself: from the recorded match, or
// the bare figures when nothing was recorded.
struct MatchToStore {
    std::string map;
    std::string mode;
    std::optional<std::int64_t> session_id;
    std::int64_t started_at = 0;
    std::uint32_t rounds = 0, total_dmg = 0, hs_kills = 0;
    std::uint32_t first_round = 1;
    std::int64_t kills_before = 0;
};

MatchToStore match_to_store(SqliteConnection& conn, const std::optional<MatchInProgress>& recorded,
                            const FinalizeArgs& args, std::int64_t now) {
    MatchToStore m;
    m.started_at = now;
    if (recorded) {
        m.map = recorded->map;
        m.mode = recorded->mode;
        m.session_id = recorded->session_id;
        m.started_at = recorded->started_at;
        m.rounds = recorded->rounds_played;
        m.total_dmg = recorded->total_dmg;
        m.hs_kills = recorded->hs_kills;
        m.first_round = recorded->first_round;
        m.kills_before = recorded->kills_before;
    } else {
        m.map = args.map;
        m.mode = args.mode;
    }
    // A match whose session is gone (the history was cleared while it was
    // played) is filed like one that was never recorded: under the newest
    // session, or a new one when there is none. A failed fallback insert
    // files it under no session.
    if (m.session_id && !session_exists(conn, *m.session_id)) m.session_id.reset();
    if (!m.session_id) {
        m.session_id = latest_session_id(conn);
        if (!m.session_id) {
            if (auto made = insert_session(conn, now)) m.session_id = *made;
        }
    }
    return m;
}

// The pre-match rating: the scoreboard's votes, replaced by the live row
// when that was read on this very map.
std::optional<LiveRatingReading> pre_match_reading(app::App& app, SqliteConnection& conn, const std::string& map,
                                                   std::int64_t now) {
    std::optional<LiveRatingReading> reading;
    if (auto live = app.states().get<LiveRatingState>()) reading = take_live_rating(*live);
    if (auto row = live_rank_get(conn, now); row && row->map == map)
        reading = LiveRatingReading{row->rating, kLiveRankConfidence};
    return reading;
}

Result<std::int64_t> insert_match_row(SqliteConnection& conn, const MatchToStore& m, const FinalizeArgs& args,
                                      std::int64_t now) {
    std::optional<double> adr;
    if (m.total_dmg != 0 && m.rounds != 0) adr = static_cast<double>(m.total_dmg) / static_cast<double>(m.rounds);
    // Head-shot kills are summed over the recorded rounds: the share divides
    // by the kills of those rounds (all of them for a whole match).
    std::optional<std::uint32_t> from_round;
    std::optional<std::int64_t> recorded_kills;
    if (m.first_round > 1) {
        from_round = m.first_round;
        recorded_kills = std::max<std::int64_t>(args.kills - m.kills_before, 0);
    }
    const std::int64_t hs_divisor = recorded_kills.value_or(args.kills);
    std::optional<double> hs_pct;
    if (hs_divisor > 0) hs_pct = static_cast<double>(m.hs_kills) / static_cast<double>(hs_divisor) * 100.0;
    auto stmt = conn.prepare(
        "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
        "assists, mvps, score, adr, hs_pct, rounds_played, total_dmg, hs_kills, session_id, source, "
        "recorded_from_round, recorded_kills, unreadable_figures) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 'gsi', ?19, ?20, ?21)");
    if (!stmt) return fail(stmt.error());
    if (auto st = stmt->bind_all(m.map, m.mode, m.started_at, now, args.result, args.score_self, args.score_enemy,
                                 args.kills, args.deaths, args.assists, args.mvps, args.score, adr, hs_pct, m.rounds,
                                 m.total_dmg, m.hs_kills, m.session_id, from_round, recorded_kills,
                                 args.unreadable_figures);
        !st)
        return fail(st.error());
    if (auto st = stmt->run(); !st) return fail(st.error());
    return conn.last_insert_rowid();
}

// A premier match: the reading stamped on it, the live row cleared and the
// ratings reconciled (each failure left without effect on the rest).
void settle_premier(SqliteConnection& conn, const std::optional<LiveRatingReading>& reading, std::int64_t match_id,
                    std::int64_t now) {
    if (reading) {
        if (auto stmt = conn.prepare("UPDATE matches SET ocr_pre_rating=?1, ocr_confidence=?2 WHERE id=?3")) {
            if (stmt->bind_all(reading->rating, reading->confidence, match_id)) (void)stmt->run();
        }
    }
    (void)conn.exec("DELETE FROM live_rank");
    (void)recompute_newest_deltas(conn, match_id, now);
}

Status advance_session(SqliteConnection& conn, std::optional<std::int64_t> session_id, const std::string& result,
                       std::int64_t now) {
    const std::int64_t net = result == "win" ? 1 : result == "loss" ? -1 : 0;
    auto stmt = conn.prepare_cached("UPDATE sessions SET net_result = net_result + ?1, ended_at = ?2 WHERE id = ?3");
    if (!stmt) return fail(stmt.error());
    if (auto st = (*stmt)->bind_all(net, now, session_id); !st) return st;
    return (*stmt)->run();
}

// Step two: the match's row, its session and the players met, on a
// connection whose writes the caller keeps or undoes together. The id of
// the new row.
Result<std::int64_t> store_match(SqliteConnection& conn, const FinishedMatch& finished) {
    const FinalizeArgs& args = finished.figures;
    const std::int64_t now = finished.ended_at;
    MatchToStore m = match_to_store(conn, finished.recorded, args, now);
    const auto& reading = finished.reading;
    if (m.mode != "premier" && reading && reading->confidence >= kPremierConfidence) m.mode = "premier";

    auto match_id = insert_match_row(conn, m, args, now);
    if (!match_id) return match_id;
    if (m.mode == "premier") settle_premier(conn, reading, *match_id, now);
    if (auto st = advance_session(conn, m.session_id, args.result, now); !st) return fail(st.error());
    if (!finished.players.empty())
        record_match_encounters(conn, finished.players, *match_id, m.map, m.started_at, args.result);
    return match_id;
}

// Whether the finish is stored already: a row from the game with its map,
// start, end and figures.
bool already_stored(SqliteConnection& conn, const FinishedMatch& finished) {
    const FinalizeArgs& a = finished.figures;
    const std::string& map = finished.recorded ? finished.recorded->map : a.map;
    const std::int64_t started = finished.recorded ? finished.recorded->started_at : finished.ended_at;
    return conn
               .query_int64("SELECT COUNT(*) FROM matches WHERE source='gsi' AND map=?1 AND started_at=?2 AND "
                            "ended_at=?3 AND kills=?4 AND deaths=?5 AND assists=?6 AND result=?7",
                            map, started, finished.ended_at, a.kills, a.deaths, a.assists, a.result)
               .value_or(0) > 0;
}

// What the rest of the program is told, read back from the stored row.
struct ReadBack {
    MatchRow row;
    SessionSummary summary;
    TiltStatus tilt;
    std::optional<std::int64_t> rating;
    json recap;
    bool personal_best = false;
    std::optional<std::string> score;
    std::string form;
    std::int64_t win_streak = 0;
    std::int64_t loss_streak = 0;
};

Result<MatchRow> stored_row(SqliteConnection& conn, std::int64_t match_id) {
    auto stmt = conn.prepare_cached("SELECT * FROM matches WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    if (auto st = (*stmt)->bind_all(match_id); !st) return fail(st.error());
    auto stepped = (*stmt)->step();
    if (!stepped) return fail(stepped.error());
    if (!*stepped) return fail(conn.error_text());
    return read_match_row((*stmt)->row());
}

// Step three: the stored row, its session's summary, the tilt check and
// what the news of the finish carries.
Result<ReadBack> read_back(SqliteConnection& conn, std::int64_t match_id, const FinalizeArgs& args) {
    ReadBack back;
    auto row = stored_row(conn, match_id);
    if (!row) return fail(row.error());
    back.row = std::move(*row);
    auto summary = build_session_summary(conn, back.row.session_id);
    if (!summary) return fail(summary.error());
    back.summary = std::move(*summary);
    auto tilt = evaluate_tilt(conn, args.tilt_streak, args.tilt_enabled, args.tilt_window);
    if (!tilt) return fail(tilt.error());
    back.tilt = std::move(*tilt);

    back.rating = shown_rating(conn, back.row);
    back.recap = match_recap(back.row, back.rating, recent_matches(conn), args.result);
    back.personal_best = (args.result == "win" || args.result == "loss") && is_personal_best(conn, back.row);
    if (back.row.score_self && back.row.score_enemy)
        back.score = fmt::format("{}-{}", *back.row.score_self, *back.row.score_enemy);
    back.form = form_letters(back.summary.recent_results);
    back.win_streak = trailing_count(back.summary.recent_results, "win");
    back.loss_streak = trailing_count(back.summary.recent_results, "loss");
    return back;
}

// Step four, with the database let go: the moments, the milestone posts,
// the prediction and the bets, the channel title and the hub recap; then
// the front end; then the match sync a little later.
FinalizeResult tell_the_others(app::App& app, ReadBack back, const FinalizeArgs& args, bool tell_others) {
    const bool win = args.result == "win";
    const bool loss = args.result == "loss";
    const MatchRow& row = back.row;
    // The channel context; the match-end context is the same with the
    // player's own figures added.
    game::EventContext channel;
    channel.scoreSelf = row.score_self;
    channel.scoreEnemy = row.score_enemy;
    channel.rating = back.rating;
    channel.sessionWins = back.summary.wins;
    channel.sessionLosses = back.summary.losses;
    channel.rankChange = row.cs_rating_delta;
    channel.map = row.map;
    channel.score = back.score;
    channel.sessionForm = back.form;
    channel.result = win ? "Win" : loss ? "Loss" : "Tie";

    FinalizeResult result{std::move(back.row), std::move(back.summary), std::move(back.tilt)};
    const MatchRow& stored = result.match;
    MatchFinished finished{.result = result,
                           .win = win,
                           .loss = loss,
                           .moments = {},
                           .context = std::nullopt,
                           .personal_best = back.personal_best,
                           .channel = channel,
                           .recap = back.recap};
    if (win || loss) {
        game::EventContext context = channel;
        context.kills = stored.kills;
        context.deaths = stored.deaths;
        context.assists = stored.assists;
        context.mvps = stored.mvps;
        context.kd = kd_of(stored);
        context.hsPct = stored.hs_pct;
        context.adr = stored.adr;
        context.winStreak = back.win_streak;
        finished.context = std::move(context);

        auto& moments = finished.moments;
        moments.push_back(win ? "match_win" : "match_loss");
        const std::int64_t change = stored.cs_rating_delta.value_or(0);
        if (change > 0) moments.push_back("rank_up");
        if (change < 0) moments.push_back("rank_down");
        if (win && back.win_streak > 2) moments.push_back("win_streak");
        if (loss && back.loss_streak > 2) moments.push_back("loss_streak");
        if (back.personal_best) moments.push_back("personal_best");
    }
    if (tell_others) tell_match_finished(app, finished);
    (void)app.shell().emit(kFinalizedEvent, "null");
    if (tell_others) tell_match_announced(app, finished);
    return result;
}

}  // namespace

Result<FinishedMatch> take_finished_match(app::App& app, StatsDb& db, MatchRecorder& recorder,
                                          const FinalizeArgs& args, const Clock& clock) {
    // Figures no match can hold are refused before anything is taken.
    if (auto st = check_finalize_args(args); !st) return fail(st.error());
    auto lock = db.lock();
    FinishedMatch finished;
    finished.figures = args;
    finished.ended_at = unix_now_secs(clock);
    finished.recorded = recorder.take();
    const std::string& map = finished.recorded ? finished.recorded->map : args.map;
    finished.reading = pre_match_reading(app, lock.conn(), map, finished.ended_at);
    finished.players = players_met(app, map);
    return finished;
}

Result<std::optional<FinalizeResult>> stats_store_finished_match(app::App& app, StatsDb& db,
                                                                 const FinishedMatch& finished,
                                                                 const StoreOptions& options) {
    std::optional<StatsDb::Lock> lock(db.lock());
    SqliteConnection& conn = lock->conn();
    // A try that must not hold the database long waits less for another
    // process's lock; the program's usual wait is put back after it.
    const bool short_wait = options.busy_timeout_ms != kStatsDbBusyTimeoutMs;
    if (short_wait) (void)conn.set_busy_timeout(options.busy_timeout_ms);
    auto stored = [&]() -> Result<std::optional<ReadBack>> {
        if (options.unless_stored && already_stored(conn, finished)) return std::optional<ReadBack>();
        // The row, its session and the read-back land together or not at all.
        SqliteSavepoint writes(conn, "finish_match");
        if (!writes.opened()) return fail(writes.opened().error());
        auto match_id = store_match(conn, finished);
        if (!match_id) return fail(match_id.error());
        auto back = read_back(conn, *match_id, finished.figures);
        if (!back) return fail(back.error());
        if (auto st = writes.release(); !st) return fail(st.error());
        return std::optional<ReadBack>(std::move(*back));
    }();
    if (short_wait) (void)conn.set_busy_timeout(kStatsDbBusyTimeoutMs);
    if (!stored) return fail(std::move(stored.error()));
    if (!*stored) return std::optional<FinalizeResult>();

    // Everything from here on belongs to other subsystems, some of which use
    // this database: the lock is let go first.
    lock.reset();
    return std::optional<FinalizeResult>(tell_the_others(app, std::move(**stored), finished.figures, options.tell_others));
}

Result<FinalizeResult> stats_finalize_match(app::App& app, StatsDb& db, MatchRecorder& recorder,
                                            const FinalizeArgs& args, const Clock& clock) {
    auto finished = take_finished_match(app, db, recorder, args, clock);
    if (!finished) return fail(std::move(finished.error()));
    auto stored = stats_store_finished_match(app, db, *finished);
    if (stored && *stored) return std::move(**stored);
    // When nothing is stored, the recorded match goes back so that a later
    // finish can still store it (unless a new one was begun).
    if (finished->recorded) {
        recorder.with([&](std::optional<MatchInProgress>& m) {
            if (!m) m = std::move(finished->recorded);
        });
    }
    return fail(stored ? std::string("the match was not stored") : std::move(stored.error()));
}

}  // namespace qivo::stats
