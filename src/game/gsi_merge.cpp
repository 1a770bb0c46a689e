#include "game/gsi_merge.hpp"

namespace qivo::game {

void merge_json_deep(nlohmann::json& target, const nlohmann::json& source) {
    if (!target.is_object() || !source.is_object()) {
        target = source;
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        const std::string& key = it.key();
        if (key == "auth" || key == "added" || key == "previously") continue;
        if (key == "weapons" || key == "round_wins") {
            target[key] = it.value();
            continue;
        }
        auto existing = target.find(key);
        if (existing != target.end() && existing->is_object() && it->is_object()) {
            merge_json_deep(*existing, *it);
        } else {
            target[key] = it.value();
        }
    }
}

}  // namespace qivo::game
