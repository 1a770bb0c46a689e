#pragma once
// The roster's outer surface: the inputs of the game link and the scoreboard
// reading, the commands that reset, rescan or read the roster, and the small
// queries through which other subsystems read it. Each takes the roster
// state's locks one at a time and never calls out to the network.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_view.hpp"
#include "scout/roster_state.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::scout {

// Per accepted post, from the merged game state: tracks the map and resets
// the roster session on a map change or a requeue. `steam_id` is the
// account playing (provider.steamid); `self_name` the name the game gives
// the user in its own posts (player.name while the player block is the
// user's own), none while it names no one.
void roster_on_gsi_state(app::App& app, std::optional<std::string> steam_id, std::optional<std::string> team,
                         std::optional<std::string> mode, std::optional<std::string> map,
                         std::optional<std::string> self_name = std::nullopt);

// Records a teammate the game state showed (SteamID64 text and optional
// name); publishes when the teammate or the name is new.
void roster_note_teammate(app::App& app, std::string steam_id, std::optional<std::string> name);

// Integer means (truncated toward zero) over the players not on the user's
// team that have a value; none when none has.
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
// (SteamID64, rating) and players shown without one. The first reading of a
// player is final for the session; publishes when anything was new.
void roster_apply_scoreboard_ocr(app::App& app, const std::vector<std::pair<std::string, std::int64_t>>& resolved,
                                 const std::vector<std::string>& unranked);
// The SteamID64s of the user's team, when the roster knows them.
std::optional<std::set<std::string>> roster_own_team(app::App& app);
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
// The command `scout_reset`: forgets the session's listing, teammates and
// scoreboard readings, skips the console log to its current end, clears the
// live scout's strip and dossier, and publishes again.
void scout_reset(app::App& app);
// The command `scoreboard_rescan`: as `scout_reset`, but keeps the accepted
// listing, the user's team and the teammates, and leaves the console log
// and the scout log alone.
void scoreboard_rescan(app::App& app);
// The command `roster_get_live`: the published players, whether a Steam Web
// API key is stored and whether the roster session is active.
RosterLiveSnapshot roster_get_live(app::App& app);

// The published players, in roster order.
std::vector<RosterPersona> published_personas(app::App& app);

// The hub views of the published players while the roster session is
// active; else none.
std::vector<json> roster_hub_snapshot(app::App& app);

// The number of players the match should have: the count the accepted
// listing announced, else twice the team size.
std::uint64_t roster_expected_players(app::App& app);

// Binds `scout_reset` and `roster_get_live`.
void bind_roster_commands(app::Dispatcher& d);

}  // namespace qivo::scout
