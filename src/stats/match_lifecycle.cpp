/*
 * Opens, feeds and drops the match in progress and files it under a session row. Beginning a match
 * picks the session and reads the channel's figures under the database lock, then calls the
 * listeners once that lock is gone, so that a listener can take it in turn. Recording a round
 * changes the recorder alone and touches no database row.
 */
#include "stats/match_lifecycle.hpp"

#include <algorithm>
#include <optional>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/event_context.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_hooks.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

// The session a match begun at `now` belongs to, when one is recent enough.
std::optional<std::int64_t> reusable_session(SqliteConnection& conn, std::int64_t session_gap_ms, std::int64_t now) {
    auto newest = latest_session_id(conn);
    if (!newest) return std::nullopt;
    const std::int64_t last_activity = session_last_activity(conn, *newest).value_or(0);
    // A session whose activity cannot be read counts as last active at 0. The gap is cut to whole
    // seconds: 90'500 ms gives 90, so a pause of 90 s keeps the session and one of 91 s does not.
    if (secs_since(last_activity, now) <= session_gap_ms / 1000) return newest;
    return std::nullopt;
}

}  // namespace

Result<std::int64_t> insert_session(SqliteConnection& conn, std::int64_t now) {
    auto stmt = conn.prepare_cached("INSERT INTO sessions (started_at) VALUES (?1)");
    if (!stmt) return fail(stmt.error());
    if (auto st = (*stmt)->bind_all(now); !st) return fail(st.error());
    if (auto st = (*stmt)->run(); !st) return fail(st.error());
    return conn.last_insert_rowid();
}

Result<std::int64_t> stats_begin_match(app::App& app, StatsDb& db, MatchRecorder& recorder, std::string map,
                                       std::string mode, std::int64_t session_gap_ms, const Clock& clock,
                                       RecordedFrom from) {
    std::int64_t session_id = 0;
    std::optional<SessionSummary> summary;
    std::optional<std::int64_t> rating;
    {
        auto lock = db.lock();
        const std::int64_t now = unix_now_secs(clock);
        if (auto reused = reusable_session(lock.conn(), session_gap_ms, now)) {
            session_id = *reused;
        } else {
            auto made = insert_session(lock.conn(), now);
            if (!made) return fail(made.error());
            session_id = *made;
        }
        // A failed insert returns before this line, so a match held earlier stays in place. The
        // recorder's lock is taken here inside the database lock, the order `MatchRecorder` asks
        // for.
        recorder.replace(MatchInProgress{std::move(map), std::move(mode), session_id, now, 0, 0, 0, 0,
                                         std::max<std::uint32_t>(from.round, 1), std::max<std::int64_t>(from.kills, 0)});
        // The channel hook's session figures, read now so that the database
        // is not held while the other subsystems run.
        if (auto s = build_session_summary(lock.conn(), session_id)) summary = std::move(*s);
        rating = latest_cs_rating(lock.conn());
    }

    MatchBegun begun;
    begun.session_id = session_id;
    begun.context = game::current_event_context(app);
    begun.channel = begun.context;
    if (summary) {
        begun.channel.sessionWins = summary->wins;
        begun.channel.sessionLosses = summary->losses;
        begun.channel.sessionForm = form_letters(summary->recent_results);
    }
    begun.channel.rating = rating;
    tell_match_begun(app, begun);
    return session_id;
}

void stats_record_round(MatchRecorder& recorder, bool won, std::int64_t round_dmg, std::int64_t round_hs) {
    recorder.with([&](std::optional<MatchInProgress>& m) {
        if (!m) return;
        // Counters of one match: each stops at the largest figure a row keeps.
        auto add = [](std::uint32_t& counter, std::int64_t n) {
            if (n <= 0) return;
            // The sum is made in 64 bits with `n` capped first, so it cannot overflow:
            // 4'294'967'290 plus 10 gives 4'294'967'300, which is kept as 4'294'967'295.
            counter = static_cast<std::uint32_t>(std::min(counter + std::min(n, kMaxRoundCounter), kMaxRoundCounter));
        };
        add(m->rounds_played, 1);
        if (won) add(m->rounds_won, 1);
        add(m->total_dmg, round_dmg);
        add(m->hs_kills, round_hs);
    });
}

void stats_abandon_match(app::App& app, MatchRecorder& recorder) {
    (void)recorder.take();
    // The recorder is emptied first, so a listener that asks finds the dropped match gone.
    tell_match_abandoned(app);
}

Result<std::int64_t> stats_new_session(StatsDb& db, const Clock& clock) {
    auto lock = db.lock();
    return insert_session(lock.conn(), unix_now_secs(clock));
}

Status stats_clear_history(StatsDb& db) {
    auto lock = db.lock();
    // Encounters carry a `match_id`, so they go before the matches they name.
    return lock->exec("DELETE FROM encounters; DELETE FROM scout_players; DELETE FROM matches; DELETE FROM sessions;");
}

}  // namespace qivo::stats
