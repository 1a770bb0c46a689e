// Stand-ins until the chat bot is built: they note their calls.
#include "streaming/bot/predictions.hpp"

#include <fmt/format.h>

#include "app/stand_in_db.hpp"

namespace qivo::streaming::bot {

void auto_start_prediction(app::App& app, game::EventContext context) {
    app::note_db_stand_in(app, "auto_start_prediction", [&] { return fmt::format("[{}]", write_json_text(context)); });
}

void auto_resolve_prediction(app::App& app, MatchOutcome outcome) {
    app::note_db_stand_in(app, "auto_resolve_prediction",
                          [&] { return fmt::format("[\"{}\"]", match_outcome_name(outcome)); });
}

}  // namespace qivo::streaming::bot
