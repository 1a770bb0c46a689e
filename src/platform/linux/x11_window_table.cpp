#include "platform/linux/x11_window_table.hpp"
#include "platform/linux/xcb_util.hpp"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qivo::platform {

namespace {

constexpr std::uint32_t kMaxListLength = 1u << 16;

}  // namespace

Result<std::unique_ptr<X11WindowTable>> X11WindowTable::open(const std::string& display) {
    auto opened = open_xcb_display(display);
    if (!opened) return fail(opened.error());
    xcb_connection_t* conn = opened->conn;
    std::uint32_t root = opened->root;
    auto values = intern_atoms(conn, {"_NET_WM_PID", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                                      "_NET_SUPPORTING_WM_CHECK", "WM_PROTOCOLS", "WM_DELETE_WINDOW"});
    if (!values) {
        xcb_disconnect(conn);
        return fail(values.error());
    }
    const auto& v = *values;
    Atoms atoms{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return std::unique_ptr<X11WindowTable>(new X11WindowTable(conn, root, atoms));
}

X11WindowTable::X11WindowTable(xcb_connection_t* conn, std::uint32_t root, Atoms atoms)
    : conn_(conn), root_(root), atoms_(atoms) {}

X11WindowTable::~X11WindowTable() { xcb_disconnect(conn_); }

std::vector<std::uint32_t> X11WindowTable::window_list_property(std::uint32_t window, std::uint32_t atom,
                                                                bool& present) {
    present = false;
    auto cookie = xcb_get_property(conn_, 0, window, atom, XCB_ATOM_WINDOW, 0, kMaxListLength);
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(conn_, cookie, nullptr));
    std::vector<std::uint32_t> out;
    if (!r || r->type != XCB_ATOM_WINDOW || r->format != 32) return out;
    present = true;
    auto n = static_cast<std::size_t>(xcb_get_property_value_length(r.get())) / 4;
    auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    out.assign(v, v + n);
    return out;
}

// Reads visibility, owner and process of each window with all requests sent
// before the first reply is awaited. A window that no longer exists is left
// out.
std::vector<WindowInfo> X11WindowTable::describe(const std::vector<std::uint32_t>& windows) {
    struct Pending {
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_property_cookie_t transient;
        xcb_get_property_cookie_t pid;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (auto w : windows)
        pending.push_back(Pending{xcb_get_window_attributes(conn_, w),
                                  xcb_get_property(conn_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                                  xcb_get_property(conn_, 0, w, atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 0, 1)});
    std::vector<WindowInfo> out;
    out.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn_, pending[i].attrs, nullptr));
        Reply<xcb_get_property_reply_t> transient(xcb_get_property_reply(conn_, pending[i].transient, nullptr));
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(conn_, pending[i].pid, nullptr));
        if (!attrs) continue;
        WindowInfo info;
        info.id = windows[i];
        info.visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        if (transient && transient->type == XCB_ATOM_WINDOW && transient->format == 32 &&
            xcb_get_property_value_length(transient.get()) >= 4)
            info.owned = *static_cast<const std::uint32_t*>(xcb_get_property_value(transient.get())) != XCB_NONE;
        if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
            info.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
        out.push_back(info);
    }
    return out;
}

std::vector<WindowInfo> X11WindowTable::top_level_windows() {
    std::lock_guard lock(mu_);
    // A window manager lists its client windows bottom to top; without one
    // the top-level windows are the root's children, also bottom to top.
    bool present = false;
    auto windows = window_list_property(root_, atoms_.net_client_list_stacking, present);
    if (!present) windows = window_list_property(root_, atoms_.net_client_list, present);
    if (!present) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
        if (!tree) return {};
        auto* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(windows.begin(), windows.end());
    return describe(windows);
}

std::optional<WindowInfo> X11WindowTable::foreground_window() {
    std::lock_guard lock(mu_);
    bool present = false;
    auto active = window_list_property(root_, atoms_.net_active_window, present);
    std::uint32_t window = XCB_NONE;
    if (present) {
        if (!active.empty()) window = active.front();
    } else {
        Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        if (focus) window = focus->focus;
        // The focus may rest on a child of the program's window: climb to
        // the window right below the root.
        for (int depth = 0; window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != root_ && depth < 64;
             ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
            if (!tree) return std::nullopt;
            if (tree->parent == root_) break;
            window = tree->parent;
        }
    }
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root_) return std::nullopt;
    auto info = describe({window});
    if (info.empty()) return std::nullopt;
    return info.front();
}

bool X11WindowTable::set_foreground(WindowId id) {
    std::lock_guard lock(mu_);
    auto window = static_cast<std::uint32_t>(id);
    bool wm = false;
    window_list_property(root_, atoms_.net_supporting_wm_check, wm);
    xcb_void_cookie_t cookie;
    if (wm) {
        // Ask the window manager, as a pager would, to activate the window.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atoms_.net_active_window;
        ev.data.data32[0] = 2;  // source indication: pager
        ev.data.data32[1] = XCB_CURRENT_TIME;
        cookie = xcb_send_event_checked(conn_, 0, root_,
                                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                        reinterpret_cast<const char*>(&ev));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        Reply<xcb_generic_error_t> raise_error(xcb_request_check(
            conn_, xcb_configure_window_checked(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
        if (raise_error) return false;
        cookie = xcb_set_input_focus_checked(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    Reply<xcb_generic_error_t> error(xcb_request_check(conn_, cookie));
    return !error;
}

bool X11WindowTable::post_close(WindowId id) {
    std::lock_guard lock(mu_);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<std::uint32_t>(id);
    ev.type = atoms_.wm_protocols;
    ev.data.data32[0] = atoms_.wm_delete_window;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    auto cookie = xcb_send_event_checked(conn_, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    Reply<xcb_generic_error_t> error(xcb_request_check(conn_, cookie));
    return !error;
}

}  // namespace qivo::platform
