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

std::optional<std::uint8_t> keycode_for_keysym(xcb_connection_t* conn, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, first, count), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    const int per = map->keysyms_per_keycode;
    for (int column = 0; column < per; ++column)
        for (int i = column; i < total; i += per)
            if (syms[i] == keysym) return static_cast<std::uint8_t>(first + i / per);
    return std::nullopt;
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
