#pragma once
// Lenses on game events: what the trigger engine calls of them.
#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

// Applies the game-event lens triggers of `lenses` whose event this is and
// whose conditions hold.
void fire_lens_for_cs2_event(app::App& app, streaming::config::TriggerEvent event,
                             const game::EventContext& context, const LensesConfig& lenses);

}  // namespace qivo::lens
