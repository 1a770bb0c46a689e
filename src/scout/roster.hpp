#pragma once
// The match roster: what the game link calls of it.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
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

// What the scoreboard reading hands the roster: players read with a rating
// (SteamID64, rating) and players shown without one.
void roster_apply_scoreboard_ocr(app::App& app, const std::vector<std::pair<std::string, std::int64_t>>& resolved,
                                 const std::vector<std::string>& unranked);
// The SteamID64s of the user's team, when the roster knows them.
std::optional<std::set<std::string>> roster_team_set(app::App& app);
// Whether the roster session is active (a console status listing was
// accepted).
bool roster_has_session(app::App& app);
// Counts one scoreboard reading attempt; `settled` when it read a settled
// board.
void roster_count_ocr_attempt(app::App& app, bool settled);
// Readings the roster session allows: more than this many resolved ones, or
// more than this many unresolved ones, spend its budget.
inline constexpr std::uint32_t kOcrResolvedBudget = 2;
inline constexpr std::uint32_t kOcrUnresolvedBudget = 9;
// No further scoreboard reading is needed: the budget is spent, or the
// session is active and every published player has a rating or is unranked.
bool roster_ocr_done(app::App& app);
// Drops the cached players and scoreboard readings and starts over.
void scoreboard_rescan(app::App& app);

// The published players, in roster order.
std::vector<RosterPersona> published_personas(app::App& app);

}  // namespace qivo::scout
