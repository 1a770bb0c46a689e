#pragma once
// Whether an application runs in exclusive fullscreen right now (a Direct3D
// program that owns the display; an always-on-top window shown over it would
// throw it out of fullscreen).
//
// Implementations: linux/ (X11 has no exclusive mode: never) and headless/
// (answers what a test sets).
#include <memory>

namespace qivo {
class StateRegistry;
}

namespace qivo::platform {

class FullscreenProbe {
public:
    virtual ~FullscreenProbe() = default;
    // True when the query succeeds and reports an exclusive fullscreen
    // application; false otherwise.
    virtual bool exclusive_fullscreen_running() = 0;
};

// The probe registered in `states`; the desktop's is registered on first use
// unless a test put its own there first.
std::shared_ptr<FullscreenProbe> fullscreen_probe(StateRegistry& states);

}  // namespace qivo::platform
