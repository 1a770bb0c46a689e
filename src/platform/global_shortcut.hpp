#pragma once
// Global shortcuts: the text form the front end records ("Control+Shift+G",
// "Alt+F13", "A"), read into modifiers and one key, and the shell's own page
// commands that register and release them. A press reaches the pages as the
// event "global-shortcut" with {"shortcut": text}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace qivo::platform {

inline constexpr std::string_view kShortcutPressEvent = "global-shortcut";
inline constexpr std::string_view kShortcutRegisterCommand = "global_shortcut_register";
inline constexpr std::string_view kShortcutUnregisterAllCommand = "global_shortcut_unregister_all";

namespace shortcut_mod {
inline constexpr std::uint8_t kControl = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kShift = 4;
inline constexpr std::uint8_t kSuper = 8;
}  // namespace shortcut_mod

struct ParsedShortcut {
    std::uint8_t modifiers = 0;  // shortcut_mod bits
    std::uint32_t keysym = 0;    // the X keysym of the key (letters in lower case)

    bool operator==(const ParsedShortcut&) const = default;
};

// The modifiers (Control, Alt, Shift, Super, each at most once) and exactly
// one key: a letter, a digit, F1 to F24, or Up, Down, Left, Right, Space,
// Enter, Tab, Backspace, Delete, Home, End, PageUp, PageDown, Insert. Names
// are matched without regard to case. None for anything else.
std::optional<ParsedShortcut> parse_shortcut(std::string_view text);

// The payload of a press event.
std::string shortcut_press_payload(std::string_view shortcut);

// Answers the shell's own shortcut commands from a page; false when the call
// is not one of them.
bool handle_shortcut_command(Shell& shell, CommandCall& call);

}  // namespace qivo::platform
