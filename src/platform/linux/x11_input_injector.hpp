#pragma once
// Synthetic input on an X11 display through the XTest extension: keys by the
// keysym of their virtual-key code (the keycode that carries it in the
// current keyboard mapping, with Shift held when the keysym is on the key's
// shifted level), buttons 1/2/3/8/9, wheel notches as a press and
// release of button 4 (up) or 5 (down). Each event is checked; an event the
// server refuses makes the request fail.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/input_injector.hpp"
#include "platform/linux/xcb_util.hpp"

namespace qivo::platform {

class X11InputInjector final : public InputInjector {
public:
    // Connects to `display` (empty: $DISPLAY); fails when the server lacks
    // XTest.
    static Result<std::unique_ptr<X11InputInjector>> open(const std::string& display = {});
    ~X11InputInjector() override;

    bool tap_key(std::uint16_t virtual_key) override;
    bool tap_button(PointerButton button) override;
    bool wheel_notch(bool up) override;

private:
    explicit X11InputInjector(XcbDisplay display);
    bool press_release(std::uint8_t press_type, std::uint8_t release_type, std::uint8_t detail);

    std::mutex mu_;
    XcbDisplay display_;
    KeyboardMap keyboard_;
};

}  // namespace qivo::platform
