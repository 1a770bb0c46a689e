#include "lens/lens_popout.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::lens {

// Owned by the lens hub; nothing to do until it exists.
void create_lens_popout_window(app::App&) {}
// Noted for tests until the lens hub places its page in OBS.
void spawn_lens_layout_reassert(app::App& app) { app::note_stand_in(app, "spawn_lens_layout_reassert"); }

}  // namespace qivo::lens
