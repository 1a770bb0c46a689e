#pragma once
// Chat bot and engagement: the Twitch poll a game event may start.
#include "game/event_context.hpp"
#include "streaming/config/config_enums.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// The trigger engine's poll hook: starts the automatic poll of the event
// when the poll settings ask for one.
void auto_start_poll(app::App& app, config::TriggerEvent event, const game::EventContext& context);

}  // namespace qivo::streaming::bot
