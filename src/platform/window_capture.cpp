/*
 * Chooses between X11 and headless capture, and shares the choice through the state registry.
 */
#include "platform/window_capture.hpp"

#include "core/state_registry.hpp"
#include "core/text.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "platform/linux/x11_window_capture.hpp"

namespace qivo::platform {

std::shared_ptr<WindowCapture> desktop_window_capture() {
    // An unset or empty DISPLAY and a display that fails to open all end in the headless capture.
    if (auto display = env_var("DISPLAY"); display && !display->empty())
        if (auto capture = X11WindowCapture::open(*display)) return std::move(*capture);
    return std::make_shared<HeadlessWindowCapture>();
}

std::shared_ptr<WindowCapture> window_capture(StateRegistry& states) {
    return states.get_or_put<WindowCapture>(desktop_window_capture);
}

}  // namespace qivo::platform
