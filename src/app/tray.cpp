/*
 * Builds the tray icon's configuration and turns its menu and mouse events into calls on the shell
 * and the main window.
 */
#include "app/tray.hpp"

#include "app/app.hpp"
#include "app/window_events.hpp"

namespace qivo::app {

platform::TrayConfig tray_config(App& app) {
    platform::TrayConfig cfg;
    cfg.id = std::string(kTrayId);
    cfg.tooltip = std::string(kTrayTooltip);
    cfg.icon = app.context().default_window_icon;
    cfg.menu = {
        platform::MenuItem::item("show", "Show Qivo"),
        platform::MenuItem::item("toggle_overlay", "Toggle crosshair"),
        platform::MenuItem::separator_item(),
        platform::MenuItem::item("quit", "Quit"),
    };
    cfg.menu_on_left_click = false;
    // Both callbacks keep a reference to app, so it must outlive the shell's use of this
    // configuration.
    cfg.on_menu_event = [&app](std::string_view id) { on_tray_menu_event(app, id); };
    cfg.on_icon_event = [&app](const platform::TrayEvent& ev) { on_tray_icon_event(app, ev); };
    return cfg;
}

Status create_tray(App& app) { return app.shell().create_tray(tray_config(app)); }

// The ids must match those in tray_config; an unknown id does nothing.
void on_tray_menu_event(App& app, std::string_view id) {
    if (id == "show") {
        show_main(app);
    } else if (id == "toggle_overlay") {
        (void)app.shell().emit("tray:toggle-crosshair", "null");
    } else if (id == "quit") {
        app.shell().exit(0);
    }
}

void on_tray_icon_event(App& app, const platform::TrayEvent& event) {
    // Press and release carry different states; acting on the release alone shows the window once
    // per click.
    if (event.kind == platform::TrayEvent::Kind::Click && event.button == platform::MouseButton::Left &&
        event.state == platform::ButtonState::Up)
        show_main(app);
}

}  // namespace qivo::app
