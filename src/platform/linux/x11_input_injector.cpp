#include "platform/linux/x11_input_injector.hpp"

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

namespace qivo::platform {

Result<std::unique_ptr<X11InputInjector>> X11InputInjector::open(const std::string& display) {
    auto opened = open_xcb_display(display);
    if (!opened) return fail(opened.error());
    const auto* ext = xcb_get_extension_data(opened->conn, &xcb_test_id);
    if (!ext || !ext->present) {
        xcb_disconnect(opened->conn);
        return fail("the X display has no XTest extension");
    }
    return std::unique_ptr<X11InputInjector>(new X11InputInjector(*opened));
}

X11InputInjector::X11InputInjector(XcbDisplay display) : display_(display) {}

X11InputInjector::~X11InputInjector() { xcb_disconnect(display_.conn); }

// Read at each use, so a changed keyboard layout is followed.
std::optional<std::uint8_t> X11InputInjector::keycode_for(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(display_.conn);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        display_.conn, xcb_get_keyboard_mapping(display_.conn, first, count), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    const int per = map->keysyms_per_keycode;
    // The unshifted column first, then any other.
    for (int column = 0; column < per; ++column)
        for (int i = column; i < total; i += per)
            if (syms[i] == keysym) return static_cast<std::uint8_t>(first + i / per);
    return std::nullopt;
}

bool X11InputInjector::press_release(std::uint8_t press_type, std::uint8_t release_type, std::uint8_t detail) {
    xcb_connection_t* conn = display_.conn;
    auto press = xcb_test_fake_input_checked(conn, press_type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    auto release = xcb_test_fake_input_checked(conn, release_type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Reply<xcb_generic_error_t> press_error(xcb_request_check(conn, press));
    Reply<xcb_generic_error_t> release_error(xcb_request_check(conn, release));
    return !press_error && !release_error;
}

bool X11InputInjector::tap_key(std::uint16_t virtual_key) {
    auto keysym = keysym_for_virtual_key(virtual_key);
    if (!keysym) return false;
    std::lock_guard lock(mu_);
    auto keycode = keycode_for(*keysym);
    if (!keycode) return false;
    return press_release(XCB_KEY_PRESS, XCB_KEY_RELEASE, *keycode);
}

bool X11InputInjector::tap_button(PointerButton button) {
    std::lock_guard lock(mu_);
    return press_release(XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, x11_button(button));
}

bool X11InputInjector::wheel_notch(bool up) {
    std::lock_guard lock(mu_);
    return press_release(XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, up ? 4 : 5);
}

}  // namespace qivo::platform
