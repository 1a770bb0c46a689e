// Stand-in until polls are built: it notes its call only.
#include "streaming/bot/polls.hpp"

#include "app/stand_in_db.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::bot {

void auto_start_poll(app::App& app, config::TriggerEvent event, const game::EventContext&) {
    app::note_db_stand_in(app, "auto_start_poll", [&] { return "[" + write_json_text(event) + "]"; });
}

}  // namespace qivo::streaming::bot
