#pragma once
// The game-state server's shared state. So far only the part that readers of
// the game state need: the latest state, deep-merged from the game's posts
// (an empty object after a disconnect), behind its own lock. A reader takes
// a copy (or the value it needs) under the lock and releases it at once.
#include <nlohmann/json.hpp>

#include <mutex>

namespace qivo::game {

struct GsiShared {
    mutable std::mutex latest_mu;
    nlohmann::json latest = nlohmann::json::object();
};

}  // namespace qivo::game
