#pragma once
// The match roster: what the game link calls of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"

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

// A published roster player as the live scout searches for it: SteamID64,
// persona name (may be empty), side ("CT", "T") when known, and whether it is
// the user.
struct RosterPersona {
    std::string steam_id64;
    std::string persona;
    std::optional<std::string> side;
    bool is_self = false;
};
constexpr auto json_record(const RosterPersona*) {
    using R = RosterPersona;
    return qivo::record("RosterPersona", qivo::required("steamId64", &R::steam_id64),
                        qivo::required("persona", &R::persona), qivo::field("side", &R::side),
                        qivo::field("isSelf", &R::is_self));
}

// The published players, in roster order.
std::vector<RosterPersona> published_personas(app::App& app);

}  // namespace qivo::scout
