#include "game/win_capture.hpp"

#include "app/app.hpp"
#include "core/text.hpp"
#include "game/process.hpp"

namespace qivo::game {

std::optional<GameFrame> grab_game_frame(platform::WindowCapture& capture) {
    auto image = capture.capture_game_window();
    if (!image) return std::nullopt;
    return GameFrame{std::move(image->pixels), image->width, image->height};
}

std::optional<GameFrame> grab_game_frame(app::App& app) {
    return grab_game_frame(*platform::window_capture(app.states()));
}

std::optional<GameInput> parse_input_spec(std::string_view spec) {
    const auto colon = spec.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view kind = spec.substr(0, colon), value = spec.substr(colon + 1);
    if (kind == "vk") {
        auto code = parse_integer<std::uint32_t>(value);
        if (!code || *code == 0 || *code > 65535) return std::nullopt;
        return KeyInput{static_cast<std::uint16_t>(*code)};
    }
    if (kind == "mbtn") {
        using platform::PointerButton;
        if (value == "left") return ButtonInput{PointerButton::Left};
        if (value == "right") return ButtonInput{PointerButton::Right};
        if (value == "middle") return ButtonInput{PointerButton::Middle};
        if (value == "x1") return ButtonInput{PointerButton::X1};
        if (value == "x2") return ButtonInput{PointerButton::X2};
        return std::nullopt;
    }
    if (kind == "wheel") {
        if (value == "up") return WheelInput{kWheelDelta};
        if (value == "down") return WheelInput{-kWheelDelta};
    }
    return std::nullopt;
}

KeyEventNaming key_event_naming(std::uint16_t virtual_key, std::uint32_t scan_answer) {
    const std::uint32_t high = (scan_answer >> 8) & 0xFF;
    if (scan_answer == 0 || high == 0xE1) return {virtual_key, 0, 0};
    std::uint32_t flags = kKeyEventScanCode;
    if (high == 0xE0) flags |= kKeyEventExtendedKey;
    return {0, static_cast<std::uint16_t>(scan_answer & 0xFF), flags};
}

bool game_in_foreground(platform::WindowTable& windows, const platform::ProcessTable& processes) {
    auto window = windows.foreground_window();
    if (!window || window->pid == 0) return false;
    auto name = process_exe_name(processes, window->pid);
    return name && (*name == kGameExe || *name == kLinuxGameExe);
}

bool send_input_spec(platform::InputInjector& injector, platform::WindowTable& windows,
                     const platform::ProcessTable& processes, const GameInput& input) {
    if (!game_in_foreground(windows, processes)) return false;
    struct Send {
        platform::InputInjector& injector;
        bool operator()(const KeyInput& k) const { return injector.tap_key(k.virtual_key); }
        bool operator()(const ButtonInput& b) const { return injector.tap_button(b.button); }
        bool operator()(const WheelInput& w) const { return injector.wheel_notch(w.delta > 0); }
    };
    return std::visit(Send{injector}, input);
}

bool send_input_spec(app::App& app, const GameInput& input) {
    auto windows = platform::desktop_window_table(app.shell());
    return send_input_spec(*platform::input_injector(app.states()), *windows, platform::system_process_table(), input);
}

}  // namespace qivo::game
