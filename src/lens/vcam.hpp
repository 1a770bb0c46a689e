#pragma once
#include <string_view>

namespace qivo::app {
class App;
}

namespace qivo::lens {

// The hidden frame-source window of the virtual camera, then the camera
// reconciled with the lens settings.
void vcam_on_ready(app::App& app);
// The hidden frame-source window of the lens relay, then the relay reconciled.
void relay_on_ready(app::App& app);
// Stops the camera thread, waiting for it at most 2 s.
void shutdown_vcam(app::App& app);
void destroy_frame_source_window(app::App& app, std::string_view label);

}  // namespace qivo::lens
