#pragma once
// The test's own X client: it creates and owns windows on a private server
// and reads the input events that reach them.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qivo::testing {

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_window_t root() const { return root_; }
    xcb_connection_t* connection() const { return conn_; }

    // An input-output window filled with `rgb` (0xRRGGBB), not yet mapped,
    // listening for key and button events.
    xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb,
                        xcb_window_t parent = XCB_NONE);
    // An input-output window showing `picture` (B, G, R, A rows; the server
    // paints it as the window's background), not yet mapped.
    xcb_window_t picture_window(std::int16_t x, std::int16_t y, const std::vector<std::uint8_t>& bgra,
                                std::uint16_t w, std::uint16_t h);
    // Sets _NET_WM_NAME (UTF-8) or, with `net` false, WM_NAME.
    void set_title(xcb_window_t w, const std::string& title, bool net = true);
    void set_pid(xcb_window_t w, std::uint32_t pid);
    void map(xcb_window_t w);
    void focus(xcb_window_t w);

    // Takes the compositing manager's selection of screen 0, as a running
    // compositor does, so programs on this server take the desktop for one
    // that draws see-through windows (nothing is composited: they show over
    // black). Held until this client closes.
    void claim_compositing_manager();

    // A round trip: the server has handled every request sent before.
    void sync();

    // The keycode that carries `keysym` in the server's keyboard mapping.
    std::uint8_t keycode_of(std::uint32_t keysym);
    // Presses the keys of `keysyms` in order and releases them in the
    // reverse order (the XTest extension's fake input), then syncs; false,
    // pressing nothing, when a keysym has no keycode.
    bool press_chord(const std::vector<std::uint32_t>& keysyms);

    struct InputEvent {
        std::uint8_t type;    // XCB_KEY_PRESS, XCB_KEY_RELEASE, XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE
        std::uint8_t detail;  // keycode or button
        xcb_window_t window;
        bool operator==(const InputEvent&) const = default;
    };
    // The key and button events received since the last call.
    std::vector<InputEvent> input_events();

private:
    xcb_atom_t atom(const char* name);

    xcb_connection_t* conn_;
    xcb_window_t root_;
};

}  // namespace qivo::testing
