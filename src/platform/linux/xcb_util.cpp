#include "platform/linux/xcb_util.hpp"

#include <xcb/xcb.h>

#include <cstring>

namespace qivo::platform {

Result<XcbDisplay> open_xcb_display(const std::string& display) {
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        return fail("cannot open the X display");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return fail("the X display has no such screen");
    }
    return XcbDisplay{conn, it.data, it.data->root};
}

bool KeyboardMap::load(xcb_connection_t* conn) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, first, count), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    per_ = map->keysyms_per_keycode;
    first_ = first;
    loaded_ = true;
    ++reads_;
    return true;
}

std::optional<KeyPlace> KeyboardMap::find(xcb_connection_t* conn, std::uint32_t keysym) {
    if (!loaded_ && !load(conn)) return std::nullopt;
    const int total = static_cast<int>(syms_.size());
    for (int column = 0; column < per_; ++column)
        for (int i = column; i < total; i += per_)
            if (syms_[static_cast<std::size_t>(i)] == keysym)
                return KeyPlace{static_cast<std::uint8_t>(first_ + i / per_), column % 2 == 1};
    return std::nullopt;
}

void KeyboardMap::follow_changes(xcb_connection_t* conn) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            if (change->request == XCB_MAPPING_KEYBOARD) loaded_ = false;
        }
        std::free(event);
    }
}

Result<std::vector<std::uint32_t>> intern_atoms(xcb_connection_t* conn, std::initializer_list<const char*> names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    std::vector<std::uint32_t> atoms;
    atoms.reserve(names.size());
    bool ok = true;
    for (auto cookie : cookies) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, cookie, nullptr));
        if (!r) ok = false;
        atoms.push_back(r ? r->atom : 0);
    }
    if (!ok) return fail("cannot read the X atoms");
    return atoms;
}

}  // namespace qivo::platform
