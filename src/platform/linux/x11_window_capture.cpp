#include "platform/linux/x11_window_capture.hpp"

#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace qivo::platform {

namespace {

constexpr int kMaxDepth = 64;
constexpr std::uint32_t kTitleLongs = 64;

// The window's title when it is `_NET_WM_NAME`, else WM_NAME, compared with
// the game's; both requests of every window go out before any reply is read.
struct TitleRequest {
    xcb_get_property_cookie_t net_name;
    xcb_get_property_cookie_t name;
};

std::optional<std::string_view> property_text(const xcb_get_property_reply_t* r) {
    if (!r || r->type == XCB_NONE || r->format != 8) return std::nullopt;
    return std::string_view(static_cast<const char*>(xcb_get_property_value(r)),
                            static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id) return visuals.data;
    return nullptr;
}

std::uint8_t bits_per_pixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data->bits_per_pixel;
    return 0;
}

}  // namespace

Result<std::unique_ptr<X11WindowCapture>> X11WindowCapture::open(const std::string& display) {
    auto opened = open_xcb_display(display);
    if (!opened) return fail(opened.error());
    auto atoms = intern_atoms(opened->conn, {"_NET_WM_NAME", "UTF8_STRING", "_NET_CLIENT_LIST"});
    if (!atoms) {
        xcb_disconnect(opened->conn);
        return fail(atoms.error());
    }
    bool composite = false;
    if (const auto* ext = xcb_get_extension_data(opened->conn, &xcb_composite_id); ext && ext->present) {
        // Window pixmaps came with version 0.2.
        Reply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
            opened->conn, xcb_composite_query_version(opened->conn, 0, 4), nullptr));
        composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    const auto& a = *atoms;
    return std::unique_ptr<X11WindowCapture>(new X11WindowCapture(*opened, Atoms{a[0], a[1], a[2]}, composite));
}

X11WindowCapture::X11WindowCapture(XcbDisplay display, Atoms atoms, bool composite)
    : display_(display), atoms_(atoms), composite_(composite) {}

X11WindowCapture::~X11WindowCapture() { xcb_disconnect(display_.conn); }

std::uint32_t X11WindowCapture::find_game_window() {
    xcb_connection_t* conn = display_.conn;
    // The window manager's client list names the clients; without one the
    // clients are the root's children or (under a frame) their children.
    std::vector<xcb_window_t> candidates;
    {
        Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, display_.root, atoms_.net_client_list, XCB_ATOM_WINDOW, 0, 1u << 16),
            nullptr));
        if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
            auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            candidates.assign(v, v + xcb_get_property_value_length(list.get()) / 4);
        }
    }
    if (candidates.empty()) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, display_.root), nullptr));
        if (!tree) return XCB_NONE;
        auto* children = xcb_query_tree_children(tree.get());
        std::vector<xcb_window_t> top(children, children + xcb_query_tree_children_length(tree.get()));
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(top.size());
        for (auto w : top) cookies.push_back(xcb_query_tree(conn, w));
        candidates = top;
        for (auto cookie : cookies) {
            Reply<xcb_query_tree_reply_t> sub(xcb_query_tree_reply(conn, cookie, nullptr));
            if (!sub) continue;
            auto* kids = xcb_query_tree_children(sub.get());
            candidates.insert(candidates.end(), kids, kids + xcb_query_tree_children_length(sub.get()));
        }
    }
    std::vector<TitleRequest> requests;
    requests.reserve(candidates.size());
    for (auto w : candidates)
        requests.push_back({xcb_get_property(conn, 0, w, atoms_.net_wm_name, atoms_.utf8_string, 0, kTitleLongs),
                            xcb_get_property(conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleLongs)});
    xcb_window_t found = XCB_NONE;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Reply<xcb_get_property_reply_t> net_name(xcb_get_property_reply(conn, requests[i].net_name, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(conn, requests[i].name, nullptr));
        if (found != XCB_NONE) continue;
        auto title = property_text(net_name.get());
        if (!title) title = property_text(name.get());
        // A title longer than what was fetched has bytes left over and is
        // not the game's.
        bool whole = !(net_name && net_name->bytes_after) && !(name && name->bytes_after);
        if (title && whole && *title == kGameWindowTitle) found = candidates[i];
    }
    return found;
}

std::uint32_t X11WindowCapture::top_level_ancestor(std::uint32_t window) {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(display_.conn, xcb_query_tree(display_.conn, window), nullptr));
        if (!tree) return XCB_NONE;
        if (tree->parent == display_.root || tree->parent == XCB_NONE) return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

// A pixmap of the window's own contents, redirecting the window when no
// compositing manager has; nothing when the server cannot give one.
std::optional<std::uint32_t> X11WindowCapture::own_pixmap(std::uint32_t window) {
    xcb_connection_t* conn = display_.conn;
    auto name = [&]() -> std::optional<std::uint32_t> {
        xcb_pixmap_t pixmap = xcb_generate_id(conn);
        Reply<xcb_generic_error_t> error(
            xcb_request_check(conn, xcb_composite_name_window_pixmap_checked(conn, window, pixmap)));
        if (error) return std::nullopt;
        return pixmap;
    };
    if (auto pixmap = name()) return pixmap;
    Reply<xcb_generic_error_t> error(xcb_request_check(
        conn, xcb_composite_redirect_window_checked(conn, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error) return std::nullopt;
    unredirect();
    redirected_ = window;
    return name();
}

void X11WindowCapture::unredirect() {
    if (redirected_ == XCB_NONE) return;
    // The window may have gone meanwhile: the error is read and dropped.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        display_.conn,
        xcb_composite_unredirect_window_checked(display_.conn, redirected_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = XCB_NONE;
}

void X11WindowCapture::begin_burst() {
    std::lock_guard lock(mu_);
    ++bursts_;
}

void X11WindowCapture::end_burst() {
    std::lock_guard lock(mu_);
    if (bursts_ > 0 && --bursts_ == 0) unredirect();
}

std::optional<X11WindowCapture::Located> X11WindowCapture::locate(bool with_attributes) {
    xcb_connection_t* conn = display_.conn;
    const xcb_window_t client = find_game_window();
    if (client == XCB_NONE) return std::nullopt;
    const xcb_window_t frame = top_level_ancestor(client);
    if (frame == XCB_NONE) return std::nullopt;

    auto geometry_cookie = xcb_get_geometry(conn, frame);
    auto position_cookie = xcb_translate_coordinates(conn, frame, display_.root, 0, 0);
    std::optional<xcb_get_window_attributes_cookie_t> attributes_cookie;
    if (with_attributes) attributes_cookie = xcb_get_window_attributes(conn, frame);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, geometry_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(conn, position_cookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        attributes_cookie ? xcb_get_window_attributes_reply(conn, *attributes_cookie, nullptr) : nullptr);
    if (!geometry || !position || (with_attributes && !attributes)) return std::nullopt;
    const std::int32_t width = geometry->width;
    const std::int32_t height = geometry->height;
    return Located{frame, attributes ? attributes->visual : 0u, geometry->depth,
                   WindowRect{position->dst_x, position->dst_y, position->dst_x + width, position->dst_y + height}};
}

std::optional<WindowRect> X11WindowCapture::game_window_rect() {
    std::lock_guard lock(mu_);
    auto located = locate(false);
    if (!located) return std::nullopt;
    return located->rect;
}

std::optional<CapturedImage> X11WindowCapture::capture_game_window() {
    std::lock_guard lock(mu_);
    xcb_connection_t* conn = display_.conn;
    auto located = locate(true);
    if (!located) return std::nullopt;
    const xcb_window_t frame = located->frame;
    const std::int32_t width = located->rect.right - located->rect.left;
    const std::int32_t height = located->rect.bottom - located->rect.top;
    if (width <= 15 || height <= 15) return std::nullopt;

    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_visualtype_t* visual = find_visual(setup, located->visual);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF ||
        (located->depth != 24 && located->depth != 32) || bits_per_pixel(setup, located->depth) != 32)
        return std::nullopt;

    std::optional<std::uint32_t> pixmap;
    if (composite_) pixmap = own_pixmap(frame);
    const xcb_drawable_t source = pixmap ? *pixmap : frame;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, source, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    if (pixmap) xcb_free_pixmap(conn, *pixmap);
    if (bursts_ == 0) unredirect();
    xcb_flush(conn);
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < size) return std::nullopt;

    CapturedImage out;
    out.width = width;
    out.height = height;
    out.window_rect = located->rect;
    out.pixels.resize(size);
    const std::uint8_t* src = xcb_get_image_data(image.get());
    const bool lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (std::size_t i = 0; i < size; i += 4) {
        // A 32-bit pixel 0x??RRGGBB, in the server's byte order.
        out.pixels[i] = lsb_first ? src[i] : src[i + 3];
        out.pixels[i + 1] = lsb_first ? src[i + 1] : src[i + 2];
        out.pixels[i + 2] = lsb_first ? src[i + 2] : src[i + 1];
        out.pixels[i + 3] = 255;
    }
    return out;
}

}  // namespace qivo::platform
