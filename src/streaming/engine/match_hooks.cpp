// Stand-ins until the streaming engine is built: they note their calls.
#include "streaming/engine/match_hooks.hpp"

#include <fmt/format.h>

#include "app/stand_in_db.hpp"

namespace qivo::streaming::engine {

// Only the name is noted, as there is no argument besides the app.
void engine_reset_match(app::App& app) {
    app::note_db_stand_in(app, "engine_reset_match");
}

// The lambda gives the call's one argument as a one-element JSON array. It borrows `context` by
// reference, so it may run only while this call lasts.
void update_channel_on_match_start(app::App& app, game::EventContext context) {
    app::note_db_stand_in(app, "update_channel_on_match_start",
                          [&] { return fmt::format("[{}]", write_json_text(context)); });
}

void update_channel_on_match_end(app::App& app, game::EventContext context) {
    app::note_db_stand_in(app, "update_channel_on_match_end",
                          [&] { return fmt::format("[{}]", write_json_text(context)); });
}

}  // namespace qivo::streaming::engine
