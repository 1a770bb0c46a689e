// The roster's game-state hook: after each accepted post it keeps the
// session's own id, side and game mode in step with the game, and throws the
// last match's roster away when a new match begins (another map, or the same
// map with a lower round total: the user queued again).
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include "app/app.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "game/cfg_backups.hpp"
#include "game/console_log.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_shared.hpp"
#include "scout/roster.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_publish.hpp"
#include "scout/roster_state.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

struct ModeShape {
    std::uint32_t team_size = 0;
    bool team_mode = false;
};

ModeShape mode_shape(const std::optional<std::string>& mode) {
    if (mode == "competitive" || mode == "premier") return {5, true};
    if (mode == "scrimcomp2v2") return {2, true};
    return {};
}

// Both teams' scores of the latest game state; 0 without one.
std::int64_t round_total(app::App& app) {
    auto gsi = game::gsi_shared_state(app);
    if (!gsi) return 0;
    std::lock_guard lock(gsi->state_mu);
    return saturating_add(game::json_int_at(*gsi->state, {"map", "team_ct", "score"}),
                          game::json_int_at(*gsi->state, {"map", "team_t", "score"}));
}

// Stores `value` in `slot` when they differ; tells whether it did.
template <class T>
bool store_if_changed(T& slot, T value) {
    if (slot == value) return false;
    slot = std::move(value);
    return true;
}

// Players whose Leetify or FACEIT look-up settled without data are asked
// again in the new match; stored profiles stay.
void reopen_empty_lookups(ProfileCache& cache) {
    for (auto& [id, entry] : cache) {
        if (!entry.leetify && entry.leetify_done) {
            entry.leetify_done = false;
            entry.leetify_failures = 0;
            entry.leetify_note = {};
        }
        if (!entry.faceit && entry.faceit_done) {
            entry.faceit_done = false;
            entry.faceit_failures = 0;
            entry.faceit_note = {};
        }
    }
}

void reset_roster_parts(app::App& app, RosterState& state, const std::string& map, const char* reason) {
    {
        std::lock_guard lock(state.merged_mu);
        state.merged_players.clear();
    }
    {
        std::lock_guard lock(state.profile_cache_mu);
        reopen_empty_lookups(state.profile_cache);
    }
    {
        std::lock_guard lock(state.coplay_entries_mu);
        state.coplay_entries.clear();
    }
    {
        std::lock_guard lock(state.encounter_cache_mu);
        state.encounter_cache.clear();
    }
    skip_console_log_to_end(app);
    roster_log("NEW MATCH map=" + log_quoted(map) + " (" + reason +
                   ") \u2014 roster reset; holding for this match's first TAB.",
               app.clock());
}

}  // namespace

void roster_on_gsi_state(app::App& app, std::optional<std::string> steam_id, std::optional<std::string> team,
                         std::optional<std::string> mode, std::optional<std::string> map_opt,
                         std::optional<std::string> self_name) {
    auto state = app.states().get<RosterState>();
    if (!state) return;
    const std::string map = map_opt.value_or("");
    const std::int64_t total = round_total(app);
    const ModeShape shape = mode_shape(mode);

    const char* reason = nullptr;
    bool changed = false;
    {
        std::lock_guard lock(state->session_mu);
        RosterSession& s = state->session;
        if (map != s.map_name) {
            reason = "map change";
        } else if (!map.empty() && total < s.round_total) {
            reason = "same-map requeue: round total reset";
        }
        s.round_total = total;
        if (reason) {
            state->generation.fetch_add(1);
            s.map_name = map;
            clear_match_data(s);
            changed = true;
        }
        changed |= store_if_changed(s.team_size, shape.team_size);
        changed |= store_if_changed(s.self_steam_id, std::move(steam_id));
        if (self_name && !trim_ws(*self_name).empty()) changed |= store_if_changed(s.self_name, std::move(self_name));
        changed |= store_if_changed(s.own_side, std::move(team));
        changed |= store_if_changed(s.team_mode, shape.team_mode);
    }

    if (reason) reset_roster_parts(app, *state, map, reason);
    if (changed) roster_publish(app);
}

}  // namespace qivo::scout
