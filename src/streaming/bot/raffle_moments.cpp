// Stand-ins until the chat bot is built: they note their calls only.
#include "streaming/bot/raffle_moments.hpp"

#include "app/stand_in_db.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::bot {

void run_round_raffle_moments(app::App& app) { app::note_stand_in(app, "run_round_raffle_moments"); }

void clear_round_raffle_moments(app::App& app) { app::note_stand_in(app, "clear_round_raffle_moments"); }

void record_raffle_moment(app::App& app, config::TriggerEvent event) {
    app::note_db_stand_in(app, "record_raffle_moment", [&] { return "[" + write_json_text(event) + "]"; });
}

void reset_engage_for_new_match(app::App& app) { app::note_db_stand_in(app, "reset_engage_for_new_match"); }

}  // namespace qivo::streaming::bot
