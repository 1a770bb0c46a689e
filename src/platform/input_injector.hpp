#pragma once
// Synthetic keyboard and mouse input, delivered wherever the input focus and
// the pointer are (the injector never moves either).
//
// Implementations: linux/ (XTest through xcb) and headless/ (records what it
// is asked to send, for tests and when there is no display).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qivo {
class StateRegistry;
}

namespace qivo::platform {

enum class PointerButton { Left, Right, Middle, X1, X2 };

class InputInjector {
public:
    virtual ~InputInjector() = default;
    // Press then release of the key of a Windows virtual-key code. False when
    // the key has no counterpart here or an event was refused.
    virtual bool tap_key(std::uint16_t virtual_key) = 0;
    // Press then release of a mouse button.
    virtual bool tap_button(PointerButton button) = 0;
    // One notch of the wheel, up or down.
    virtual bool wheel_notch(bool up) = 0;
};

// The injector of this desktop: X11 when a display with XTest can be opened,
// otherwise a headless one.
std::shared_ptr<InputInjector> desktop_input_injector();

// The injector registered in `states`; the desktop's is registered on first
// use unless a test put its own there first.
std::shared_ptr<InputInjector> input_injector(StateRegistry& states);

}  // namespace qivo::platform
