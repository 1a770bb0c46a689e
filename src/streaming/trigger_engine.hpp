#pragma once
// The trigger engine: a game event becomes the features' work and the
// matching rules' chat posts.
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "game/event_context.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// Fires a trigger event with its context; unknown names are ignored.
void engine_fire(app::App& app, std::string_view event, game::EventContext context);

// Fires the round moments of the round that ended (see detect_round_end),
// with the context of the merged game state.
void fire_round_end_moments(app::App& app, bool won, std::int64_t own_score, std::int64_t enemy_score,
                            const nlohmann::json& merged);

}  // namespace qivo::streaming::engine
