#pragma once
// Single values of the latest game state, each read under the state's lock
// for that read only. Without a registered game-state server every reader
// answers none (false for match_in_progress).
#include <cstdint>
#include <optional>
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::scout {

// map.round when it is an integer of at least 0.
std::optional<std::uint64_t> latest_map_round(app::App& app);
// map.name, map.phase when they are texts.
std::optional<std::string> latest_map_name(app::App& app);
std::optional<std::string> latest_map_phase(app::App& app);
// player.team and player.name when they are texts.
std::optional<std::string> latest_player_team(app::App& app);
std::optional<std::string> latest_player_name(app::App& app);
// A ranked match is being played: map.name is a non-empty text, map.mode is
// "premier" or "competitive", player.activity is not "menu" and map.phase is
// not "gameover" (missing counts as neither).
bool match_in_progress(app::App& app);

}  // namespace qivo::scout
