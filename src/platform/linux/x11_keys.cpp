#include "platform/linux/x11_keys.hpp"

namespace qivo::platform {

std::optional<std::uint32_t> keysym_for_virtual_key(std::uint16_t vk) {
    // Digits and letters: the keys' own characters (letters unshifted).
    if (vk >= 0x30 && vk <= 0x39) return vk;
    if (vk >= 0x41 && vk <= 0x5A) return vk + 0x20u;
    // Keypad digits and function keys F1..F24.
    if (vk >= 0x60 && vk <= 0x69) return 0xFFB0u + (vk - 0x60u);
    if (vk >= 0x70 && vk <= 0x87) return 0xFFBEu + (vk - 0x70u);
    switch (vk) {
        // Editing and control keys.
        case 0x08: return 0xFF08;  // backspace
        case 0x09: return 0xFF09;  // tab
        case 0x0C: return 0xFF0B;  // clear
        case 0x0D: return 0xFF0D;  // return
        case 0x13: return 0xFF13;  // pause
        case 0x14: return 0xFFE5;  // caps lock
        case 0x1B: return 0xFF1B;  // escape
        case 0x20: return 0x0020;  // space
        // Navigation.
        case 0x21: return 0xFF55;  // page up
        case 0x22: return 0xFF56;  // page down
        case 0x23: return 0xFF57;  // end
        case 0x24: return 0xFF50;  // home
        case 0x25: return 0xFF51;  // left
        case 0x26: return 0xFF52;  // up
        case 0x27: return 0xFF53;  // right
        case 0x28: return 0xFF54;  // down
        case 0x29: return 0xFF60;  // select
        case 0x2A: return 0xFF61;  // print
        case 0x2B: return 0xFF62;  // execute
        case 0x2C: return 0xFF61;  // print screen
        case 0x2D: return 0xFF63;  // insert
        case 0x2E: return 0xFFFF;  // delete
        case 0x2F: return 0xFF6A;  // help
        // Modifiers; the side-neutral codes take the left key.
        case 0x10: return 0xFFE1;
        case 0x11: return 0xFFE3;
        case 0x12: return 0xFFE9;
        case 0xA0: return 0xFFE1;
        case 0xA1: return 0xFFE2;
        case 0xA2: return 0xFFE3;
        case 0xA3: return 0xFFE4;
        case 0xA4: return 0xFFE9;
        case 0xA5: return 0xFFEA;
        case 0x5B: return 0xFFEB;  // left logo key
        case 0x5C: return 0xFFEC;  // right logo key
        case 0x5D: return 0xFF67;  // menu
        case 0x90: return 0xFF7F;  // num lock
        case 0x91: return 0xFF14;  // scroll lock
        // Keypad operators.
        case 0x6A: return 0xFFAA;
        case 0x6B: return 0xFFAB;
        case 0x6C: return 0xFFAC;
        case 0x6D: return 0xFFAD;
        case 0x6E: return 0xFFAE;
        case 0x6F: return 0xFFAF;
        // Punctuation of a US layout.
        case 0xBA: return ';';
        case 0xBB: return '=';
        case 0xBC: return ',';
        case 0xBD: return '-';
        case 0xBE: return '.';
        case 0xBF: return '/';
        case 0xC0: return '`';
        case 0xDB: return '[';
        case 0xDC: return '\\';
        case 0xDD: return ']';
        case 0xDE: return '\'';
        case 0xE2: return '<';
        default: return std::nullopt;
    }
}

std::uint8_t x11_button(PointerButton button) {
    switch (button) {
        case PointerButton::Left: return 1;
        case PointerButton::Middle: return 2;
        case PointerButton::Right: return 3;
        case PointerButton::X1: return 8;
        case PointerButton::X2: return 9;
    }
    return 1;
}

}  // namespace qivo::platform
