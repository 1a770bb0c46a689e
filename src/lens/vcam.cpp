#include "lens/vcam.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::lens {

// The camera engine keeps the live status; until it exists the camera is in
// its initial state.
VcamStatus vcam_status(app::App&) { return VcamStatus{}; }

// The camera engine and the relay own these steps; until they exist there is
// no camera to start or stop and no frame-source window.
void vcam_on_ready(app::App&) {}
void relay_on_ready(app::App&) {}
void shutdown_vcam(app::App&) {}
void destroy_frame_source_window(app::App&, std::string_view) {}

// Noted for tests until the camera engine and the relay exist.
void reconcile_vcam(app::App& app, const LensesConfig& config) {
    app::note_stand_in(app, "reconcile_vcam", [&] { return "[" + write_json_text(config.virtual_cam) + "]"; });
}
void reconcile_relay(app::App& app, const LensesConfig& config) {
    app::note_stand_in(app, "reconcile_relay", [&] { return "[" + write_json_text(config.remote_relay) + "]"; });
}

}  // namespace qivo::lens
