#pragma once
// The streaming engine at the start and end of a match: the new-match reset
// and the channel-title updates.
#include "game/event_context.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

// The new-match reset of the engine's per-match state.
void engine_reset_match(app::App& app);
// Renders the title template with the context and updates the channel title
// (and category) when the title automation asks for it at match start.
void update_channel_on_match_start(app::App& app, game::EventContext context);
// The same at match end, when the end-of-match refresh is on.
void update_channel_on_match_end(app::App& app, game::EventContext context);

}  // namespace qivo::streaming::engine
