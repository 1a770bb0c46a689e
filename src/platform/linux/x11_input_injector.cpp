#include "platform/linux/x11_input_injector.hpp"

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include "platform/linux/x11_keys.hpp"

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
    keyboard_.follow_changes(display_.conn);
    auto place = keyboard_.find(display_.conn, *keysym);
    if (!place) return false;
    if (!place->shift) return press_release(XCB_KEY_PRESS, XCB_KEY_RELEASE, place->keycode);
    // The key's character needs Shift: held around the key.
    constexpr std::uint32_t kShiftL = 0xFFE1;
    auto shift = keyboard_.find(display_.conn, kShiftL);
    if (!shift || shift->shift) return false;
    xcb_connection_t* conn = display_.conn;
    auto down = xcb_test_fake_input_checked(conn, XCB_KEY_PRESS, shift->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const bool key = press_release(XCB_KEY_PRESS, XCB_KEY_RELEASE, place->keycode);
    auto up = xcb_test_fake_input_checked(conn, XCB_KEY_RELEASE, shift->keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Reply<xcb_generic_error_t> down_error(xcb_request_check(conn, down));
    Reply<xcb_generic_error_t> up_error(xcb_request_check(conn, up));
    return key && !down_error && !up_error;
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
