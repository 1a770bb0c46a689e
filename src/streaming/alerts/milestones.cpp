// Stand-ins until the alerts and relays are built: they note their calls.
#include "streaming/alerts/milestones.hpp"

#include <fmt/format.h>

#include "app/stand_in_db.hpp"

namespace qivo::streaming::alerts {

void post_discord_milestones(app::App& app, game::EventContext context, bool personal_best) {
    app::note_db_stand_in(app, "post_discord_milestones",
                          [&] { return fmt::format("[{},{}]", write_json_text(context), personal_best); });
}

void post_telegram_milestones(app::App& app, game::EventContext context, bool personal_best) {
    app::note_db_stand_in(app, "post_telegram_milestones",
                          [&] { return fmt::format("[{},{}]", write_json_text(context), personal_best); });
}

}  // namespace qivo::streaming::alerts
