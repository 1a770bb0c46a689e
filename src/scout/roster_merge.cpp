// The merged roster. With an accepted console listing the listing decides
// who plays and in which order (co-play entries, friends and game-state
// names only lend identities) and also tells the user's team; without one
// the co-play entries come first, then the teammates game state has shown.
// The candidates are enriched without any lock held and stored only when no
// reset or new listing came in meanwhile.
#include "scout/roster_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "scout/roster_enrich.hpp"
#include "scout/roster_state.hpp"
#include "steam/steam_api.hpp"

namespace qivo::scout {

namespace {

constexpr std::uint32_t kFirstSlotId = 65280;

CoplayEntry new_entry(std::string identity, std::string name, std::int64_t coplay_time, bool is_self) {
    CoplayEntry e;
    e.account_id = account_id_from_steam_id(identity);
    e.steam_id64 = std::move(identity);
    e.persona = std::move(name);
    e.coplay_time = coplay_time;
    e.is_self = is_self;
    return e;
}

std::string placeholder(std::string_view listed_name) { return "name:" + std::string(listed_name); }

// Keyed by the trimmed name; blank names are left out and the first entry
// of a name wins.
template <class V>
using NameTable = std::unordered_map<std::string, V>;

template <class V>
void put_name(NameTable<V>& table, std::string_view name, V value) {
    const std::string_view key = trim_ws(name);
    if (!key.empty()) table.try_emplace(std::string(key), std::move(value));
}

template <class V>
const V* find_name(const NameTable<V>& table, std::string_view key) {
    auto it = table.find(std::string(key));
    return it == table.end() ? nullptr : &it->second;
}

// What the status path works from, copied part by part.
struct StatusInputs {
    std::vector<CoplayEntry> entries;
    std::vector<CoplayFriend> friends;
    std::unordered_map<std::string, std::string> gsi_name_ids;
    std::optional<std::string> self_steam_id;
    std::optional<std::string> self_name;
};

// The user's row of the listing, by what names the user most surely: the
// name the game's own posts give the user, the co-play reading's own
// persona, the row the game lists at its loopback address (the player on
// this machine). The header's slot is no row id (a listen game's header
// names "slot 3" while the user's row, at loopback:0, has an id of its
// own), so it is asked only when nothing else names the user. None when no
// row is the user's.
std::optional<std::size_t> self_row_of(const StatusBlock& block, const std::optional<std::string_view>& post_name,
                                       const std::optional<std::string_view>& coplay_name) {
    const auto& rows = block.rows;
    const auto first = [&](auto&& pred) -> std::optional<std::size_t> {
        auto it = std::find_if(rows.begin(), rows.end(), pred);
        if (it == rows.end()) return std::nullopt;
        return static_cast<std::size_t>(it - rows.begin());
    };
    const auto named = [&](std::string_view name) {
        return first([&](const auto& row) { return trim_ws(row.name) == name; });
    };
    if (post_name)
        if (auto at = named(*post_name)) return at;
    if (coplay_name)
        if (auto at = named(*coplay_name)) return at;
    if (auto at = first([](const auto& row) { return row.local; })) return at;
    if (post_name || coplay_name || !block.slot) return std::nullopt;
    return first([&](const auto& row) { return row.user_id == *block.slot; });
}

// One candidate per listed row, in listing order; a row whose identity an
// earlier row already has is dropped. Only the user's row carries the
// user's identity: the SteamID the game's posts name wins over the co-play
// reading's, and another row that the tables would give it is kept by its
// name.
std::vector<CoplayEntry> status_candidates(const StatusBlock& block, const StatusInputs& in, std::int64_t now) {
    const CoplayEntry* coplay_self = nullptr;
    NameTable<const CoplayEntry*> coplay_names;
    for (const CoplayEntry& e : in.entries) {
        if (e.is_self) {
            if (!coplay_self) coplay_self = &e;
        } else {
            put_name(coplay_names, e.persona, &e);
        }
    }
    std::optional<std::string_view> self_persona;
    if (coplay_self && !trim_ws(coplay_self->persona).empty()) self_persona = trim_ws(coplay_self->persona);
    std::optional<std::string_view> post_name;
    if (in.self_name && !trim_ws(*in.self_name).empty()) post_name = trim_ws(*in.self_name);

    NameTable<std::string> friend_names;
    for (const auto& [id, persona] : in.friends) put_name(friend_names, persona, id);
    NameTable<std::string> gsi_names;
    for (const auto& [name, id] : in.gsi_name_ids) put_name(gsi_names, name, id);

    const std::optional<std::size_t> self_row = self_row_of(block, post_name, self_persona);
    std::optional<std::string> self_id = in.self_steam_id;
    if (!self_id && self_row && coplay_self) self_id = coplay_self->steam_id64;

    std::vector<CoplayEntry> out;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < block.rows.size(); ++i) {
        const auto& row = block.rows[i];
        const std::string_view key = trim_ws(row.name);
        CoplayEntry candidate;
        if (self_row == i) {
            if (coplay_self) {
                candidate = *coplay_self;
                // The name the game gives the user is the one its listing shows.
                if (trim_ws(candidate.persona).empty() || (post_name && key == *post_name)) candidate.persona = row.name;
                if (in.self_steam_id && *in.self_steam_id != candidate.steam_id64) {
                    candidate.steam_id64 = *in.self_steam_id;
                    candidate.account_id = account_id_from_steam_id(candidate.steam_id64);
                }
            } else {
                candidate = new_entry(in.self_steam_id.value_or(placeholder(row.name)), row.name, now, true);
            }
        } else if (auto coplay = find_name(coplay_names, key)) {
            candidate = **coplay;
            candidate.persona = row.name;
            candidate.is_self = false;
            candidate.from_party = false;
        } else if (auto id = find_name(friend_names, key)) {
            candidate = new_entry(*id, row.name, now, false);
        } else if (auto gsi_id = find_name(gsi_names, key)) {
            candidate = new_entry(*gsi_id, row.name, now, false);
        } else {
            candidate = new_entry(placeholder(row.name), row.name, now, false);
        }
        if (self_row && self_row != i && self_id && candidate.steam_id64 == *self_id)
            candidate = new_entry(placeholder(row.name), row.name, now, false);
        if (seen.insert(candidate.steam_id64).second) out.push_back(std::move(candidate));
    }
    return out;
}

// The user's side of the listing: by the slot ids when every row has one of
// the 2 × team_size slot ids (a side may be short by up to two players), else
// by the block of team_size rows that holds the user when the listing is
// full; none when it cannot be told.
std::optional<std::set<std::string>> own_team_of(const StatusBlock& block, const std::vector<CoplayEntry>& candidates,
                                                  std::uint32_t team_size) {
    const std::size_t n = candidates.size();
    const std::size_t m = team_size;
    if (n != block.rows.size() || m == 0) return std::nullopt;
    auto self = std::find_if(candidates.begin(), candidates.end(), [](const CoplayEntry& c) { return c.is_self; });
    if (self == candidates.end()) return std::nullopt;
    const std::size_t s = static_cast<std::size_t>(self - candidates.begin());

    const bool slot_ids = std::all_of(block.rows.begin(), block.rows.end(), [&](const auto& row) {
        return row.user_id >= kFirstSlotId && row.user_id - kFirstSlotId < 2 * m;
    });
    if (n + 2 >= 2 * m && n <= 2 * m && slot_ids) {
        const auto first_side = [&](std::size_t i) { return block.rows[i].user_id - kFirstSlotId < m; };
        std::set<std::string> team;
        for (std::size_t i = 0; i < n; ++i)
            if (first_side(i) == first_side(s)) team.insert(candidates[i].steam_id64);
        if (team.empty() || team.size() >= n) return std::nullopt;
        return team;
    }
    if (n == 2 * m) {
        const std::size_t start = s - s % m;
        std::set<std::string> team;
        for (std::size_t i = start; i < start + m; ++i) team.insert(candidates[i].steam_id64);
        return team;
    }
    return std::nullopt;
}

// The co-play entries as reported, then each game-state teammate not among
// them, named as the co-play friends name him.
std::vector<CoplayEntry> coplay_candidates(RosterState& state) {
    std::vector<CoplayEntry> out = copy_locked(state.coplay_entries_mu, state.coplay_entries);
    std::set<std::string> teammates;
    {
        std::lock_guard lock(state.session_mu);
        teammates = state.session.gsi_teammates;
    }
    std::unordered_map<std::string, std::string> friend_persona;
    for (auto& [id, persona] : copy_locked(state.coplay_friends_mu, state.coplay_friends))
        friend_persona.insert_or_assign(std::move(id), std::move(persona));

    std::unordered_set<std::string> seen;
    for (const CoplayEntry& e : out) seen.insert(e.steam_id64);
    for (const std::string& id : teammates) {
        if (!seen.insert(id).second) continue;
        auto it = friend_persona.find(id);
        out.push_back(new_entry(id, it == friend_persona.end() ? std::string() : it->second, 0, false));
    }
    return out;
}

}  // namespace

void roster_merge(app::App& app) {
    auto state = app.states().get<RosterState>();
    if (!state) return;
    const std::string key = steam::stored_steam_api_key(app);
    const std::uint64_t generation = state->generation.load();

    std::optional<StatusBlock> block;
    {
        std::lock_guard lock(state->session_mu);
        block = state->session.status_block;
    }

    std::vector<CoplayEntry> candidates;
    std::optional<std::set<std::string>> own_team;
    if (block) {
        StatusInputs in;
        in.entries = copy_locked(state->coplay_entries_mu, state->coplay_entries);
        in.friends = copy_locked(state->coplay_friends_mu, state->coplay_friends);
        std::uint32_t team_size = 0;
        {
            std::lock_guard lock(state->session_mu);
            in.gsi_name_ids = state->session.gsi_name_ids;
            in.self_steam_id = state->session.self_steam_id;
            in.self_name = state->session.self_name;
        }
        candidates = status_candidates(*block, in, unix_now_secs(app.clock()));
        {
            std::lock_guard lock(state->session_mu);
            team_size = state->session.team_size;
        }
        own_team = own_team_of(*block, candidates, team_size);
    } else {
        candidates = coplay_candidates(*state);
    }

    std::vector<RosterPlayer> players = roster_enrich(app, candidates, key);

    {
        std::lock_guard lock(state->merged_mu);
        if (state->generation.load() != generation) return;
        state->merged_players = std::move(players);
    }
    if (!block) return;
    std::lock_guard lock(state->session_mu);
    if (state->generation.load() == generation) state->session.own_team = std::move(own_team);
}

}  // namespace qivo::scout
