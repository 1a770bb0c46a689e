#pragma once
// The game posts its state in pieces; every accepted post is deep-merged into
// one state.
#include <nlohmann/json.hpp>

namespace qivo::game {

// Merges `source` into `target`: objects merge member by member; "auth",
// "added" and "previously" never enter; "weapons" and "round_wins" are
// replaced whole; anything else that is not object-into-object replaces.
void merge_json_deep(nlohmann::json& target, const nlohmann::json& source);

}  // namespace qivo::game
