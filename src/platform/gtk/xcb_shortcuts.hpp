#pragma once
// Desktop-wide key grabs on the X root window through a connection of its
// own: each shortcut is grabbed with and without Caps Lock and Num Lock, so
// that it works whatever their state, and a press is reported by its text.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/linux/xcb_util.hpp"

namespace qivo::platform {

class XcbShortcuts {
public:
    // Connects to $DISPLAY; without a display every grab is refused.
    XcbShortcuts();
    ~XcbShortcuts();
    XcbShortcuts(const XcbShortcuts&) = delete;
    XcbShortcuts& operator=(const XcbShortcuts&) = delete;

    // Grabs the shortcut; fails for a text that names no key of the
    // keyboard's mapping and when the server refuses the grab (nothing of it
    // is then left grabbed). A text already grabbed succeeds again.
    Status grab(std::string_view shortcut);
    void ungrab_all();

    // The connection's descriptor to watch for input; -1 without one.
    int fd() const;
    // Reads the events waiting and calls `pressed` with the text of each
    // grabbed shortcut pressed.
    void drain(const std::function<void(const std::string&)>& pressed);

private:
    struct Grab {
        std::string text;
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    xcb_connection_t* conn_ = nullptr;
    std::uint32_t root_ = 0;
    std::mutex mu_;
    std::vector<Grab> grabs_;
    KeyboardMap keyboard_;
};

}  // namespace qivo::platform
