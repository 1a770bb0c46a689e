#pragma once
// What the start-up creates of the lens hub and the virtual camera.
#include <atomic>
#include <memory>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

// The lens pop-out window's state: closed, never opened, at start.
struct LensPopoutState {
    std::atomic<bool> open{false};
    // Set by the first open of the run, which alone centres the window.
    std::atomic<bool> opened_once{false};
};
// The virtual-camera engine.
struct VcamEngine {
    // True while the camera worker thread runs; read without a lock.
    std::atomic<bool> running{false};
};
// The lens relay to remote viewers.
struct LensRelayState {};

// Creates and registers the camera engine.
std::shared_ptr<VcamEngine> create_vcam_engine(app::App& app);
// Creates and registers the relay state and starts the relay.
Status start_relay_service(app::App& app);

}  // namespace qivo::lens
