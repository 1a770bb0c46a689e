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

void set_vcam_page_status(app::App& app, std::string_view state, std::optional<std::string> detail) {
    app::note_stand_in(app, "set_vcam_page_status", [&] {
        return "[" + write_json_text(std::string(state)) + "," + (detail ? write_json_text(*detail) : "null") + "]";
    });
}

// Noted with its size only; the bytes are kept, the last frame alone.
void push_vcam_frame(app::App& app, std::string frame) {
    app::note_stand_in(app, "push_vcam_frame", [&] { return "[" + std::to_string(frame.size()) + "]"; });
    auto inbox = app.states().get<VcamFrameInbox>();
    if (!inbox) return;
    std::lock_guard lock(inbox->mu);
    ++inbox->frames;
    inbox->bytes += frame.size();
    inbox->last = std::move(frame);
}

}  // namespace qivo::lens
