#pragma once
// GIFs on game events: what the trigger engine calls of them.
#include "game/event_context.hpp"
#include "streaming/alerts/giphy_config.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// Plays the game-event GIF triggers of `giphy` whose event this is and whose
// conditions hold.
void fire_giphy_cs2_triggers(app::App& app, config::TriggerEvent event, const game::EventContext& context,
                             const GiphyConfig& giphy);

}  // namespace qivo::streaming::alerts
