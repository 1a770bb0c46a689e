#pragma once
// The match roster: what the game link calls of it.
#include <cstdint>
#include <optional>
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::scout {

// Per accepted post, from the merged game state: tracks the map and resets
// the roster session on a map change or a requeue.
void roster_on_gsi_state(app::App& app, std::optional<std::string> steam_id, std::optional<std::string> team,
                         std::optional<std::string> mode, std::optional<std::string> map);

// Records a spectated teammate (SteamID64 text and optional name).
void roster_note_teammate(app::App& app, std::string steam_id, std::optional<std::string> name);

// Integer means over the enemy players that have a value; none when none has.
std::optional<std::int64_t> roster_enemy_avg_rating(app::App& app);
std::optional<std::int64_t> roster_enemy_avg_faceit_elo(app::App& app);

}  // namespace qivo::scout
