#pragma once
// Milestone posts after a finished match: a new peak CS Rating (with the
// personal-best flag) and the rating change, to Discord and to Telegram.
// Each posts only when its relay's milestone switch and automation are on,
// the relay is connected and there is a line to post; the post runs in the
// background and its outcome is dropped.
#include "game/event_context.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

void post_discord_milestones(app::App& app, game::EventContext context, bool personal_best);
void post_telegram_milestones(app::App& app, game::EventContext context, bool personal_best);

}  // namespace qivo::streaming::alerts
