#pragma once
// Sets the roster's published players from short JSON records
// {"steamId64", "persona", "side"?, "isSelf"?}, registering an empty roster
// state first when the application has none.
#include <memory>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "scout/roster_state.hpp"

namespace qivo::testing {

inline void set_published_players(app::App& app, const nlohmann::json& list) {
    auto roster = app.states().get<scout::RosterState>();
    if (!roster) {
        roster = std::make_shared<scout::RosterState>();
        app.states().put(roster);
    }
    std::vector<scout::RosterPlayer> players;
    for (const auto& j : list) {
        scout::RosterPlayer p;
        p.steam_id64 = j.value("steamId64", "");
        p.persona = j.value("persona", "");
        if (j.contains("side") && j["side"].is_string()) p.side = j["side"].get<std::string>();
        p.is_self = j.value("isSelf", false);
        players.push_back(std::move(p));
    }
    std::lock_guard lock(roster->published_mu);
    roster->published_players = std::move(players);
}

}  // namespace qivo::testing
