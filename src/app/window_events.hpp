#pragma once
// The main window is put away, never closed; the run events create the
// long-lived windows at ready and stop the camera at exit.
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace qivo::app {

class App;

inline constexpr std::string_view kMainWindow = "main";

// Closing "main" hides it; every other window and event is left alone.
void on_window_event(platform::Shell& shell, std::string_view label, platform::WindowEvent& event);

// Show, unminimise and focus "main"; each step is tried, failures dropped.
void show_main(App& app);

void on_second_instance(App& app, std::vector<std::string> args, std::string cwd);

void on_run_event(App& app, platform::RunEvent event);

}  // namespace qivo::app
