/*
 * Builds the JSON object for one roster player from its record. `hub_player_view` writes every key
 * even when there is no value: absent optionals and non-finite figures become null, so readers can
 * count on the same set of keys. The nested FACEIT part is picked field by field, while the
 * Leetify part is the whole record with its teammates emptied.
 */
#include "scout/hub_player_view.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace qivo::scout {

namespace {

json figure(const std::optional<double>& v) { return v && std::isfinite(*v) ? json(*v) : json(); }

template <class T>
json maybe(const std::optional<T>& v) {
    // Only absence becomes null; a present 0 or empty text is kept as it is.
    return v ? json(*v) : json();
}

json faceit_view(const FaceitStats& f) {
    json out = json::object();
    out["elo"] = maybe(f.elo);
    out["skillLevel"] = maybe(f.skill_level);
    out["winRate"] = figure(f.win_rate);
    out["hsPct"] = figure(f.hs_pct);
    out["adr"] = figure(f.adr);
    out["kd"] = figure(f.kd);
    out["matches"] = maybe(f.matches);
    // Set up front so that a player without results gets [] and not null.
    out["recentResults"] = json::array();
    for (bool won : f.recent_results) out["recentResults"].push_back(won);
    return out;
}

json leetify_view(const LeetifyStats& stats) {
    // Emptying the list needs a copy, as the roster record must stay whole.
    LeetifyStats copy = stats;
    copy.recent_teammates.clear();
    return to_json_value(copy);
}

}  // namespace

json hub_player_view(const RosterPlayer& p) {
    json v = json::object();
    v["name"] = p.persona;
    v["side"] = maybe(p.side);
    v["isSelf"] = p.is_self;
    v["isFriendly"] = p.is_friendly;
    v["sideConfirmed"] = p.side_confirmed;
    v["rank"] = maybe(p.cs_rating);
    v["unranked"] = p.cs_unranked;
    v["avatar"] = maybe(p.avatar);
    v["country"] = maybe(p.country);
    v["accountAgeYears"] = figure(p.account_age_years);
    v["steamLevel"] = maybe(p.steam_level);
    v["hours"] = figure(p.hours);
    v["friends"] = maybe(p.friends);
    v["vacBanned"] = p.vac_banned;
    v["gameBans"] = p.game_bans;
    v["economyBan"] = p.economy_ban;
    v["smurf"] = p.smurf;
    v["profilePrivate"] = p.profile_private;
    v["gameDetailsPrivate"] = p.game_details_private;
    v["kd"] = figure(p.kd);
    v["winRate"] = figure(p.win_rate);
    v["hsPct"] = figure(p.hs_pct);
    v["accuracy"] = figure(p.accuracy);
    v["mvps"] = maybe(p.mvps);
    v["matchesPlayed"] = maybe(p.matches_played);
    v["favWeapon"] = maybe(p.fav_weapon);
    v["leetify"] = p.leetify ? leetify_view(*p.leetify) : json();
    v["faceit"] = p.faceit ? faceit_view(*p.faceit) : json();
    v["stackGroup"] = maybe(p.stack_group);
    return v;
}

}  // namespace qivo::scout
