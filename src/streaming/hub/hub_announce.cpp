#include "streaming/hub/hub_announce.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::hub {

// The announcement comes with the hub session; until then the turn is only noted.
void tick_hub_announce(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "tick_hub_announce"); }

}  // namespace qivo::streaming::hub
