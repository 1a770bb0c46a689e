/*
 * Carries a match sync from the fetch to the stored result. run_sync takes a process-wide busy
 * flag, reads matches and ranking from the manager's source and passes them to store_and_finish.
 * That adds Steam profiles, writes one row per match, runs the demo pass and the merge, then
 * builds the status and emits the completion event. The database lock is held for the whole
 * storing loop but released before the later steps, because the status callback takes it again.
 * Rows already written stay when a later step fails.
 */
#include "sync/sync_run.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "steam/steam_api.hpp"
#include "stats/own_seasons.hpp"
#include "stats/stats_db.hpp"
#include "sync/demo_header.hpp"
#include "sync/match_merge.hpp"
#include "sync/pins.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::sync {

namespace {

std::atomic<bool> g_sync_busy{false};

// The scoreboard text to store: none for an empty scoreboard; the names a
// stored scoreboard of the same match already gives (a demo pass wrote them)
// win over the new ones.
std::optional<std::string> scoreboard_text(SqliteConnection& db, const SyncedMatch& m,
                                           std::optional<std::int64_t> row_id) {
    // None reaches the update as NULL, where COALESCE keeps the scoreboard the row already has.
    if (m.scoreboard.empty()) return std::nullopt;
    std::vector<stats::ScoreboardPlayer> lines = m.scoreboard;
    if (row_id) {
        std::optional<std::vector<stats::ScoreboardPlayer>> stored;
        // When the query gives nothing or the column is NULL, `stored` stays empty and the new
        // lines keep their own names; the match is still stored.
        if (auto stmt = db.prepare_cached("SELECT scoreboard FROM matches WHERE id = ?1");
            stmt && (*stmt)->bind_all(*row_id)) {
            if (auto more = (*stmt)->step(); more && *more) {
                if (auto text = (*stmt)->row().opt_text(0); text && *text) stored = stats::parse_scoreboard(**text);
            }
        }
        if (stored) {
            std::map<std::uint32_t, std::string> names;
            // Players without a stored name are left out of the map, so a name that came with the
            // new data survives for them. If an account id appears twice, try_emplace keeps the
            // first name.
            for (const auto& p : *stored)
                if (p.name) names.try_emplace(p.account_id, *p.name);
            for (auto& p : lines)
                if (auto it = names.find(p.account_id); it != names.end()) p.name = it->second;
        }
    }
    return stats::scoreboard_to_json(lines);
}

}  // namespace

bool try_take_sync_busy() {
    // The exchange succeeds only when the flag is still false, so of two threads arriving together
    // exactly one gets true. The strong form does not fail spuriously, which would refuse a sync
    // while none is running.
    bool expected = false;
    return g_sync_busy.compare_exchange_strong(expected, true);
}

void release_sync_busy() { g_sync_busy.store(false); }

bool sync_busy() { return g_sync_busy.load(); }

void emit_sync_error(app::App& app, const std::string& reason) {
    (void)app.shell().emit(kSyncErrorEvent, write_json_text(SyncError{reason}));
}

// --- storing -----------------------------------------------------------------

Result<bool> upsert_synced_match(SqliteConnection& db, const SyncedMatch& m) {
    // Decides between the two statements below: set when a row holds this share code, empty for a
    // match not seen before.
    std::optional<std::int64_t> row_id;
    if (auto stmt = db.prepare_cached("SELECT id FROM matches WHERE share_code = ?1");
        stmt && (*stmt)->bind_all(m.share_code)) {
        if (auto more = (*stmt)->step(); more && *more) {
            if (auto id = (*stmt)->row().int64(0)) row_id = *id;
        }
    }
    const std::optional<std::string> board = scoreboard_text(db, m, row_id);
    // Start plus duration, so a start of 1000 and a duration of 2400 give 3400. Without a duration
    // the update keeps the stored end and the insert uses the start itself.
    const std::optional<std::int64_t> ended_at =
        m.duration ? std::optional<std::int64_t>(m.started_at + *m.duration) : std::nullopt;

    if (row_id) {
        // An empty map name keeps the stored one. A row marked 'merged' keeps both that mark and
        // its end time, so syncing it again does not undo the merge; any other row becomes 'sync'.
        // The columns started_at, score and cs_rating are not listed and therefore keep their
        // values.
        auto stmt = db.prepare_cached(
            "UPDATE matches SET map = CASE WHEN ?1 = '' THEN map ELSE ?1 END, mode = ?2, result = ?3, "
            "score_self = ?4, score_enemy = ?5, kills = ?6, deaths = ?7, assists = ?8, mvps = ?9, "
            "rounds_played = ?10, total_dmg = ?11, hs_kills = ?12, demo_url = ?13, "
            "scoreboard = COALESCE(?14, scoreboard), "
            "ended_at = CASE WHEN source = 'merged' THEN ended_at ELSE COALESCE(?15, ended_at) END, "
            "source = CASE WHEN source = 'merged' THEN 'merged' ELSE 'sync' END WHERE id = ?16");
        if (!stmt) return fail(std::move(stmt.error()));
        if (auto st = (*stmt)->bind_all(m.map, m.mode, m.result, m.score_self, m.score_enemy, m.kills, m.deaths,
                                         m.assists, m.mvps, m.rounds_played, m.total_dmg, m.hs_kills, m.demo_url,
                                         board, ended_at, *row_id);
            !st)
            return fail(std::move(st.error()));
        if (auto st = (*stmt)->run(); !st) return fail(std::move(st.error()));
        return false;
    }
    // Here score starts as a literal 0, which is why the placeholders number 18 for 20 columns:
    // the source is a literal too. The rating is written only on this path.
    auto stmt = db.prepare_cached(
        "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
        "assists, mvps, score, rounds_played, total_dmg, hs_kills, cs_rating, share_code, demo_url, scoreboard, "
        "source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 'sync')");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto st = (*stmt)->bind_all(m.map, m.mode, m.started_at, ended_at.value_or(m.started_at), m.result,
                                     m.score_self, m.score_enemy, m.kills, m.deaths, m.assists, m.mvps,
                                     m.rounds_played, m.total_dmg, m.hs_kills, m.cs_rating, m.share_code, m.demo_url,
                                     board);
        !st)
        return fail(std::move(st.error()));
    if (auto st = (*stmt)->run(); !st) return fail(std::move(st.error()));
    return true;
}

Result<InsertCounts> insert_synced_matches(app::App& app, stats::StatsDb& db,
                                           const std::vector<SyncedMatch>& matches) {
    // Pointers are sorted instead of the matches, which leaves the caller's vector in its order
    // and avoids copying scoreboards. They stay valid because the vector is not changed during the
    // call.
    std::vector<const SyncedMatch*> order;
    order.reserve(matches.size());
    for (const auto& m : matches) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const SyncedMatch* a, const SyncedMatch* b) {
        if (a->started_at != b->started_at) return a->started_at < b->started_at;
        return a->share_code < b->share_code;
    });
    InsertCounts counts;
    // Carries the failure out of the locked block, so that sync:error is emitted after the
    // database lock is released.
    std::optional<std::string> error;
    {
        auto lock = db.lock();
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto stored = upsert_synced_match(lock.conn(), *order[i]);
            if (!stored) {
                error = std::move(stored.error());
                break;
            }
            // True from the upsert means a new row, false an updated one. The event counts from
            // one: after the second of five matches it reports done 2, total 5.
            ++(*stored ? counts.inserted : counts.updated);
            (void)app.shell().emit(kSyncProgressEvent, write_json_text(SyncProgress{i + 1, order.size()}));
        }
    }
    if (error) {
        emit_sync_error(app, *error);
        return fail(std::move(*error));
    }
    return counts;
}

void fill_scoreboard_profiles(app::App& app, std::vector<SyncedMatch>& matches) {
    const std::string key = steam::stored_steam_api_key(app);
    if (key.empty()) return;
    std::vector<std::string> ids;
    // A player who appears in several matches is asked for once; `ids` keeps the order of first
    // appearance.
    std::set<std::string> seen;
    for (const auto& m : matches)
        for (const auto& p : m.scoreboard)
            if (!p.steam_id64.empty() && seen.insert(p.steam_id64).second) ids.push_back(p.steam_id64);
    if (ids.empty()) return;
    const auto summaries = steam::fetch_player_summaries(key, ids);
    if (summaries.empty()) return;
    // Players without a summary are left as they were. The avatar is replaced whenever a summary
    // exists, the name only where none is set.
    for (auto& m : matches) {
        for (auto& p : m.scoreboard) {
            auto it = summaries.find(p.steam_id64);
            if (it == summaries.end()) continue;
            p.avatar = it->second.avatar;
            if (!p.name) p.name = it->second.persona;
        }
    }
}

// --- the run -------------------------------------------------------------------

Result<SyncResult> store_and_finish(app::App& app, stats::StatsDb& db, std::vector<SyncedMatch> matches,
                                    std::optional<PremierRanking> ranking, bool merge_error_event,
                                    const std::function<SyncStatus()>& status) {
    // Must come before the storing, which turns the scoreboards into text; avatars and names
    // filled in later would not reach the rows.
    fill_scoreboard_profiles(app, matches);
    auto counts = insert_synced_matches(app, db, matches);
    // The storing step has already emitted sync:error, so the failure is only returned here.
    if (!counts) return fail(std::move(counts.error()));
    backfill_demo_details(db, kSyncDemoPassLimit, app.clock(), app.workers().stop_token());
    // A failure here ends the call without a status or sync:complete, although the matches are
    // already in the database.
    if (auto merged = merge_synced_matches(db, ranking, app.clock()); !merged) {
        if (merge_error_event) emit_sync_error(app, merged.error());
        return fail(std::move(merged.error()));
    }
    // Built after the merge, so the status describes the rows as the merge left them.
    SyncResult result{status(), counts->inserted, counts->updated};
    stats::refresh_own_seasons_after_sync(app, counts->inserted);
    (void)app.shell().emit(kSyncCompleteEvent, write_json_text(result));
    return result;
}

Result<SyncResult> run_sync(app::App& app, SyncManager& manager, stats::StatsDb& db, std::uint64_t limit) {
    if (!try_take_sync_busy()) {
        emit_sync_error(app, kSyncBusyText);
        return fail(kSyncBusyText);
    }
    // Created only after the flag was taken. Placed above the check, it would clear the flag of
    // the run that caused the refusal. From here on each return releases it.
    SyncBusyRelease release;

    struct Fetched {
        std::vector<SyncedMatch> matches;
        std::optional<PremierRanking> ranking;
    };
    auto fetched = manager.with_source([&](MatchSource& source) -> Result<Fetched> {
        if (auto ready = source.check_ready(); !ready) return fail(std::move(ready.error()));
        auto matches = source.recent_matches(limit);
        if (!matches) return fail(std::move(matches.error()));
        // The ranking is optional: if it cannot be read, the sync goes on without one, whereas a
        // failed match list ends it.
        auto ranking = source.current_ranking();
        Fetched out{std::move(*matches), ranking ? *ranking : std::nullopt};
        persist_pending_self_pins(app);
        return out;
    });
    if (!fetched) {
        emit_sync_error(app, fetched.error());
        return fail(std::move(fetched.error()));
    }
    // The status needs the source a second time and takes the database lock inside that access.
    // store_and_finish calls this while holding neither.
    return store_and_finish(app, db, std::move(fetched->matches), fetched->ranking, true, [&] {
        return manager.with_source([&](MatchSource& source) {
            auto lock = db.lock();
            return build_sync_status(source, lock.conn());
        });
    });
}

Result<SyncResult> run_sync(app::App& app, std::uint64_t limit) {
    auto manager = app.states().get<SyncManager>();
    if (!manager) return fail("the sync manager is not registered");
    auto db = app.states().get<stats::StatsDb>();
    if (!db) return fail("the statistics database is not open");
    return run_sync(app, *manager, *db, limit);
}

// --- commands ------------------------------------------------------------------

void bind_sync_run_commands(app::Dispatcher& d) {
    auto body = [](app::CallContext& c) -> app::Reply {
        auto manager = c.state<SyncManager>();
        if (!manager) return fail(manager.error());
        auto db = c.state<stats::StatsDb>();
        if (!db) return fail(db.error());
        const std::int64_t limit = c.arg<std::int64_t>("limit");
        // Negative limits become 0 before the cast; otherwise -1 would turn into
        // 18446744073709551615.
        return app::to_reply(run_sync(c.app(), **manager, **db, static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0))));
    };
    // Both command names run the same body, so they differ in name only.
    d.bind("sync_recent_matches", body);
    d.bind("sync_backfill_matches", body);
}

}  // namespace qivo::sync
