/*
 * Hands the published players of one map to the statistics code, either as encounters or as mere
 * counts. Both queries first ask, under the session lock, whether a console listing of exactly
 * that map was taken, and give nothing otherwise. They then work on a copy of the published list,
 * so that list's lock is not held while the result is built.
 */
#include "scout/roster_players.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "scout/roster_state.hpp"

namespace qivo::scout {

namespace {

bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Players known only by the listing's name have no SteamID to be kept by.
bool kept_by_id(const RosterPlayer& p) { return all_ascii_digits(p.steam_id64); }

}  // namespace

bool roster_listed_map(app::App& app, std::string_view map) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return false;
    std::lock_guard lock(roster->session_mu);
    const auto& s = roster->session;
    return s.status_block && s.map_name == map;
}

std::vector<stats::EncounterPlayer> roster_players_for_map(app::App& app, std::string_view map) {
    auto roster = app.states().get<RosterState>();
    if (!roster || !roster_listed_map(app, map)) return {};
    const auto players = copy_locked(roster->published_mu, roster->published_players);
    std::vector<stats::EncounterPlayer> out;
    for (const auto& p : players) {
        // The user's own row and players known only by name are not recorded.
        if (p.is_self || !kept_by_id(p)) continue;
        // Stays empty while it is unknown: a player who is not friendly counts as an enemy only
        // once his side is confirmed.
        std::optional<bool> was_enemy;
        if (p.is_friendly)
            was_enemy = false;
        else if (p.side_confirmed)
            was_enemy = true;
        out.push_back({p.steam_id64, p.persona, p.avatar, was_enemy});
    }
    return out;
}

std::optional<stats::ListedPlayers> roster_listed_players(app::App& app, std::string_view map) {
    auto roster = app.states().get<RosterState>();
    if (!roster || !roster_listed_map(app, map)) return std::nullopt;
    stats::ListedPlayers listed;
    for (const auto& p : copy_locked(roster->published_mu, roster->published_players)) {
        if (p.is_self) continue;
        ++listed.others;
        if (!kept_by_id(p)) ++listed.name_only;
    }
    // Zero counts mean a listing without other players, unlike the empty result above, which means
    // no listing of this map.
    return listed;
}

}  // namespace qivo::scout
