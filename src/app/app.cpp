#include "app/app.hpp"

#include "app/telemetry.hpp"

namespace qivo::app {

App::App(platform::Shell& shell, web::AppContext context, Clock& clock, RuntimeOptions runtime)
    : shell_(shell), context_(std::move(context)), clock_(clock), runtime_(clock, runtime) {}

App::~App() { shutdown(); }

void App::shutdown() {
    // Queued reports would outlive what they read.
    if (auto reports = states_.get<UsageReports>()) reports->close();
    workers_.stop_all();
    runtime_.shutdown();
}

}  // namespace qivo::app
