#pragma once
// The application handle: the shell, the registry of shared states, the
// asynchronous runtime, the worker threads and the clock. One per process;
// handed by reference to everything that needs it.
#include <functional>
#include <memory>
#include <string_view>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "core/state_registry.hpp"
#include "core/workers.hpp"
#include "platform/shell.hpp"
#include "web/app_context.hpp"

namespace qivo::app {

class App;

// The steps other subsystems run when the application becomes ready and
// when it exits. The program fills them with their owners' operations;
// tests may replace them.
struct LifecycleHooks {
    std::function<void(App&)> create_live_scout_windows;
    std::function<void(App&)> vcam_on_ready;
    std::function<void(App&)> relay_on_ready;
    std::function<void(App&)> create_lens_popout_window;
    std::function<void(App&)> spawn_lens_layout_reassert;
    std::function<void(App&)> shutdown_vcam;
    std::function<void(App&, std::string_view label)> destroy_frame_source_window;
};

class App {
public:
    App(platform::Shell& shell, web::AppContext context, Clock& clock = Clock::system(), RuntimeOptions runtime = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    platform::Shell& shell() { return shell_; }
    StateRegistry& states() { return states_; }
    Runtime& runtime() { return runtime_; }
    WorkerSet& workers() { return workers_; }
    Clock& clock() { return clock_; }
    const web::AppContext& context() const { return context_; }

    LifecycleHooks hooks;

    // Stops the workers (bounded wait) and the runtime.
    void shutdown();

private:
    platform::Shell& shell_;
    web::AppContext context_;
    Clock& clock_;
    StateRegistry states_;
    WorkerSet workers_;
    Runtime runtime_;
};

}  // namespace qivo::app
