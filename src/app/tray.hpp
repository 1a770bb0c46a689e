#pragma once
// The notification-area icon: a left click brings the main window back; its
// menu shows the window, toggles the crosshair overlay or quits.
#include <string_view>

#include "core/result.hpp"
#include "platform/shell.hpp"

namespace qivo::app {

class App;

inline constexpr std::string_view kTrayId = "qivo-tray";
inline constexpr std::string_view kTrayTooltip = "Qivo \u2014 competitive companion for CS2";

platform::TrayConfig tray_config(App& app);
Status create_tray(App& app);

void on_tray_menu_event(App& app, std::string_view id);
void on_tray_icon_event(App& app, const platform::TrayEvent& event);

}  // namespace qivo::app
