/*
 * Fills the table of start and exit steps with lambdas that capture nothing and receive the
 * application when called, so building the table runs no step and ties it to no application
 * object. Members not assigned here keep the defaults of LifecycleHooks.
 */
#include "program/lifecycle_hooks.hpp"

#include "lens/lens_obs_commands.hpp"
#include "lens/lens_popout.hpp"
#include "lens/vcam.hpp"
#include "scout/live_scout_windows.hpp"

namespace qivo::program {

app::LifecycleHooks lifecycle_owners() {
    using app::App;
    app::LifecycleHooks h;
    h.create_live_scout_windows = [](App& app) { scout::create_live_scout_windows(app); };
    h.vcam_on_ready = [](App& app) { lens::vcam_on_ready(app); };
    h.relay_on_ready = [](App& app) { lens::relay_on_ready(app); };
    h.create_lens_popout_window = [](App& app) { lens::create_lens_popout_window(app); };
    h.spawn_lens_layout_reassert = [](App& app) { lens::spawn_lens_layout_reassert(app); };
    h.shutdown_vcam = [](App& app) { lens::shutdown_vcam(app); };
    h.destroy_frame_source_window = [](App& app, std::string_view label) { lens::destroy_frame_source_window(app, label); };
    return h;
}

}  // namespace qivo::program
