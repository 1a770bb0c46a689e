#pragma once
// The program's top-level windows on the test's X server, found by title.
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/x_client.hpp"

namespace qivo::testing {

// The title (WM_NAME) of a window.
inline std::string window_title(XClient& x, xcb_window_t w) {
    xcb_connection_t* c = x.connection();
    auto* name =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!name) return {};
    std::string out(static_cast<const char*>(xcb_get_property_value(name)),
                    static_cast<std::size_t>(xcb_get_property_value_length(name)));
    std::free(name);
    return out;
}

// The top-level window of that title.
inline std::optional<xcb_window_t> find_window(XClient& x, const std::string& title) {
    xcb_connection_t* c = x.connection();
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !out; ++i)
        if (window_title(x, kids[i]) == title) out = kids[i];
    std::free(tree);
    return out;
}

// Whether the window of that title is mapped and viewable; none without one.
inline std::optional<bool> viewable(XClient& x, const std::string& title) {
    auto w = find_window(x, title);
    if (!w) return std::nullopt;
    auto* attrs = xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), *w), nullptr);
    if (!attrs) return std::nullopt;
    const bool out = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    return out;
}

}  // namespace qivo::testing
