#pragma once
// The top-level windows of an X11 display. A window's process is its
// _NET_WM_PID; its owner is WM_TRANSIENT_FOR; it is visible when it is
// viewable. The foreground window is _NET_ACTIVE_WINDOW when a window manager
// keeps it, else the window holding the input focus. Closing sends the
// WM_DELETE_WINDOW request of WM_PROTOCOLS, which a program may refuse.
//
// One connection, used under a lock; X errors come back per request (no
// process-wide error handler), so a window that vanishes mid-walk is simply
// skipped.
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "platform/process_table.hpp"

struct xcb_connection_t;

namespace qivo::platform {

class X11WindowTable final : public WindowTable {
public:
    // Connects to `display` (empty: $DISPLAY).
    static Result<std::unique_ptr<X11WindowTable>> open(const std::string& display = {});
    ~X11WindowTable() override;

    std::vector<WindowInfo> top_level_windows() override;
    std::optional<WindowInfo> foreground_window() override;
    bool set_foreground(WindowId id) override;
    bool post_close(WindowId id) override;

private:
    struct Atoms {
        std::uint32_t net_wm_pid = 0;
        std::uint32_t net_active_window = 0;
        std::uint32_t net_client_list = 0;
        std::uint32_t net_client_list_stacking = 0;
        std::uint32_t net_supporting_wm_check = 0;
        std::uint32_t wm_protocols = 0;
        std::uint32_t wm_delete_window = 0;
    };

    X11WindowTable(xcb_connection_t* conn, std::uint32_t root, Atoms atoms);
    std::vector<WindowInfo> describe(const std::vector<std::uint32_t>& windows);
    std::vector<std::uint32_t> window_list_property(std::uint32_t window, std::uint32_t atom, bool& present);

    std::mutex mu_;
    xcb_connection_t* conn_;
    std::uint32_t root_;
    Atoms atoms_;
};

}  // namespace qivo::platform
