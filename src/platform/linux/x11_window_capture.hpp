#pragma once
// The game window's picture on an X11 display. The client window is the one
// whose _NET_WM_NAME (else WM_NAME) is exactly the game's title; the picture
// is of its top-level ancestor (the window manager's frame, when there is
// one), in root coordinates. The pixels are the ancestor's own: through the
// Composite extension's window pixmap when the server has the extension (a
// window that no compositing manager redirects is redirected automatically
// for the picture, or for a whole burst, and given back unredirected when it
// is taken, so the game is never left redirected), else read from the window
// itself. Only 24- and 32-bit true-colour windows are read.
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "platform/linux/xcb_util.hpp"
#include "platform/window_capture.hpp"

namespace qivo::platform {

class X11WindowCapture final : public WindowCapture {
public:
    // Connects to `display` (empty: $DISPLAY).
    static Result<std::unique_ptr<X11WindowCapture>> open(const std::string& display = {});
    ~X11WindowCapture() override;

    std::optional<CapturedImage> capture_game_window() override;
    std::optional<WindowRect> game_window_rect() override;
    void begin_burst() override;
    void end_burst() override;

private:
    struct Atoms {
        std::uint32_t net_wm_name = 0;
        std::uint32_t utf8_string = 0;
        std::uint32_t net_client_list = 0;
    };
    X11WindowCapture(XcbDisplay display, Atoms atoms, bool composite);

    std::uint32_t find_game_window();
    std::uint32_t top_level_ancestor(std::uint32_t window);
    // The game window's top-level ancestor with its size and root position.
    struct Located {
        std::uint32_t frame = 0;
        std::uint32_t visual = 0;
        std::uint8_t depth = 0;
        WindowRect rect;
    };
    std::optional<Located> locate(bool with_attributes);
    std::optional<std::uint32_t> own_pixmap(std::uint32_t window);
    // Gives back the window this capture redirected, if any.
    void unredirect();

    std::mutex mu_;
    XcbDisplay display_;
    Atoms atoms_;
    bool composite_;
    // The window this capture redirected (none: it redirected nothing), and
    // the bursts open now.
    std::uint32_t redirected_ = 0;
    int bursts_ = 0;
};

}  // namespace qivo::platform
