#pragma once
#include "core/result.hpp"

namespace qivo::app {
class App;
}  // namespace qivo::app

namespace qivo::program {

using app::App;

// Runs once on the event-loop thread when the application is ready: creates
// the shared states, starts the workers and ends with the tray. An error
// stops the program.
Status setup_hook(App& app);

}  // namespace qivo::program
