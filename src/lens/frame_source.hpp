#pragma once
// The persistent off-screen web-view windows that render the lens page for
// machines: "lens-vcam" feeds the virtual camera, "lens-relay" the remote
// viewers. Created once at Ready on the idle page, then only navigated to a
// working page ("starting") and parked at the idle page ("parking"). Every
// window operation runs on the user-interface thread: the callers of
// navigate and park only post the work.
#include <string>
#include <string_view>

namespace qivo::app {
class App;
}

namespace qivo::lens {

inline constexpr std::string_view kFrameSourceTitle = "Qivo Lens Source";
inline constexpr double kOffScreen = -32000;

// True when `url` parses as an absolute URL.
bool frame_source_url_parses(std::string_view url);

// On the user-interface thread: creates the window `label` off-screen on
// `idle_url` (hidden, unfocused, no taskbar entry, no-activate tool window)
// unless it exists. False when the URL does not parse or creation fails.
bool ensure_frame_source_window(app::App& app, std::string_view label, double width, double height,
                                std::string_view idle_url);
// Post the main-thread bodies below; a failed post is dropped.
void navigate_frame_source(app::App& app, std::string_view label, std::string_view url);
void park_frame_source(app::App& app, std::string_view label, std::string_view url);

// Navigates to `url`, moves the window off-screen and shows it.
void navigate_frame_source_on_main(app::App& app, std::string_view label, std::string_view url);
// Navigates to `url` (when it parses) and hides the window.
void park_frame_source_on_main(app::App& app, std::string_view label, std::string_view url);
// "lens-vcam" on screen with the diagnostics title, or back off-screen.
void reveal_vcam_window_on_main(app::App& app, bool show);

}  // namespace qivo::lens
