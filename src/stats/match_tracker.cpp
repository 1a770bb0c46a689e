/*
 * Turns the game's posts into recorded matches: `follow` reads a post, begins a match on a warmup
 * or live map, counts finished rounds and, at game over, works out the final figures. While the
 * team scores do not add up to the rounds played, `hold` keeps those figures until a later post,
 * the timer or `finish_held` leads to `finish`, which stores them. `follow`, `settle_timeout` and
 * `finish_held` take `mu_`, and the steps they call rely on it being held. `announce` sends the
 * front end the recording's state at begin, after a round and at the finish.
 */
#include "stats/match_tracker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "game/gsi_hooks.hpp"
#include "game/gsi_merge.hpp"
#include "platform/settings_store.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_hooks.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

using game::json_int_at;
using game::json_text_at;
using nlohmann::json;

std::string text_at(const json& merged, std::initializer_list<std::string_view> path) {
    return json_text_at(merged, path).value_or("");
}

// The post is the player's own (not a spectated player's).
bool own_post(const json& merged) {
    // Two missing ids would both read as empty text and compare equal, hence the check that there
    // is one.
    const std::string self = text_at(merged, {"player", "steamid"});
    return !self.empty() && self == text_at(merged, {"provider", "steamid"});
}

// The user's session gap in milliseconds (the default when none is kept).
std::int64_t session_gap_ms(app::App& app) {
    std::int64_t minutes = kDefaultSessionGapMin;
    if (auto store = platform::open_settings_store(app.shell())) {
        // A value that is missing, not a number, or not above 0 leaves the default; a fraction is
        // cut, so 1.9 gives 1 minute, or 60'000 ms.
        if (auto v = (*store)->get(kSessionGapKey); v && v->is_number() && v->get<double>() > 0)
            minutes = static_cast<std::int64_t>(v->get<double>());
    }
    return minutes * 60'000;
}

bool same_score(const FinalizeArgs& a, const FinalizeArgs& b) {
    return a.score_self == b.score_self && a.score_enemy == b.score_enemy;
}

// The result the team scores make (a tie without them).
std::string result_of(const FinalizeArgs& a) {
    if (!a.score_self || !a.score_enemy) return "tie";
    return *a.score_self > *a.score_enemy ? "win" : *a.score_self < *a.score_enemy ? "loss" : "tie";
}

// A map round a match can have (rounds completed).
bool readable_round(std::int64_t round) { return round >= 0 && round <= 2 * kMaxTeamScore; }

}  // namespace

// Reads the figures as the post holds them, with only the names brought to form; numbers out of
// range pass through, and the caller drops them. None for a spectated player's post or while the
// player's team is unknown, as the two team scores could not be told apart as own and enemy.
std::optional<FinalizeArgs> final_figures(const json& merged, const std::string& own_team, std::string* changed) {
    if (!own_post(merged) || own_team.empty()) return std::nullopt;
    FinalizeArgs a;
    bool renamed = false;
    a.map = bounded_name(text_at(merged, {"map", "name"}), kMaxMapNameBytes, renamed);
    a.mode = bounded_name(text_at(merged, {"map", "mode"}), kMaxModeBytes, renamed);
    a.kills = json_int_at(merged, {"player", "match_stats", "kills"});
    a.deaths = json_int_at(merged, {"player", "match_stats", "deaths"});
    a.assists = json_int_at(merged, {"player", "match_stats", "assists"});
    a.mvps = json_int_at(merged, {"player", "match_stats", "mvps"});
    a.score = json_int_at(merged, {"player", "match_stats", "score"});
    const std::int64_t ct = json_int_at(merged, {"map", "team_ct", "score"});
    const std::int64_t t = json_int_at(merged, {"map", "team_t", "score"});
    const bool is_t = own_team == "T";
    a.score_self = is_t ? t : ct;
    a.score_enemy = is_t ? ct : t;
    a.result = result_of(a);
    a.tilt_streak = kTrackerTiltStreak;
    a.tilt_enabled = true;
    a.tilt_window = kTrackerTiltWindow;
    // Written on success even when nothing changed, so the caller's text never holds an older
    // note.
    if (changed) *changed = renamed ? "the map's name or mode held to its form" : "";
    return a;
}

// Tells a settled score from one the game has yet to raise. With 24 rounds completed, 13:11 adds
// up and is final, while 12:11 makes 23 and lacks the last round. A drawn round count of 24 at
// 12:12 is final as well.
bool score_counts_last_round(const json& merged) {
    const std::int64_t round = json_int_at(merged, {"map", "round"});
    const std::int64_t ct = json_int_at(merged, {"map", "team_ct", "score"});
    const std::int64_t t = json_int_at(merged, {"map", "team_t", "score"});
    // Both scores are held to at most `round`, itself bounded, before they are added, so the sum
    // cannot overflow.
    if (round <= 0 || round > 2 * kMaxTeamScore || ct < 0 || t < 0 || ct > round || t > round) return false;
    return ct + t == round;
}

// Completes a score that is exactly one round behind. At round 24 with 12:11 and the own team as
// winner, it becomes 13:11 and the result is made anew as a win. When the winner is unknown, a
// score is missing or the gap is not one round, the figures come back as they were.
FinalizeArgs with_last_round(FinalizeArgs figures, const json& merged, const std::string& own_team,
                             std::optional<std::string_view> round_winner) {
    const std::int64_t round = json_int_at(merged, {"map", "round"});
    const std::string_view winner = round_winner.value_or("");
    if ((winner != "CT" && winner != "T") || !figures.score_self || !figures.score_enemy) return figures;
    if (round <= 0 || round > 2 * kMaxTeamScore) return figures;
    if (*figures.score_self + *figures.score_enemy != round - 1) return figures;
    std::int64_t& side = winner == own_team ? *figures.score_self : *figures.score_enemy;
    side = std::min(side + 1, kMaxTeamScore);
    figures.result = result_of(figures);
    return figures;
}

// The order of the steps matters: the own team is learned first, held figures are finished next,
// and only then can a new match begin, since `begin` overwrites the map and the flags that
// `finish` reads.
void MatchTracker::follow(app::App& app, const json& merged, std::optional<std::string_view> round_winner) {
    std::lock_guard lock(mu_);
    bool renamed = false;
    const std::string name = bounded_name(text_at(merged, {"map", "name"}), kMaxMapNameBytes, renamed);
    if (renamed) note_held(Held::name, "the map's name held to its form");
    const std::string phase = text_at(merged, {"map", "phase"});
    const bool self = own_post(merged);
    if (self) {
        // Only an own post may set the team; while the player watches somebody else, the last
        // known team stays.
        if (auto team = json_text_at(merged, {"player", "team"}); team && !team->empty()) own_team_ = *team;
    }
    // Final figures held while the score settles: a map that is no longer
    // over (another phase, another map, none) makes them final.
    if (pending_ && (name != map_ || phase != "gameover")) finish(app);
    if (name.empty()) return;

    // Warmup turning live on the same map keeps the recording, as it is active and not finished.
    // The same map back in warmup or live after a finish is a new match.
    if ((phase == "warmup" || phase == "live") && (!active_ || map_ != name || finished_)) {
        bool mode_held = false;
        const std::string mode = bounded_name(text_at(merged, {"map", "mode"}), kMaxModeBytes, mode_held);
        if (mode_held) note_held(Held::name, "the map's mode held to its form");
        begin(app, name, mode.empty() ? "competitive" : mode, json_int_at(merged, {"map", "round"}), merged);
        // `begin` clears the flags of what was noted, so this one is set again to keep the next
        // post from repeating the line.
        if (renamed || mode_held) noted_ |= static_cast<unsigned>(Held::name);  // told of just now
        return;
    }
    if (!active_ || finished_ || map_ != name) return;

    // The last readable figures, for a later post that sends one no match
    // can hold.
    if (auto figures = final_figures(merged, own_team_)) note_readable(*figures, readable_);

    const std::int64_t map_round = json_int_at(merged, {"map", "round"});
    if (!readable_round(map_round)) {
        note_held(Held::round, fmt::format("map round {} dropped", map_round));
    } else if (text_at(merged, {"round", "phase"}) == "over" && map_round > last_round_ && !own_team_.empty()) {
        // Several posts can show the same round as over. With `last_round_` at 5, the first post
        // of round 6 is counted and moves it to 6, and the next ones fail the comparison.
        last_round_ = map_round;
        // Only the winner this post names: the state keeps an earlier round's.
        const bool won = round_winner == own_team_;
        // In a spectated player's post the state figures are that player's, so the round is
        // counted with 0 damage and 0 head-shots.
        const std::int64_t dmg = self ? json_int_at(merged, {"player", "state", "round_totaldmg"}) : 0;
        const std::int64_t hs = self ? json_int_at(merged, {"player", "state", "round_killhs"}) : 0;
        if (!check_round_figures(dmg, hs)) {
            // Neither figure of the round is summed, nor the round itself:
            // the averages divide by the rounds they were summed over.
            note_held(Held::round,
                      fmt::format("round {}'s damage {} and head-shot kills {} dropped with the round", map_round, dmg, hs));
        } else if (auto recorder = app.states().get<MatchRecorder>()) {
            stats_record_round(*recorder, won, dmg, hs);
        }
        // Counts the rounds seen over, so it moves on even for a round whose figures were dropped
        // from the recorder's sums.
        ++rounds_;
        announce(app);
    }
    if (phase == "gameover") {
        std::string name_held;
        auto figures = final_figures(merged, own_team_, &name_held);
        if (!name_held.empty()) note_held(Held::name, name_held);
        if (!figures) return;
        const DroppedFigures dropped = drop_impossible_figures(*figures, readable_);
        if (!dropped.changed.empty()) note_held(Held::final, dropped.changed);
        figures->unreadable_figures = dropped.unreadable;
        // The first result came from the scores as sent; a score just replaced or removed can
        // change it.
        figures->result = result_of(*figures);
        if (score_counts_last_round(merged)) {
            // The final score: stored now.
            if (pending_) app.runtime().cancel_timer(pending_->timer);
            FinalizeArgs best = *figures;
            pending_ = Pending{std::move(*figures), std::move(best), ++generation_, 0};
            finish(app);
            return;
        }
        hold(app, merged, std::move(*figures), round_winner);
    }
}

// Without the database or the recorder nothing is changed, so the next warmup or live post tries
// again. Once past that check, `active_` stays set even if the match cannot be begun; the failure
// is announced, and later posts of the map do not repeat the attempt.
void MatchTracker::begin(app::App& app, const std::string& map, const std::string& mode, std::int64_t map_round,
                         const json& merged) {
    auto db = app.states().get<StatsDb>();
    auto recorder = app.states().get<MatchRecorder>();
    if (!db || !recorder) return;
    active_ = true;
    finished_ = false;
    noted_ = 0;
    map_ = map;
    mode_ = mode;
    rounds_ = 0;
    readable_ = ReadableFigures{};
    if (!readable_round(map_round)) {
        note_held(Held::round, fmt::format("map round {} dropped", map_round));
        // An unusable round is taken as 0, so the recording counts as covering the whole match.
        map_round = 0;
    }
    last_round_ = map_round;
    last_ = RecordingPayload{};
    // Joined while the match is played: recorded from the next round to end,
    // with the kills the player had before it (those of a round under way
    // are that round's, whose head-shots it sums).
    RecordedFrom from;
    if (auto figures = final_figures(merged, own_team_)) note_readable(*figures, readable_);
    // Joined with 7 rounds completed, 9 kills in all and 2 of them in the round under way, the
    // recording starts at round 8 with 7 kills before it. If the round is already over, nothing is
    // taken off and all 9 count as earlier.
    if (map_round > 0) {
        from.round = static_cast<std::uint32_t>(map_round + 1);
        last_.from_round = from.round;
        std::int64_t in_round = 0;
        if (text_at(merged, {"round", "phase"}) != "over") {
            in_round = json_int_at(merged, {"player", "state", "round_kills"});
            if (in_round < 0 || in_round > kMaxRoundHeadshots) in_round = 0;
        }
        from.kills = std::max<std::int64_t>(readable_.kills.value_or(0) - in_round, 0);
    }
    if (auto begun = stats_begin_match(app, *db, *recorder, map, mode, session_gap_ms(app), app.clock(), from);
        !begun) {
        diag("stats", "begin match: " + begun.error());
        last_.failure = begun.error();
    }
    announce(app);
}

void MatchTracker::hold(app::App& app, const json& merged, FinalizeArgs figures,
                        std::optional<std::string_view> round_winner) {
    FinalizeArgs best = with_last_round(figures, merged, own_team_, round_winner);
    // Compares the scores as sent, not the completed `best`, so a last round added here does not
    // pass for a change of score.
    if (pending_ && same_score(pending_->figures, figures)) {
        // A later post of the finished map with the same score: settled.
        pending_->figures = std::move(figures);
        pending_->best = std::move(best);
        finish(app);
        return;
    }
    if (pending_) app.runtime().cancel_timer(pending_->timer);
    const std::uint64_t generation = ++generation_;
    pending_ = Pending{std::move(figures), std::move(best), generation, 0};
    // `mu_` is still held here, so a timer that fires at once waits in `settle_timeout` until the
    // pending figures and their timer are in place.
    pending_->timer = app.runtime().after(kScoreSettleWait, [&app, generation] {
        // The finish stores and tells other rooms: off the timer's thread.
        auto run = [&app, generation] {
            // The tracker is looked up again when the timer fires instead of being captured, so
            // one that is no longer registered is simply passed over.
            if (auto tracker = app.states().get<MatchTracker>()) tracker->settle_timeout(app, generation);
        };
        // If no blocking task can be started, the finish runs on the timer's thread rather than
        // being lost.
        if (!app.runtime().spawn_blocking(run)) run();
    });
}

void MatchTracker::settle_timeout(app::App& app, std::uint64_t generation) {
    std::lock_guard lock(mu_);
    // Cancelling may come too late for a callback already under way. If newer figures were held
    // meanwhile, the number differs and the late callback leaves them to their own timer.
    if (pending_ && pending_->generation == generation) finish(app);
}

void MatchTracker::finish_held(app::App& app) {
    std::lock_guard lock(mu_);
    // The finish comes before the stop, so the last match can still be handed to `held_matches_`.
    finish(app);
    if (held_matches_) held_matches_->stop(app);
}

void MatchTracker::note_held(Held kind, const std::string& what) {
    // Each kind has its own bit, which `begin` clears, so a fault repeated in every post gives one
    // line per kind and match.
    if (noted_ & static_cast<unsigned>(kind)) return;
    noted_ |= static_cast<unsigned>(kind);
    diag("stats", "a game post held figures no match can hold: " + what);
}

// Does nothing without pending figures, so the several paths that lead here cannot store the same
// figures twice.
void MatchTracker::finish(app::App& app) {
    if (!pending_) return;
    Pending held = std::move(*pending_);
    // Cleared before the slow work, and `finished_` is set whatever the outcome, so further
    // game-over posts of this map are ignored even when storing fails.
    pending_.reset();
    app.runtime().cancel_timer(held.timer);
    finished_ = true;
    auto db = app.states().get<StatsDb>();
    auto recorder = app.states().get<MatchRecorder>();
    // Only the match this tracker began: one finished or dropped by hand
    // meanwhile is not stored again.
    const bool ours = recorder && recorder->with([&](const std::optional<MatchInProgress>& m) {
        return m && m->map == map_;
    });
    if (!db || !ours) {
        announce(app);
        return;
    }
    // With `held_matches_` set, it does the storing and may keep a match the database refuses;
    // without it, the match is stored directly and a failure is only reported.
    auto done = held_matches_ ? held_matches_->finish(app, *recorder, held.best)
                              : HeldMatches::Finish{.stored = std::nullopt, .failure = std::nullopt, .held = false};
    if (!held_matches_) {
        auto stored = stats_finalize_match(app, *db, *recorder, held.best, app.clock());
        if (stored) done.stored = std::move(*stored);
        else done.failure = std::move(stored.error());
    }
    if (!done.stored) {
        diag("stats", std::string(done.held ? "finish match (kept, to be stored when the database takes it): "
                                            : "finish match: ") +
                          done.failure.value_or(""));
        last_.failure = done.failure;
        if (done.held) last_.held = true;
        announce(app);
        return;
    }
    const MatchRow& row = done.stored->match;
    last_.match_id = row.id;
    last_.rating_read = row.ocr_pre_rating.has_value() || row.cs_rating.has_value();
    {
        // The lock lasts for the count alone, so the `players_listed` callback below does not run
        // under it.
        auto db_lock = db->lock();
        last_.players_met = db_lock.conn()
                                .query_int64("SELECT COUNT(*) FROM encounters WHERE match_id=?1", row.id)
                                .value_or(0);
    }
    const auto listed = players_listed(app, row.map);
    // Kept apart from the counts, so that a listing that named nobody differs from no listing at
    // all.
    last_.status_listed = listed.has_value();
    if (listed) {
        last_.players_listed = listed->others;
        last_.players_name_only = listed->name_only;
    }
    announce(app);
}

void MatchTracker::announce(app::App& app) const {
    // Works on a copy, so `last_` keeps only what `begin` and `finish` wrote and the running
    // fields are filled in fresh.
    RecordingPayload payload = last_;
    payload.map = map_;
    payload.mode = mode_;
    payload.rounds = rounds_;
    payload.finished = finished_;
    (void)app.shell().emit(kRecordingEvent, write_json_text(payload));
}

}  // namespace qivo::stats
