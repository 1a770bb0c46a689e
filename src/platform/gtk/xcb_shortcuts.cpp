/*
 * Turns shortcut texts into passive key grabs on the root window and turns the key presses that
 * come back into those texts again. grab() records keycode and modifiers next to the text once the
 * server has accepted them, and drain() looks presses up in that list. The caller watches fd() and
 * calls drain() when input waits. One mutex guards the list and the keyboard map; the connection
 * is set once, in the constructor, and when it is null the other methods do nothing or report
 * failure.
 */
#include "platform/gtk/xcb_shortcuts.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/global_shortcut.hpp"

namespace qivo::platform {

namespace {

// Caps Lock and Num Lock (Mod2 on every common layout) are ignored.
constexpr std::array<std::uint16_t, 4> kLockVariants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                        XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Strips lock and mouse button bits from a key event's state before comparing. Control+Shift with
// Num Lock on arrives as 0x15; masked with 0x4d it gives 0x05, the value stored in the grab.
constexpr std::uint16_t kShortcutMask =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

std::uint16_t x_modifiers(std::uint8_t mods) {
    std::uint16_t out = 0;
    if (mods & shortcut_mod::kControl) out |= XCB_MOD_MASK_CONTROL;
    if (mods & shortcut_mod::kAlt) out |= XCB_MOD_MASK_1;
    if (mods & shortcut_mod::kShift) out |= XCB_MOD_MASK_SHIFT;
    if (mods & shortcut_mod::kSuper) out |= XCB_MOD_MASK_4;
    return out;
}

}  // namespace

XcbShortcuts::XcbShortcuts() {
    if (!std::getenv("DISPLAY")) return;
    auto display = open_xcb_display("");
    if (!display) return;
    conn_ = display->conn;
    root_ = display->root;
}

XcbShortcuts::~XcbShortcuts() {
    if (conn_) xcb_disconnect(conn_);
}

int XcbShortcuts::fd() const { return conn_ ? xcb_get_file_descriptor(conn_) : -1; }

Status XcbShortcuts::grab(std::string_view shortcut) {
    auto parsed = parse_shortcut(shortcut);
    if (!parsed) return fail("not a shortcut this desktop can take: " + std::string(shortcut));
    if (!conn_) return fail("no display to take the shortcut " + std::string(shortcut) + " on");
    std::lock_guard lock(mu_);
    if (std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.text == shortcut; })) return {};
    const auto place = keyboard_.find(conn_, parsed->keysym);
    const std::uint8_t keycode = place ? place->keycode : 0;
    // Keycode 0 is XCB_GRAB_ANY, so passing it on would ask for every key on the keyboard.
    if (keycode == 0) return fail("no key on this keyboard for the shortcut " + std::string(shortcut));
    const std::uint16_t mods = x_modifiers(parsed->modifiers);
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    for (std::size_t i = 0; i < kLockVariants.size(); ++i)
        cookies[i] = xcb_grab_key_checked(conn_, 1, root_, mods | kLockVariants[i], keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    // All requests are sent before the first check waits for the server. The loop goes on after a
    // refusal so that each error is collected and freed.
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
            refused = true;
            std::free(error);
        }
    if (refused) {
        // Some variants may have been granted; ungrabbing the refused ones too does not touch
        // another client's grabs.
        for (std::uint16_t variant : kLockVariants) xcb_ungrab_key(conn_, keycode, root_, mods | variant);
        xcb_flush(conn_);
        return fail("the desktop refused the shortcut " + std::string(shortcut) + " (another program holds it)");
    }
    grabs_.push_back({std::string(shortcut), keycode, mods});
    return {};
}

void XcbShortcuts::ungrab_all() {
    if (!conn_) return;
    std::lock_guard lock(mu_);
    for (const Grab& g : grabs_)
        for (std::uint16_t variant : kLockVariants) xcb_ungrab_key(conn_, g.keycode, root_, g.modifiers | variant);
    grabs_.clear();
    xcb_flush(conn_);
}

void XcbShortcuts::drain(const std::function<void(const std::string&)>& pressed) {
    if (!conn_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        // The top bit only marks events sent through SendEvent.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            std::lock_guard lock(mu_);
            keyboard_ = KeyboardMap{};  // read again at the next grab
        } else if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // The text is copied under the lock and reported after its release, so the callback
            // can call grab() or ungrab_all() without deadlock.
            std::string text;
            {
                std::lock_guard lock(mu_);
                for (const Grab& g : grabs_)
                    if (g.keycode == key->detail && g.modifiers == (key->state & kShortcutMask)) text = g.text;
            }
            if (!text.empty()) pressed(text);
        }
        std::free(event);
    }
}

}  // namespace qivo::platform
