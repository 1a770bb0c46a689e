#include "platform/fullscreen_probe.hpp"

#include "core/state_registry.hpp"
#include "platform/linux/x11_fullscreen_probe.hpp"

namespace qivo::platform {

std::shared_ptr<FullscreenProbe> fullscreen_probe(StateRegistry& states) {
    return states.get_or_put<FullscreenProbe>([] { return std::make_shared<X11FullscreenProbe>(); });
}

}  // namespace qivo::platform
