// Stand-in until the effects player is built: it notes its call.
#include "streaming/engine/engine_hooks.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::engine {

void publish_effects_status(app::App& app) { app::note_stand_in(app, "publish_effects_status"); }

}  // namespace qivo::streaming::engine
