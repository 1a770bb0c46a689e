#pragma once
// The merge rule of the game's posts written plainly, a member looked up by
// name at each step and every value copied: the reference that the stored
// state is compared with.
#include <string>

#include <nlohmann/json.hpp>

namespace qivo::game::plain {

inline bool bookkeeping(const std::string& key) { return key == "auth" || key == "added" || key == "previously"; }

inline nlohmann::json cleaned(const nlohmann::json& value) {
    using nlohmann::json;
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!bookkeeping(it.key())) out[it.key()] = cleaned(*it);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& v : value) out.push_back(cleaned(v));
        return out;
    }
    return value;
}

inline void merged(nlohmann::json& target, const nlohmann::json& source) {
    if (!target.is_object() || !source.is_object()) {
        target = cleaned(source);
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        const std::string& key = it.key();
        if (bookkeeping(key)) continue;
        if (key != "weapons" && key != "round_wins" && target.contains(key) && target[key].is_object() &&
            it->is_object())
            merged(target[key], *it);
        else
            target[key] = cleaned(*it);
    }
}

}  // namespace qivo::game::plain
