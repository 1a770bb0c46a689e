/*
 * Keeps the main window alive across close requests, brings it back on demand and runs the hooks
 * tied to the shell's run events.
 */
#include "app/window_events.hpp"

#include "app/app.hpp"

namespace qivo::app {

void on_window_event(platform::Shell& shell, std::string_view label, platform::WindowEvent& event) {
    if (label != kMainWindow || event.kind != platform::WindowEventKind::CloseRequested) return;
    // Without this the close would go ahead and show_main would later find no window.
    event.prevent_close();
    (void)shell.hide(label);
}

void show_main(App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kMainWindow)) return;
    (void)shell.show(kMainWindow);
    (void)shell.unminimize(kMainWindow);
    (void)shell.focus(kMainWindow);
}

void on_second_instance(App& app, std::vector<std::string> /*args*/, std::string /*cwd*/) { show_main(app); }

void on_run_event(App& app, platform::RunEvent event) {
    // Hooks may be unset, and calling an empty std::function would throw.
    auto call = [&app](const std::function<void(App&)>& step) {
        if (step) step(app);
    };
    switch (event) {
        case platform::RunEvent::Ready:
            call(app.hooks.create_live_scout_windows);
            call(app.hooks.vcam_on_ready);
            call(app.hooks.relay_on_ready);
            call(app.hooks.create_lens_popout_window);
            call(app.hooks.spawn_lens_layout_reassert);
            break;
        case platform::RunEvent::Exit:
            call(app.hooks.shutdown_vcam);
            // This hook also takes a window label, so it does not fit call and needs its own check
            // for being set.
            if (app.hooks.destroy_frame_source_window) app.hooks.destroy_frame_source_window(app, "lens-relay");
            break;
    }
}

}  // namespace qivo::app
