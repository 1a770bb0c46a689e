#pragma once
namespace qivo::app {
class App;
}

namespace qivo::lens {

// The lens pop-out window on its idle page.
void create_lens_popout_window(app::App& app);
// Re-places the lens page in OBS when local lens takeovers are configured
// (at most once per run).
void spawn_lens_layout_reassert(app::App& app);

}  // namespace qivo::lens
