#pragma once
// The game posts its state in pieces; every accepted post is deep-merged into
// one state. The readers here are shared by the post handler, the event
// context and the highlight log.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_flat.hpp"

namespace qivo::game {

// Merges the post `source` into `target`: objects merge member by member;
// "weapons" and "round_wins" are replaced whole; anything else that is not
// object-into-object replaces. Members the source does not name are kept; a
// null in the source is stored. The bookkeeping members "auth" (which holds
// the link's token), "added" and "previously" never enter the state, at any
// depth, also inside a value that replaces. Of a name repeated in one of the
// post's objects the last member counts, as when the text is read into a
// value. `left_out`, when not empty, names a member of the post's top level
// that is left out as if the post did not carry it.
//
// The post's values are written over the stored ones in place: a stored
// string, array or object that a value replaces is overwritten where it can
// be rather than freed and made anew, so that a post shaped like the last
// one costs few allocations.
void merge_json_deep(nlohmann::json& target, const FlatJson& source, std::string_view left_out = {});

// The same for a post held as a value (written out and read back first).
void merge_json_deep(nlohmann::json& target, const nlohmann::json& source);

// The value at a path of member names, or null when a step meets a
// non-object or a missing member.
const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<std::string_view> path);

// An integer that fits in signed 64 bits; 0 for anything else (missing, a
// float, a string, an unsigned integer above the signed maximum).
std::int64_t json_int(const nlohmann::json* value);
std::int64_t json_int_at(const nlohmann::json& root, std::initializer_list<std::string_view> path);

// A copy of a JSON string; none for anything else.
std::optional<std::string> json_text(const nlohmann::json* value);
std::optional<std::string> json_text_at(const nlohmann::json& root, std::initializer_list<std::string_view> path);

// The fields of the state that the post handler compares before and after a
// merge. Without an active weapon the weapon texts are absent and the ammo
// counts 0.
struct GsiSnapshot {
    std::optional<std::string> round_phase;  // round.phase
    std::optional<std::string> map_phase;    // map.phase
    std::optional<std::string> bomb;         // round.bomb
    std::int64_t round_kills = 0;            // player.state.round_kills
    std::int64_t round_killhs = 0;           // player.state.round_killhs
    std::int64_t health = 0;                 // player.state.health
    std::int64_t mvps = 0;                   // player.match_stats.mvps
    std::optional<std::string> weapon_name;
    std::optional<std::string> weapon_type;
    std::optional<std::string> weapon_state;
    std::int64_t ammo_clip = 0;
    std::int64_t ammo_clip_max = 0;

    bool operator==(const GsiSnapshot&) const = default;
};

GsiSnapshot gsi_snapshot(const nlohmann::json& state);

// Makes `view` the part of the state that the post's hooks and the event
// context read: copies of its "provider", "map", "round" and "player" blocks
// (those present), leaving out the other players, the grenades and the rest
// that a spectator's post carries. A state that is not an object is copied
// whole. The copy is written over what `view` holds (the last post's view)
// where its shape allows. A hook that comes to read another block adds it
// here.
void gsi_hook_view(const nlohmann::json& state, nlohmann::json& view);

// The first member of player.weapons (in key order) that is an object whose
// "state" is a string other than "holstered"; null when there is none.
const nlohmann::json* active_weapon(const nlohmann::json& state);

// The post shows another player than the one who runs the game:
// provider.steamid and player.steamid are both strings and differ.
bool is_spectating(const FlatJson& body);

}  // namespace qivo::game
