#pragma once
// What the program's keys and buttons are called on X11.
#include <cstdint>
#include <optional>

#include "platform/input_injector.hpp"

namespace qivo::platform {

// The X11 keysym of a Windows virtual-key code (the key's meaning on a US
// layout without modifiers), or nothing for a code without a counterpart.
std::optional<std::uint32_t> keysym_for_virtual_key(std::uint16_t virtual_key);

// The X11 pointer button of a mouse button: 1 left, 2 middle, 3 right, 8 and
// 9 the side buttons.
std::uint8_t x11_button(PointerButton button);

}  // namespace qivo::platform
