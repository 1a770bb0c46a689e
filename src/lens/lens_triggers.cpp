// Stand-in until the lens triggers are built: it notes its call only.
#include "lens/lens_triggers.hpp"

#include "app/stand_in_db.hpp"
#include "core/json_record.hpp"

namespace qivo::lens {

void fire_lens_for_cs2_event(app::App& app, streaming::config::TriggerEvent event, const game::EventContext&,
                             const LensesConfig&) {
    app::note_db_stand_in(app, "fire_lens_for_cs2_event", [&] { return "[" + write_json_text(event) + "]"; });
}

}  // namespace qivo::lens
