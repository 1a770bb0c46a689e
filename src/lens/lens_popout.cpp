#include "lens/lens_popout.hpp"

namespace qivo::lens {

// Owned by the lens hub; nothing to do until it exists.
void create_lens_popout_window(app::App&) {}
void spawn_lens_layout_reassert(app::App&) {}

}  // namespace qivo::lens
