#include "support/x_client.hpp"

#include <xcb/xtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace qivo::testing {

XClient::XClient(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

XClient::~XClient() { xcb_disconnect(conn_); }

xcb_atom_t XClient::atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

xcb_window_t XClient::window(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb,
                             xcb_window_t parent) {
    xcb_window_t win = xcb_generate_id(conn_);
    const std::uint32_t values[] = {rgb, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, parent == XCB_NONE ? root_ : parent, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    sync();
    return win;
}

xcb_window_t XClient::picture_window(std::int16_t x, std::int16_t y, const std::vector<std::uint8_t>& bgra,
                                     std::uint16_t w, std::uint16_t h) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, screen->root_depth, pixmap, root_, w, h);
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, pixmap, 0, nullptr);
    // In strips that stay well inside the largest request.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    const std::uint16_t strip = static_cast<std::uint16_t>(std::max<std::size_t>(1, (1u << 17) / row));
    for (std::uint16_t top = 0; top < h; top = static_cast<std::uint16_t>(top + strip)) {
        const auto rows = static_cast<std::uint16_t>(std::min<int>(strip, h - top));
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, rows, 0, static_cast<std::int16_t>(top), 0,
                      screen->root_depth, static_cast<std::uint32_t>(row * rows), bgra.data() + row * top);
    }
    xcb_free_gc(conn_, gc);
    xcb_window_t win = xcb_generate_id(conn_);
    const std::uint32_t values[] = {pixmap};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, root_, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, values);
    xcb_free_pixmap(conn_, pixmap);
    sync();
    return win;
}

void XClient::set_title(xcb_window_t w, const std::string& title, bool net) {
    const xcb_atom_t property = net ? atom("_NET_WM_NAME") : xcb_atom_t{XCB_ATOM_WM_NAME};
    const xcb_atom_t type = net ? atom("UTF8_STRING") : xcb_atom_t{XCB_ATOM_STRING};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    sync();
}

void XClient::set_pid(xcb_window_t w, std::uint32_t pid) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    sync();
}

void XClient::map(xcb_window_t w) {
    xcb_map_window(conn_, w);
    sync();
}

void XClient::focus(xcb_window_t w) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    sync();
}

void XClient::claim_compositing_manager() {
    const xcb_window_t owner = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, owner, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(conn_, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    sync();
}

void XClient::sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

std::uint8_t XClient::keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* map = xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, count),
                                               nullptr);
    std::uint8_t found = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        for (int i = 0; per > 0 && i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
            if (syms[i] == keysym) {
                found = static_cast<std::uint8_t>(setup->min_keycode + i / per);
                break;
            }
        std::free(map);
    }
    return found;
}

bool XClient::press_chord(const std::vector<std::uint32_t>& keysyms) {
    std::vector<std::uint8_t> codes;
    for (auto sym : keysyms) {
        const std::uint8_t code = keycode_of(sym);
        if (code == 0) return false;
        codes.push_back(code);
    }
    for (auto code : codes) xcb_test_fake_input(conn_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        xcb_test_fake_input(conn_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    return true;
}

std::vector<XClient::InputEvent> XClient::input_events() {
    sync();
    std::vector<InputEvent> out;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS ||
            type == XCB_BUTTON_RELEASE) {
            // Key and button events share their layout.
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
            out.push_back({type, key->detail, key->event});
        }
        std::free(ev);
    }
    return out;
}

}  // namespace qivo::testing
