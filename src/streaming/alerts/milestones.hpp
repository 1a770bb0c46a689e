#pragma once
// Milestone posts after a finished match (new peak rating, rating change).
#include "game/event_context.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

void post_discord_milestones(app::App& app, game::EventContext context, bool personal_best);
void post_telegram_milestones(app::App& app, game::EventContext context, bool personal_best);

}  // namespace qivo::streaming::alerts
