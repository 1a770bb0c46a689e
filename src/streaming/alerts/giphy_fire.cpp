// Stand-in until the GIF player is built: it notes its call only.
#include "streaming/alerts/giphy_fire.hpp"

#include "app/stand_in_db.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::alerts {

void fire_giphy_cs2_triggers(app::App& app, config::TriggerEvent event, const game::EventContext&,
                             const GiphyConfig&) {
    app::note_db_stand_in(app, "fire_giphy_cs2_triggers", [&] { return "[" + write_json_text(event) + "]"; });
}

}  // namespace qivo::streaming::alerts
