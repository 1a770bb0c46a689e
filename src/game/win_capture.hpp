#pragma once
// Acting on the running game for the stream effects: a still picture of the
// game window, and synthetic key, button or wheel input sent to the game.
// Input goes only to the game: while another program has the foreground
// nothing is sent, since the effects are fired from viewers' chat. Nothing
// here keeps state.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/input_injector.hpp"
#include "platform/process_table.hpp"
#include "platform/window_capture.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

// B, G, R, 255 per pixel, rows top-down; both sides at least 16.
struct GameFrame {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct KeyInput {
    std::uint16_t virtual_key = 0;  // 1..65535
    bool operator==(const KeyInput&) const = default;
};
struct ButtonInput {
    platform::PointerButton button = platform::PointerButton::Left;
    bool operator==(const ButtonInput&) const = default;
};
struct WheelInput {
    std::int32_t delta = 0;  // +120 one notch up, −120 one notch down
    bool operator==(const WheelInput&) const = default;
};
using GameInput = std::variant<KeyInput, ButtonInput, WheelInput>;

inline constexpr std::int32_t kWheelDelta = 120;

std::optional<GameFrame> grab_game_frame(platform::WindowCapture& capture);
std::optional<GameFrame> grab_game_frame(app::App& app);

// "vk:<1..65535>" (digits, one leading "+" allowed), "mbtn:left|right|middle|
// x1|x2", "wheel:up|down"; exact, case-sensitive, nothing trimmed.
std::optional<GameInput> parse_input_spec(std::string_view spec);

// How a keyboard event names its key, given the answer of the system's
// virtual-key to extended scan code mapping: by scan code (the low byte;
// extended when the high byte is 0xE0) unless the answer is 0 or its high
// byte is 0xE1, when it names the virtual-key code.
struct KeyEventNaming {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool operator==(const KeyEventNaming&) const = default;
};
inline constexpr std::uint32_t kKeyEventExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyEventScanCode = 0x0008;
KeyEventNaming key_event_naming(std::uint16_t virtual_key, std::uint32_t scan_answer);

// Whether the program owning the foreground window is the game ("cs2.exe",
// or the Linux binary "cs2").
bool game_in_foreground(platform::WindowTable& windows, const platform::ProcessTable& processes);

// Sends the input's events (press then release; one notch for the wheel)
// when the game has the foreground; true when every event was accepted.
bool send_input_spec(platform::InputInjector& injector, platform::WindowTable& windows,
                     const platform::ProcessTable& processes, const GameInput& input);
bool send_input_spec(app::App& app, const GameInput& input);

}  // namespace qivo::game
