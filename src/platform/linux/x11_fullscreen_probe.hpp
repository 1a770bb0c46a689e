#pragma once
#include "platform/fullscreen_probe.hpp"

namespace qivo::platform {

// X11 gives no application the display to itself: a fullscreen game is a
// window like any other, and windows above it do not disturb it.
class X11FullscreenProbe final : public FullscreenProbe {
public:
    bool exclusive_fullscreen_running() override { return false; }
};

}  // namespace qivo::platform
