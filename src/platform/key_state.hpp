#pragma once
// Whether a key is held down right now, whatever window has the focus (the
// asynchronous key state). Keys are named by their Windows virtual-key code.
//
// Implementations: linux/ (the X server's keymap, at the keycode that carries
// the code's keysym) and headless/ (the keys a test holds down).
#include <cstdint>
#include <memory>

namespace qivo {
class StateRegistry;
}

namespace qivo::platform {

class KeyState {
public:
    virtual ~KeyState() = default;
    // True when the key is down; false when it is up, has no counterpart
    // here, or the state cannot be read.
    virtual bool is_down(std::uint16_t virtual_key) = 0;
};

// The key state of this desktop: X11 when a display can be opened, otherwise
// a headless one with no key down.
std::shared_ptr<KeyState> desktop_key_state();

// The key state registered in `states`; the desktop's is registered on first
// use unless a test put its own there first.
std::shared_ptr<KeyState> key_state(StateRegistry& states);

}  // namespace qivo::platform
