#include "lens/lens_announce.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::lens {

// The announcement comes with the lens chat commands; until then the turn is only noted.
void announce_lens_commands(app::App& app, const streaming::config::StreamingConfig&) { app::note_stand_in(app, "announce_lens_commands"); }

}  // namespace qivo::lens
