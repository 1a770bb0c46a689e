#include "streaming/hub/hub_announce.hpp"

#include "app/stand_in_db.hpp"

namespace qivo::streaming::hub {

// The announcement comes with the hub session; until then the turn is only noted.
void tick_hub_announce(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "tick_hub_announce"); }

}  // namespace qivo::streaming::hub

namespace qivo::streaming::hub {

void announce_hub_on_match_start(app::App& app) { app::note_db_stand_in(app, "announce_hub_on_match_start"); }

}  // namespace qivo::streaming::hub
