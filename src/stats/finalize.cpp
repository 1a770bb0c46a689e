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

Result<FinalizeResult> stats_finalize_match(app::App& app, StatsDb& db, MatchRecorder& recorder,
                                            const FinalizeArgs& args, const Clock& clock) {
    std::optional<StatsDb::Lock> lock(db.lock());
    SqliteConnection& conn = lock->conn();
    const std::int64_t now = unix_now_secs(clock);
    // The writes of the finish reach the disk together; what a failing step
    // leaves behind stays written all the same.
    SqliteWriteGroup writes(conn);

    std::optional<MatchInProgress> recorded = recorder.take();
    std::string map;
    std::string mode;
    std::optional<std::int64_t> session_id;
    std::int64_t started_at = now;
    std::uint32_t rounds = 0, total_dmg = 0, hs_kills = 0;
    if (recorded) {
        map = recorded->map;
        mode = recorded->mode;
        session_id = recorded->session_id;
        started_at = recorded->started_at;
        rounds = recorded->rounds_played;
        total_dmg = recorded->total_dmg;
        hs_kills = recorded->hs_kills;
    } else {
        map = args.map;
        mode = args.mode;
    }
    // A match whose session is gone (the history was cleared while it was
    // played) is filed like one that was never recorded: under the newest
    // session, or a new one when there is none. A failed fallback insert
    // files it under no session.
    if (session_id && !session_exists(conn, *session_id)) session_id.reset();
    if (!session_id) {
        session_id = latest_session_id(conn);
        if (!session_id) {
            if (auto made = insert_session(conn, now)) session_id = *made;
        }
    }

    std::optional<double> adr;
    if (total_dmg != 0 && rounds != 0) adr = static_cast<double>(total_dmg) / static_cast<double>(rounds);
    std::optional<double> hs_pct;
    if (args.kills > 0) hs_pct = static_cast<double>(hs_kills) / static_cast<double>(args.kills) * 100.0;

    // The pre-match rating: the scoreboard's votes, replaced by the live row
    // when that was read on this very map.
    std::optional<LiveRatingReading> reading;
    if (auto live = app.states().get<LiveRatingState>()) reading = take_live_rating(*live);
    if (auto row = live_rank_get(conn, now); row && row->map == map)
        reading = LiveRatingReading{row->rating, kLiveRankConfidence};

    if (mode != "premier" && reading && reading->confidence >= kPremierConfidence) mode = "premier";

    // When nothing is stored, the recorded match goes back so that a later
    // finish can still store it (unless a new one was begun).
    auto put_back = [&] {
        if (!recorded) return;
        recorder.with([&](std::optional<MatchInProgress>& m) {
            if (!m) m = std::move(recorded);
        });
    };

    std::int64_t match_id = 0;
    {
        auto inserted = [&]() -> Status {
            auto stmt = conn.prepare(
                "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
                "assists, mvps, score, adr, hs_pct, rounds_played, total_dmg, hs_kills, session_id, source) VALUES "
                "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 'gsi')");
            if (!stmt) return fail(stmt.error());
            if (auto st = stmt->bind_all(map, mode, started_at, now, args.result, args.score_self, args.score_enemy,
                                         args.kills, args.deaths, args.assists, args.mvps, args.score, adr, hs_pct,
                                         rounds, total_dmg, hs_kills, session_id);
                !st)
                return st;
            return stmt->run();
        }();
        if (!inserted) {
            put_back();
            return fail(inserted.error());
        }
        match_id = conn.last_insert_rowid();
    }

    if (mode == "premier") {
        if (reading) {
            if (auto stmt = conn.prepare("UPDATE matches SET ocr_pre_rating=?1, ocr_confidence=?2 WHERE id=?3")) {
                if (stmt->bind_all(reading->rating, reading->confidence, match_id)) (void)stmt->run();
            }
        }
        (void)conn.exec("DELETE FROM live_rank");
        (void)recompute_newest_deltas(conn, match_id, now);
    }

    {
        const std::int64_t net = args.result == "win" ? 1 : args.result == "loss" ? -1 : 0;
        // The match row stays; only when the failure ended the transaction by
        // itself (an I/O error) did it take the row along.
        auto failed = [&](const std::string& error) -> Result<FinalizeResult> {
            if (!writes.commit()) put_back();
            return fail(error);
        };
        auto stmt = conn.prepare_cached("UPDATE sessions SET net_result = net_result + ?1, ended_at = ?2 WHERE id = ?3");
        if (!stmt) return failed(stmt.error());
        if (auto st = (*stmt)->bind_all(net, now, session_id); !st) return failed(st.error());
        if (auto st = (*stmt)->run(); !st) return failed(st.error());
    }

    if (auto players = players_met(app, map); !players.empty())
        record_match_encounters(conn, players, match_id, map, started_at, args.result);
    if (auto st = writes.commit(); !st) {
        put_back();
        return fail(st.error());
    }

    MatchRow row;
    {
        auto stmt = conn.prepare_cached("SELECT * FROM matches WHERE id=?1");
        if (!stmt) return fail(stmt.error());
        if (auto st = (*stmt)->bind_all(match_id); !st) return fail(st.error());
        auto stepped = (*stmt)->step();
        if (!stepped) return fail(stepped.error());
        if (!*stepped) return fail(conn.error_text());
        auto read = read_match_row((*stmt)->row());
        if (!read) return fail(read.error());
        row = std::move(*read);
    }
    auto summary = build_session_summary(conn, row.session_id);
    if (!summary) return fail(summary.error());
    auto tilt = evaluate_tilt(conn, args.tilt_streak, args.tilt_enabled, args.tilt_window);
    if (!tilt) return fail(tilt.error());

    const auto rating = shown_rating(conn, row);
    json recap = match_recap(row, rating, recent_matches(conn), args.result);

    const bool win = args.result == "win";
    const bool loss = args.result == "loss";
    const bool personal_best = (win || loss) && is_personal_best(conn, row);

    std::optional<std::string> score;
    if (row.score_self && row.score_enemy) score = fmt::format("{}-{}", *row.score_self, *row.score_enemy);
    const std::string form = form_letters(summary->recent_results);
    const std::int64_t win_streak = trailing_count(summary->recent_results, "win");
    const std::int64_t loss_streak = trailing_count(summary->recent_results, "loss");

    // Everything from here on belongs to other subsystems, some of which use
    // this database: the lock is let go first.
    lock.reset();

    // The channel context; the match-end context is the same with the
    // player's own figures added.
    game::EventContext channel;
    channel.scoreSelf = row.score_self;
    channel.scoreEnemy = row.score_enemy;
    channel.rating = rating;
    channel.sessionWins = summary->wins;
    channel.sessionLosses = summary->losses;
    channel.rankChange = row.cs_rating_delta;
    channel.map = row.map;
    channel.score = score;
    channel.sessionForm = form;
    channel.result = win ? "Win" : loss ? "Loss" : "Tie";

    FinalizeResult result{std::move(row), std::move(*summary), std::move(*tilt)};
    const MatchRow& stored = result.match;
    MatchFinished finished{.result = result,
                           .win = win,
                           .loss = loss,
                           .moments = {},
                           .context = std::nullopt,
                           .personal_best = personal_best,
                           .channel = channel,
                           .recap = recap};
    if (win || loss) {
        game::EventContext context = channel;
        context.kills = stored.kills;
        context.deaths = stored.deaths;
        context.assists = stored.assists;
        context.mvps = stored.mvps;
        context.kd = kd_of(stored);
        context.hsPct = stored.hs_pct;
        context.adr = stored.adr;
        context.winStreak = win_streak;
        finished.context = std::move(context);

        auto& moments = finished.moments;
        moments.push_back(win ? "match_win" : "match_loss");
        const std::int64_t change = stored.cs_rating_delta.value_or(0);
        if (change > 0) moments.push_back("rank_up");
        if (change < 0) moments.push_back("rank_down");
        if (win && win_streak > 2) moments.push_back("win_streak");
        if (loss && loss_streak > 2) moments.push_back("loss_streak");
        if (personal_best) moments.push_back("personal_best");
    }
    // The moments, the milestone posts, the prediction and the bets, the
    // channel title and the hub recap; then the front end; then the match
    // sync a little later.
    tell_match_finished(app, finished);
    (void)app.shell().emit(kFinalizedEvent, "null");
    tell_match_announced(app, finished);

    return result;
}

}  // namespace qivo::stats
