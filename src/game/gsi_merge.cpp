#include "game/gsi_merge.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace qivo::game {

namespace {

bool never_stored(const std::string& key) { return key == "auth" || key == "added" || key == "previously"; }

// Removes the bookkeeping members from `value`, at any depth.
void strip_bookkeeping(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (never_stored(it.key())) {
                it = value.erase(it);
            } else {
                strip_bookkeeping(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto& v : value) strip_bookkeeping(v);
    }
}

bool replaced_whole(const std::string& key) { return key == "weapons" || key == "round_wins"; }

}  // namespace

void merge_json_deep(nlohmann::json& target, nlohmann::json source) {
    if (!target.is_object() || !source.is_object()) {
        strip_bookkeeping(source);
        target = std::move(source);
        return;
    }
    auto& into = target.get_ref<nlohmann::json::object_t&>();
    auto& from = source.get_ref<nlohmann::json::object_t&>();
    // Both objects are in key order, so the target's member of each source
    // key is found by walking on from the last one, and a new one goes in
    // where the walk stopped; only the members the post carries are
    // visited. A target far larger than the post is searched instead.
    const bool walk = into.size() <= 2 * from.size() + 16;
    auto at = into.begin();
    for (auto& [key, value] : from) {
        if (never_stored(key)) continue;
        if (walk) {
            while (at != into.end() && at->first < key) ++at;
        } else {
            at = into.lower_bound(key);
        }
        const bool found = at != into.end() && at->first == key;
        if (found && !replaced_whole(key) && at->second.is_object() && value.is_object()) {
            merge_json_deep(at->second, std::move(value));
            continue;
        }
        strip_bookkeeping(value);
        if (found) at->second = std::move(value);
        else at = into.emplace_hint(at, key, std::move(value));
    }
}

const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    const nlohmann::json* at = &root;
    for (std::string_view key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::int64_t json_int(const nlohmann::json* value) {
    if (!value) return 0;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                       : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return 0;
}

std::int64_t json_int_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    return json_int(json_at(root, path));
}

std::optional<std::string> json_text(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

std::optional<std::string> json_text_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
    return json_text(json_at(root, path));
}

GsiSnapshot gsi_snapshot(const nlohmann::json& state) {
    GsiSnapshot s;
    const nlohmann::json* round = json_at(state, {"round"});
    if (round) {
        s.round_phase = json_text_at(*round, {"phase"});
        s.bomb = json_text_at(*round, {"bomb"});
    }
    s.map_phase = json_text_at(state, {"map", "phase"});
    if (const nlohmann::json* pstate = json_at(state, {"player", "state"})) {
        s.round_kills = json_int_at(*pstate, {"round_kills"});
        s.round_killhs = json_int_at(*pstate, {"round_killhs"});
        s.health = json_int_at(*pstate, {"health"});
    }
    s.mvps = json_int_at(state, {"player", "match_stats", "mvps"});
    if (const nlohmann::json* weapon = active_weapon(state)) {
        s.weapon_name = json_text_at(*weapon, {"name"});
        s.weapon_type = json_text_at(*weapon, {"type"});
        s.weapon_state = json_text_at(*weapon, {"state"});
        s.ammo_clip = json_int_at(*weapon, {"ammo_clip"});
        s.ammo_clip_max = json_int_at(*weapon, {"ammo_clip_max"});
    }
    return s;
}

nlohmann::json gsi_hook_view(const nlohmann::json& state) {
    if (!state.is_object()) return state;
    nlohmann::json view = nlohmann::json::object();
    for (const char* block : {"map", "player", "provider", "round"})
        if (auto it = state.find(block); it != state.end()) view.emplace(block, *it);
    return view;
}

const nlohmann::json* active_weapon(const nlohmann::json& state) {
    const nlohmann::json* weapons = json_at(state, {"player", "weapons"});
    if (!weapons || !weapons->is_object()) return nullptr;
    for (const auto& weapon : *weapons) {
        if (!weapon.is_object()) continue;
        auto st = weapon.find("state");
        if (st == weapon.end() || !st->is_string()) continue;
        if (st->get_ref<const std::string&>() != "holstered") return &weapon;
    }
    return nullptr;
}

bool is_spectating(const nlohmann::json& body) {
    const nlohmann::json* provider = json_at(body, {"provider", "steamid"});
    const nlohmann::json* player = json_at(body, {"player", "steamid"});
    if (!provider || !player || !provider->is_string() || !player->is_string()) return false;
    return provider->get_ref<const std::string&>() != player->get_ref<const std::string&>();
}

}  // namespace qivo::game
