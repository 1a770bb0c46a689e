// Until the full event context of the game link is in: the map and mode of
// the state only.
#include <nlohmann/json.hpp>

#include "game/event_context.hpp"

namespace qivo::game {

EventContext build_event_context(app::App&, const nlohmann::json& state) {
    EventContext context;
    if (auto map = state.find("map"); map != state.end() && map->is_object()) {
        if (auto name = map->find("name"); name != map->end() && name->is_string()) context.map = name->get<std::string>();
        if (auto mode = map->find("mode"); mode != map->end() && mode->is_string()) context.mode = mode->get<std::string>();
    }
    return context;
}

}  // namespace qivo::game
