/*
 * Changes and reads the one shared RosterState on behalf of commands, the game link and the
 * scoreboard reading. Inputs are written to the session under session_mu, and roster_publish is
 * called once that lock is released; queries about players read the published list under
 * published_mu instead. The two locks are never held together here, so an answer that needs both
 * may combine two slightly different moments. Without a registered RosterState the inputs do
 * nothing and the queries give empty, zero or false answers.
 */
#include "scout/roster.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "scout/dossier.hpp"
#include "scout/hub_player_view.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/live_scout_windows.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_dump.hpp"
#include "scout/roster_publish.hpp"
#include "scout/scout_log.hpp"
#include "steam/steam_api.hpp"
#include "core/text.hpp"

namespace qivo::scout {

namespace {

std::shared_ptr<RosterState> roster_of(app::App& app) { return app.states().get<RosterState>(); }

// Integer mean of the values `value_of` gives for the players not on the
// user's team; the sum wraps as 64-bit integers do.
template <class ValueOf>
std::optional<std::int64_t> enemy_average(app::App& app, ValueOf value_of) {
    auto roster = roster_of(app);
    if (!roster) return std::nullopt;
    // The sum is unsigned because signed overflow is undefined in C++. It is cast back before the
    // division, so that negative totals still divide as signed numbers.
    std::uint64_t sum = 0;
    std::int64_t count = 0;
    {
        std::lock_guard lock(roster->published_mu);
        for (const auto& p : roster->published_players) {
            if (p.is_friendly) continue;
            // This runs under published_mu, so `value_of` must not take that lock. A player
            // without a value stays out of the divisor too: 15000, 16001 and one unknown give
            // 31001 / 2 = 15500.
            if (auto v = value_of(p)) {
                sum += static_cast<std::uint64_t>(*v);
                ++count;
            }
        }
    }
    if (count == 0) return std::nullopt;
    return static_cast<std::int64_t>(sum) / count;
}

// What a reset of the session forgets beyond the scoreboard readings.
enum class ResetScope { Rescan, Full };

// The steps both roster commands share: the generation first, the session,
// then (reset only) the console-log offset and the log line, the live scout
// and a new publication.
void reset_roster(app::App& app, ResetScope scope) {
    auto roster = roster_of(app);
    if (roster) {
        // Raised before the session is cleared, so that a merge already under way on another
        // thread counts as stale and does not bring the old players back.
        roster->generation.fetch_add(1);
        std::lock_guard lock(roster->session_mu);
        if (scope == ResetScope::Full)
            clear_match_data(roster->session);
        else
            clear_scoreboard_readings(roster->session);
    }

    // The console-log reader resumes at the log's current end, so a listing
    // printed before the reset is not read again.
    if (scope == ResetScope::Full) skip_console_log_to_end(app);

    // The live scout is cleared even when no roster state is registered, since it is a state of
    // its own.
    if (auto live = app.states().get<LiveScoutState>()) {
        live_scout_invalidate(*live);
        // Rows of a scan started before this point are not pushed.
        live->press_generation.fetch_add(1);
        live_scout_hide_strip(app);
        dossier_close(app);
    }

    if (scope == ResetScope::Full)
        roster_log("RESET \u2014 roster cleared; holding the awaiting-TAB screen until the next scoreboard TAB.",
                   app.clock());
    // The dump reads the published players, so it has to follow the publication to show the roster
    // after the reset.
    roster_publish(app);
    roster_dump(app);
}

}  // namespace

void roster_note_teammate(app::App& app, std::string steam_id, std::optional<std::string> name) {
    auto roster = roster_of(app);
    if (!roster) return;
    bool changed = false;
    {
        std::lock_guard lock(roster->session_mu);
        auto& s = roster->session;
        // Blank names identify nobody; a name is kept as the game gave it.
        if (name && !trim_ws(*name).empty()) {
            // try_emplace leaves an existing entry as it is, so a name that now belongs to another
            // id needs the explicit overwrite below. The id is copied here because the insert
            // further down moves it away.
            auto [it, inserted] = s.gsi_name_ids.try_emplace(*name, steam_id);
            if (!inserted && it->second != steam_id) {
                it->second = steam_id;
                changed = true;
            }
            changed = changed || inserted;
        }
        // The insert stands left of `||` on purpose: the other way round, a change already noted
        // above would skip it and lose the teammate.
        changed = s.gsi_teammates.insert(std::move(steam_id)).second || changed;
    }
    if (changed) roster_publish(app);
}

std::optional<std::int64_t> roster_enemy_avg_rating(app::App& app) {
    return enemy_average(app, [](const RosterPlayer& p) { return p.cs_rating; });
}

std::optional<std::int64_t> roster_enemy_avg_faceit_elo(app::App& app) {
    return enemy_average(app, [](const RosterPlayer& p) -> std::optional<std::int64_t> {
        // A player without FACEIT data is left out of the mean rather than counted as 0.
        if (!p.faceit) return std::nullopt;
        return p.faceit->elo;
    });
}

void roster_apply_scoreboard_ocr(app::App& app, const std::vector<std::pair<std::string, std::int64_t>>& resolved,
                                 const std::vector<std::string>& unranked) {
    auto roster = roster_of(app);
    if (!roster) return;
    bool changed = false;
    {
        std::lock_guard lock(roster->session_mu);
        auto& s = roster->session;
        // Looks in both sets, so a player once read as unranked cannot gain a rating later, nor
        // the reverse. Ratings are applied first: an id that stands in both lists of one reading
        // ends up rated.
        auto known = [&s](const std::string& id) { return s.ocr_ratings.contains(id) || s.ocr_unranked.contains(id); };
        for (const auto& [id, rating] : resolved) {
            if (known(id)) continue;
            s.ocr_ratings.emplace(id, rating);
            changed = true;
        }
        for (const auto& id : unranked) {
            if (known(id)) continue;
            s.ocr_unranked.insert(id);
            changed = true;
        }
    }
    if (changed) roster_publish(app);
}

// Gives a copy, which the caller may use without the lock. An empty result means either that no
// roster state exists or that the team is not known yet.
std::optional<std::set<std::string>> roster_own_team(app::App& app) {
    auto roster = roster_of(app);
    if (!roster) return std::nullopt;
    std::lock_guard lock(roster->session_mu);
    return roster->session.own_team;
}

// True from the first stored listing on, which can be well before the three equal listings that
// set the session's own `confirmed` flag.
bool roster_has_session(app::App& app) {
    auto roster = roster_of(app);
    if (!roster) return false;
    std::lock_guard lock(roster->session_mu);
    return roster->session.status_block.has_value();
}

void roster_count_ocr_attempt(app::App& app, bool settled) {
    auto roster = roster_of(app);
    if (!roster) return;
    std::lock_guard lock(roster->session_mu);
    auto& n = settled ? roster->session.ocr_resolved_attempts : roster->session.ocr_unresolved_attempts;
    // Stops at the maximum instead of wrapping to 0, which would make a spent budget look unused.
    if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

bool roster_ocr_done(app::App& app) {
    auto roster = roster_of(app);
    if (!roster) return false;
    bool active = false;
    {
        std::lock_guard lock(roster->session_mu);
        const auto& s = roster->session;
        // The comparison is strict, so the third settled attempt or the tenth unsettled one ends
        // the reading. This holds even while no listing has been stored.
        if (s.ocr_resolved_attempts > kOcrResolvedBudget || s.ocr_unresolved_attempts > kOcrUnresolvedBudget)
            return true;
        active = s.status_block.has_value();
    }
    if (!active) return false;
    const auto players = copy_locked(roster->published_mu, roster->published_players);
    // all_of is true for an empty list, so without the first test a roster with nobody published
    // would count as finished.
    return !players.empty() &&
           std::ranges::all_of(players, [](const RosterPlayer& p) { return p.cs_rating || p.cs_unranked; });
}

void scout_reset(app::App& app) { reset_roster(app, ResetScope::Full); }

void scoreboard_rescan(app::App& app) { reset_roster(app, ResetScope::Rescan); }

RosterLiveSnapshot roster_get_live(app::App& app) {
    RosterLiveSnapshot out;
    if (auto roster = roster_of(app)) {
        out.players = copy_locked(roster->published_mu, roster->published_players);
        std::lock_guard lock(roster->session_mu);
        // Tells that a listing is stored, as roster_has_session does; it is not the session's
        // `confirmed` flag.
        out.confirmed = roster->session.status_block.has_value();
    }
    out.has_api_key = !steam::stored_steam_api_key(app).empty();
    return out;
}

std::vector<RosterPersona> published_personas(app::App& app) {
    auto roster = roster_of(app);
    if (!roster) return {};
    std::vector<RosterPersona> out;
    std::lock_guard lock(roster->published_mu);
    out.reserve(roster->published_players.size());
    // Only the four fields needed are copied under the lock, not the whole player records.
    for (const auto& p : roster->published_players) out.push_back({p.steam_id64, p.persona, p.side, p.is_self});
    return out;
}

std::vector<json> roster_hub_snapshot(app::App& app) {
    if (!roster_has_session(app)) return {};
    auto roster = roster_of(app);
    // The views are built from a copy, so published_mu is already free while hub_player_view runs.
    const auto players = copy_locked(roster->published_mu, roster->published_players);
    std::vector<json> out;
    out.reserve(players.size());
    for (const auto& p : players) out.push_back(hub_player_view(p));
    return out;
}

std::uint64_t roster_expected_players(app::App& app) {
    auto roster = roster_of(app);
    if (!roster) return 0;
    std::lock_guard lock(roster->session_mu);
    const auto& s = roster->session;
    if (s.status_block && s.status_block->player_count) return *s.status_block->player_count;
    // A team size of 5 gives 10; a team size of 0 gives 0, which stands for an unknown number.
    // roster_dump_text works out the same value for itself, so a change to this rule has to be
    // made there as well.
    return 2ull * s.team_size;
}

void bind_roster_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("scout_reset", [](CallContext& c) -> Reply {
        scout_reset(c.app());
        // The answer carries no data; a caller that wants the roster after the reset asks for
        // `roster_get_live`.
        return Answer::null();
    });
    d.bind("roster_get_live", [](CallContext& c) -> Reply { return Answer::value(roster_get_live(c.app())); });
}

}  // namespace qivo::scout
