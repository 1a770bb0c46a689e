#pragma once
// What the start-up creates of the lens hub and the virtual camera.
#include <atomic>
#include <memory>

#include "core/result.hpp"
#include "lens/lens_relay.hpp"
#include "lens/vcam_engine.hpp"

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

}  // namespace qivo::lens
