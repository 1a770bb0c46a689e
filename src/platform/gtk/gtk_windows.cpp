// The desktop shell's windows: GTK windows holding one web view each, made,
// moved, sized, styled and closed on the event loop, and the window events
// the toolkit reports.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_shell_impl.hpp"

namespace qivo::platform::gtk {

namespace {

// GDK reports geometry in logical units, so position and size are multiplied by the monitor's
// whole-number scale. A 1920 by 1080 area at x 1920 with scale 2 becomes 3840 by 2160 at x 3840. A
// monitor without a model name gets an empty name.
Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const double s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{model ? model : "", {g.x * s, g.y * s}, {g.width * s, g.height * s}, s};
}

// The device belongs to GDK, so callers must not release it. Null means there is no display, no
// seat or no pointer, and both cursor operations turn that into "no pointer".
GdkDevice* pointer_device() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// A point outside the monitors gets the scale of the nearest one, as GDK picks it. Without a
// display or a monitor the factor is 1.0, so callers can divide by the result.
double scale_at(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 1.0;
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    return m ? gdk_monitor_get_scale_factor(m) : 1.0;
}

void resize(Win& w, Size logical) {
    // GTK refuses a width or height below 1, so the rounded value is raised to 1: a width of 0.4
    // rounds to 0 and becomes 1, while 300.5 becomes 301.
    const int width = std::max(1, static_cast<int>(std::lround(logical.width)));
    const int height = std::max(1, static_cast<int>(std::lround(logical.height)));
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
}

// Pointer input passes through the window (an empty input shape) while
// the window ignores cursor events or is marked transparent to input.
void apply_input_shape(Win& w) {
    // The two reasons are independent. Turning one off while the other still holds leaves the
    // window letting input through, which is why callers store their flag first and then have the
    // shape worked out again here.
    const bool through = w.ignore_cursor || (w.ex_style & window_style::kTransparent) != 0;
    if (through) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.window, empty);
        cairo_region_destroy(empty);
    } else {
        // A null region differs from an empty one: it removes the shape, so the whole window takes
        // input again.
        gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
}

// The origin of an address, "scheme://host[:port]" in lower case; empty
// for an address without a host (about:, data:, file:, blob:), which is
// the origin of nothing.
std::string origin_of(const std::string& address) {
    // With scheme normalisation, an address that spells out its scheme's default port gives the
    // same origin as one that leaves it out. Without it the two would compare as different homes.
    GUri* uri = g_uri_parse(address.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                            nullptr);
    if (!uri) return {};
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    std::string origin;
    if (scheme && host && *host) {
        origin = std::string(scheme) + "://" + host;
        if (const int port = g_uri_get_port(uri); port > 0) origin += ":" + std::to_string(port);
        for (char& c : origin) c = static_cast<char>(g_ascii_tolower(c));
    }
    // The scheme and host strings belong to the parsed address, so they must be copied into the
    // result before this release.
    g_uri_unref(uri);
    return origin;
}

// Picks the refused links that may go to the system's browser. Other schemes, such as file: or the
// program's own, do not match and are dropped.
bool is_web_address(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace

void GtkShell::load_page(Win& w, const std::string& address) {
    // The home is set before the load starts because on_decide_policy compares the coming
    // navigation with it; with the old home in place, a move to another origin would be refused.
    // An address without an origin leaves the home empty, which matches no navigation.
    w.home = origin_of(address);
    w.address = address;
    webkit_web_view_load_uri(w.view, address.c_str());
}

WebKitWebView* GtkShell::process_peer(PageProcess process) const {
    // The main window's page has a process to itself, so it is given no peer.
    if (process == PageProcess::Main) return nullptr;
    // A view whose page has ended is passed over, so a new page does not join a dead process. The
    // window being built cannot find itself: on creation it is not in the map yet, and in
    // load_again its view is null at this point.
    for (const auto& [_, other] : windows_)
        if (other->process == process && other->view && !other->page_ended) return other->view;
    return nullptr;
}

Status GtkShell::create_window(const WindowConfig& config) {
    // The configuration is captured by value. When the loop ends, sync can return to the caller
    // while the queued function still exists, so a reference to the caller's object could dangle.
    return sync<Status>([this, config] { return create_window_now(config); }, fail(std::string(kEnded)));
}

bool GtkShell::has_window(std::string_view label) const {
    return sync<bool>([this, l = std::string(label)] { return windows_.contains(l); }, false);
}

std::vector<std::string> GtkShell::window_labels() const {
    return sync<std::vector<std::string>>(
        [this] {
            std::vector<std::string> out;
            for (const auto& [label, _] : windows_) out.push_back(label);
            return out;
        },
        {});
}

Status GtkShell::show(std::string_view label) {
    // The reload happens only while the window is hidden, so calling show on a visible window
    // leaves its notice page in place.
    return with_window(label, [this](Win& w) -> Status {
        // A window whose page was given up on was closed and is opened
        // again: its page is loaded afresh, with a fresh count of its ends.
        if (w.gave_up && !gtk_widget_get_visible(w.window)) {
            trace("page loaded afresh " + w.label);
            // While this flag is set, on_web_process_terminated ignores the view's process, so it
            // is cleared before the new load. Setting the restart time to 0 makes the next end
            // count as a first one, which earns a reload instead of giving up at once.
            w.gave_up = false;
            w.restarted_at = 0;
            w.restart_untold = false;
            load_again(w);
        }
        gtk_widget_show(w.window);
        // The shape is worked out from the flags kept in Win, so changes made while the window was
        // hidden hold when it appears.
        apply_input_shape(w);
        return {};
    });
}

Status GtkShell::hide(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        gtk_widget_hide(w.window);
        return {};
    });
}

Status GtkShell::focus(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        // Presenting a hidden window also shows it. The fresh load of a page that was given up on
        // belongs to show().
        gtk_window_present(GTK_WINDOW(w.window));
        return {};
    });
}

Status GtkShell::minimize(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        gtk_window_iconify(GTK_WINDOW(w.window));
        return {};
    });
}

Status GtkShell::unminimize(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        gtk_window_deiconify(GTK_WINDOW(w.window));
        return {};
    });
}

// Answered from what the windows' show and hide signals noted, so the
// loops that look at the windows every second do not wake the event loop.
Result<bool> GtkShell::is_visible(std::string_view label) const {
    // On the loop's own thread the widget is asked directly; other threads read the noted value
    // below.
    if (on_main()) return query<bool>(label, [](Win& w) -> Result<bool> { return gtk_widget_get_visible(w.window) != FALSE; });
    {
        // The two mutexes are taken one after the other and not nested, so this function sets no
        // lock order between them.
        std::lock_guard lock(sync_mu_);
        if (loop_ended_) return fail(std::string(kEnded));
    }
    std::lock_guard lock(mu_);
    auto it = shown_.find(label);
    // create_window_now notes a window's state even when it starts hidden, so a missing entry
    // means there is no such window, not one that was never shown.
    if (it == shown_.end()) return fail(window_missing(label));
    return it->second;
}

// Serves both the show and hide signals. By the time it runs the widget's visible flag already has
// its new value, so reading the flag is enough to tell the two apart.
void GtkShell::note_shown(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<Win*>(data);
    std::lock_guard lock(w->shell->mu_);
    w->shell->shown_.insert_or_assign(w->label, gtk_widget_get_visible(widget) != FALSE);
}

Result<bool> GtkShell::is_minimized(std::string_view label) const {
    return query<bool>(label, [](Win& w) -> Result<bool> {
        GdkWindow* g = gtk_widget_get_window(w.window);
        // A window that is not realized has no GdkWindow and therefore no state to read; it counts
        // as not minimized.
        if (!g) return false;
        return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Result<Position> GtkShell::position(std::string_view label) const {
    return query<Position>(label, [](Win& w) -> Result<Position> {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
        // GTK answers in logical units and the result is physical: (100, 50) at scale 2 is
        // returned as (200, 100). To put a window back at a position read here, use
        // set_physical_position, since set_position takes logical units.
        const double s = gtk_widget_get_scale_factor(w.window);
        return Position{x * s, y * s};
    });
}

Status GtkShell::set_position(std::string_view label, Position logical) {
    return with_window(label, [logical](Win& w) -> Status {
        gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(logical.x)),
                        static_cast<int>(std::lround(logical.y)));
        return {};
    });
}

Result<Size> GtkShell::size(std::string_view label) const {
    return query<Size>(label, [](Win& w) -> Result<Size> {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        // As with position, the result is physical while set_size takes logical units;
        // set_physical_size is the matching setter.
        const double s = gtk_widget_get_scale_factor(w.window);
        return Size{width * s, height * s};
    });
}

Status GtkShell::set_size(std::string_view label, Size logical) {
    return with_window(label, [logical](Win& w) -> Status {
        resize(w, logical);
        return {};
    });
}

Result<double> GtkShell::scale_factor(std::string_view label) const {
    return query<double>(label,
                         [](Win& w) -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(w.window)); });
}

Status GtkShell::set_always_on_top(std::string_view label, bool on) {
    return with_window(label, [on](Win& w) -> Status {
        gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
        return {};
    });
}

Status GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(label, [ignore](Win& w) -> Status {
        w.ignore_cursor = ignore;
        apply_input_shape(w);
        return {};
    });
}

Status GtkShell::request_close(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        // This queues a delete event and returns. Success means the request was made, not that the
        // window closed: on_delete later asks the handlers, and they may prevent it.
        gtk_window_close(GTK_WINDOW(w.window));
        return {};
    });
}

Status GtkShell::destroy(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        // Closes without asking: no CloseRequested is sent. on_destroy runs inside this call and
        // frees the Win, so w must not be touched after it.
        gtk_widget_destroy(w.window);
        return {};
    });
}

std::vector<Monitor> GtkShell::monitors() const {
    return sync<std::vector<Monitor>>(
        [] {
            std::vector<Monitor> out;
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return out;
            const int n = gdk_display_get_n_monitors(display);
            for (int i = 0; i < n; ++i)
                if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
            return out;
        },
        {});
}

std::optional<Monitor> GtkShell::primary_monitor() const {
    return sync<std::optional<Monitor>>(
        []() -> std::optional<Monitor> {
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return std::nullopt;
            GdkMonitor* m = gdk_display_get_primary_monitor(display);
            // A desktop may name no primary monitor. The answer is then empty, whereas centre
            // falls back to the first monitor.
            if (!m) return std::nullopt;
            return monitor_of(m);
        },
        std::nullopt);
}

Status GtkShell::set_physical_position(std::string_view label, Position physical) {
    return with_window(label, [physical](Win& w) -> Status {
        // The division uses the scale the window has now. At scale 2 a physical x of 300 becomes
        // 150, and 301 becomes 150.5, which rounds to 151.
        const double s = gtk_widget_get_scale_factor(w.window);
        gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(physical.x / s)),
                        static_cast<int>(std::lround(physical.y / s)));
        return {};
    });
}

Status GtkShell::set_physical_size(std::string_view label, Size physical) {
    return with_window(label, [physical](Win& w) -> Status {
        const double s = gtk_widget_get_scale_factor(w.window);
        // Going through resize keeps the lower limit of 1, so a physical size of 0 still gives a
        // valid window size.
        resize(w, {physical.width / s, physical.height / s});
        return {};
    });
}

Result<std::uint32_t> GtkShell::ex_style(std::string_view label) const {
    // Returns the value last given to set_ex_style, or 0 before that. It is not read back from the
    // toolkit, so a window created with skip_taskbar does not show that here.
    return query<std::uint32_t>(label, [](Win& w) -> Result<std::uint32_t> { return w.ex_style; });
}

Status GtkShell::set_ex_style(std::string_view label, std::uint32_t style) {
    return with_window(label, [style](Win& w) -> Status {
        w.ex_style = style;
        GtkWindow* win = GTK_WINDOW(w.window);
        gtk_window_set_accept_focus(win, (style & window_style::kNoActivate) == 0);
        // The hints are only set here. A style without this bit leaves them as they are, so a
        // window created with skip_taskbar stays out of the task bar.
        if (style & window_style::kToolWindow) {
            gtk_window_set_skip_taskbar_hint(win, TRUE);
            gtk_window_set_skip_pager_hint(win, TRUE);
        }
        apply_input_shape(w);
        return {};
    });
}

Status GtkShell::set_display_affinity(std::string_view label, std::uint32_t affinity) {
    return with_window(label, [affinity](Win& w) -> Status {
        w.affinity = affinity;
        return {};
    });
}

Status GtkShell::raise_topmost(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        // Keeping above lasts beyond this call, while the raise that follows acts once and puts
        // the window over others that are also kept above.
        gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
        if (GdkWindow* g = gtk_widget_get_window(w.window)) gdk_window_raise(g);
        return {};
    });
}

Result<Position> GtkShell::cursor_position() const {
    return sync<Result<Position>>(
        []() -> Result<Position> {
            GdkDevice* pointer = pointer_device();
            if (!pointer) return fail("no pointer");
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            // GDK gives the pointer in logical units; the scale of the monitor under it turns them
            // into physical ones, so (960, 540) at scale 2 is returned as (1920, 1080).
            const double s = scale_at(x, y);
            return Position{x * s, y * s};
        },
        fail(std::string(kEnded)));
}

Status GtkShell::set_cursor_position(Position physical) {
    return sync<Status>(
        [physical]() -> Status {
            GdkDevice* pointer = pointer_device();
            GdkDisplay* display = gdk_display_get_default();
            if (!pointer || !display) return fail("no pointer");
            const double s = scale_at(static_cast<int>(physical.x), static_cast<int>(physical.y));
            gdk_device_warp(pointer, gdk_display_get_default_screen(display),
                            static_cast<int>(std::floor(physical.x / s)), static_cast<int>(std::floor(physical.y / s)));
            return {};
        },
        fail(std::string(kEnded)));
}

Status GtkShell::navigate(std::string_view label, std::string_view url) {
    // The address is worked out on the calling thread, before the hand-over to the loop.
    // Navigating gives the window a new home but does not change its PageProcess, which is chosen
    // once at creation.
    return with_window(label, [address = page_address(std::string(url))](Win& w) -> Status {
        load_page(w, address);
        return {};
    });
}

Status GtkShell::centre(std::string_view label) {
    return with_window(label, [](Win& w) -> Status {
        GdkDisplay* display = gtk_widget_get_display(w.window);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // Some desktops report no primary monitor, so the first one stands in; the call fails when
        // there is none at all.
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return fail("no monitor to centre the window on");
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        // The work area leaves out panels and has its own offset, which must be added. For an area
        // of 1920 by 1048 at (0, 32) and a window of 800 by 600, x is 560 and y is 32 + 224 = 256.
        // All values are logical, so no scale is applied.
        gtk_window_move(GTK_WINDOW(w.window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        return {};
    });
}

Status GtkShell::set_title(std::string_view label, std::string_view title) {
    return with_window(label, [title = std::string(title)](Win& w) -> Status {
        gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
        return {};
    });
}

// One listener is kept for each label, and a second call replaces the first. The window need not
// exist yet, and on_destroy leaves the entry in place, so a window made later under the same label
// is heard too.
void GtkShell::set_window_listener(std::string_view label, WindowEventHandler handler) {
    std::lock_guard lock(mu_);
    listeners_.insert_or_assign(std::string(label), std::move(handler));
}

Status GtkShell::with_window(std::string_view label, std::function<Status(Win&)> op) const {
    return sync<Status>(
        [this, l = std::string(label), op = std::move(op)]() -> Status {
            // The lookup and the operation run in one turn on the loop's thread, where windows are
            // made and destroyed, so the Win found here is still there when the operation starts.
            // Callers must not keep the reference.
            Win* w = find(l);
            if (!w) return fail(window_missing(l));
            return op(*w);
        },
        fail(std::string(kEnded)));
}

void GtkShell::deliver_window_event(const std::string& label, WindowEvent& event) {
    WindowEventHandler handler, listener;
    {
        // The handlers are copied under the lock and called after it is released. A handler may
        // call back into the shell, and set_window_listener or deliver_window_event would then
        // take this non-recursive mutex again.
        std::lock_guard lock(mu_);
        handler = window_handler_;
        if (auto it = listeners_.find(label); it != listeners_.end()) listener = it->second;
    }
    // Both handlers get the same event object, the general one first, so either can prevent a
    // close and the second can see what the first decided.
    if (handler) handler(label, event);
    if (listener) listener(label, event);
}

// The window's web view, in the web process of its peers when one of them
// has a page running: its settings are theirs, as the engine expects of
// pages in one process.
void GtkShell::make_view(Win& w) {
    // The related view can only be given when the view is constructed, so the peer has to be found
    // first. The content manager stays the window's own, which keeps page messages tied to the
    // right Win.
    if (WebKitWebView* peer = process_peer(w.process)) {
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w.content, "settings",
                                              webkit_web_view_get_settings(peer), "related-view", peer, nullptr));
    } else {
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w.content, nullptr));
        // The program's own pages draw text, tables and 2D canvases, which
        // the engine paints as well without its GPU compositing, at a
        // fraction of the memory (no GL stack in their process); a lens
        // page from elsewhere may need WebGL and keeps it.
        if (w.process != PageProcess::Elsewhere)
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w.view),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (w.config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w.view, &clear);
    }
    // Each handler gets the Win as its data, and that same pointer is what load_again and
    // on_destroy use to disconnect them. Handlers added here with other data would outlast those
    // calls.
    g_signal_connect(w.view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), &w);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), &w);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), &w);
    g_signal_connect(w.view, "create", G_CALLBACK(&GtkShell::on_create), &w);
    // The window takes over the new view's floating reference, so w.view is a borrowed pointer
    // that ends with the widget. A GTK window holds one child, so an old view must be gone before
    // this line.
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));
}

// The window's page loaded afresh after its process ended: a window that
// shares a process gets a new view in the process its peers run in again
// (the first of them to come back starts it), so that they keep sharing one.
void GtkShell::load_again(Win& w) {
    if (w.process == PageProcess::Main) {
        // Nothing shares the main page's process, so its view is kept and simply loads again.
        // Passing w.address to a function that assigns it is a harmless self-assignment.
        load_page(w, w.address);
        return;
    }
    // The handlers go first, so that tearing the view down cannot call them with this Win. The
    // pointer is then cleared so that process_peer skips this window while make_view looks for a
    // peer.
    g_signal_handlers_disconnect_by_data(w.view, &w);
    gtk_widget_destroy(GTK_WIDGET(w.view));
    w.view = nullptr;
    // Cleared before the new view exists. From make_view on, this window can serve as the peer
    // that the next returning window joins.
    w.page_ended = false;
    make_view(w);
    load_page(w, w.address);
}

Status GtkShell::create_window_now(const WindowConfig& config) {
    trace("create_window " + config.label);
    if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
    // The Win lives on the heap and moves into windows_ by pointer, so the address given to the
    // signal handlers below stays the same. On the failure returns it is freed here.
    auto w = std::make_unique<Win>();
    w->shell = this;
    w->label = config.label;
    w->config = config;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w->window) return fail("the window `" + config.label + "` could not be made");
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, std::max(1, static_cast<int>(std::lround(config.size.width))),
                                std::max(1, static_cast<int>(std::lround(config.size.height))));
    if (config.position) {
        gtk_window_move(win, static_cast<int>(std::lround(config.position->x)),
                        static_cast<int>(std::lround(config.position->y)));
    } else {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    }
    if (config.min_size) {
        GdkGeometry hints{};
        hints.min_width = std::max(1, static_cast<int>(std::lround(config.min_size->width)));
        hints.min_height = std::max(1, static_cast<int>(std::lround(config.min_size->height)));
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(win, config.decorations);
    // Undecorated windows cannot be resized by the user anyway; keeping
    // them resizable lets the program size them.
    gtk_window_set_resizable(win, config.resizable || !config.decorations);
    gtk_window_set_keep_above(win, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    gtk_window_set_focus_on_map(win, config.focus);
    if (config.skip_taskbar) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(w->window);
        // The visual has to be set before the window is realized further down. Without one that
        // has an alpha channel the window keeps its ordinary visual.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
        gtk_widget_set_app_paintable(w->window, TRUE);
    }

    // This reference is the shell's own, apart from the one the view takes, and on_destroy
    // releases it.
    w->content = webkit_user_content_manager_new();
    // The part after "::" must equal kBridgeName, or the messages would not reach the handler.
    // Connecting before registering leaves no moment in which a message could arrive unheard.
    g_signal_connect(w->content, "script-message-received::qivo", G_CALLBACK(&GtkShell::on_page_message), w.get());
    webkit_user_content_manager_register_script_message_handler(w->content, kBridgeName);
    // The bridge goes into the program's own pages only.
    const std::string script = bridge_script(config.label) + page_script_;
    const std::string own_pages = std::string(kAssetOrigin) + "/*";
    const gchar* const allow[] = {own_pages.c_str(), nullptr};
    // Injecting at document start puts the bridge in place before the page's own scripts, and
    // page_script_ follows it in the same text so it can use the bridge. Embedded frames do not
    // get it, only the top one.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->content, user_script);
    webkit_user_script_unref(user_script);

    // The windows over the game are made hidden at start and most stay
    // hidden: their pages share one web process (a related view), as the
    // lens pages share another, so that each costs a page, not a process.
    const std::string address = page_address(config.url);
    // The label is tested first, so the main window gets its own process whatever address it
    // loads. This must be settled before make_view, which picks the peer and the graphics policy
    // by it.
    w->process = config.label == kMainWindowLabel ? PageProcess::Main
                 : is_program_page(address)        ? PageProcess::Own
                                                   : PageProcess::Elsewhere;
    make_view(*w);

    g_signal_connect(w->window, "show", G_CALLBACK(&GtkShell::note_shown), w.get());
    g_signal_connect(w->window, "hide", G_CALLBACK(&GtkShell::note_shown), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkShell::on_destroy), w.get());
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), w.get());
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), w.get());

    load_page(*w, address);
    // Realizing gives even a hidden window its GdkWindow, which is_minimized and raise_topmost
    // look for and a close request needs.
    gtk_widget_realize(w->window);
    if (config.visible) gtk_widget_show(w->window);
    // A window that starts hidden sends no show signal, so its entry in shown_ is made by hand;
    // is_visible would otherwise report it as missing.
    note_shown(w->window, w.get());
    windows_.emplace(config.label, std::move(w));
    window_count_.store(windows_.size());
    return {};
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Win*>(data);
    // From here on the window shows the new page: what the one before
    // asked for is no longer its business.
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The new number marks answers to the earlier load's calls as outdated. The listened
        // events are dropped with it, so the new page has to register its own.
        ++w->load;
        w->listening.clear();
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    w->shell->trace("loaded " + w->label + " " + (uri ? uri : ""));
    if (w->restart_untold) {
        // Cleared before telling, so a later load of this window does not repeat the message. With
        // 40 tries and 250 ms between them, the waits add up to at most 39 × 250 ms, or 9.75
        // seconds.
        w->restart_untold = false;
        w->shell->tell_page_restarted(w->label, 40);
    }
}

namespace {

// A page that ends again within this of its reload is not loaded again.
constexpr gint64 kSteadyPageMicros = 60 * G_USEC_PER_SEC;

constexpr const char* kStoppedPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Qivo</title></head>"
    "<body style=\"font:15px/1.5 sans-serif;margin:2em;background:#101418;color:#e6e9ec\">"
    "<h1 style=\"font-size:18px\">This window stopped working</h1>"
    "<p>Its page stopped twice in a row, so Qivo did not load it again. Close this window and open it "
    "again; if it stops again, quit Qivo and start it again.</p></body></html>";

}  // namespace

// The page's process ended (a crash, or the system took its memory): the
// page is loaded again and the main window says so. One that ends again
// soon after is left, and the window says what to do.
void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
    auto* w = static_cast<Win*>(data);
    // An end the program asked for is no failure. Once the window has given up, further ends are
    // ignored, so its notice cannot set off another round of reloads.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->gave_up) return;
    const gint64 now = g_get_monotonic_time();
    // The time runs from the last reload. If the page ended at 100 s and ends again at 130 s, 30
    // is below 60 and the window gives up; if it ends at 200 s instead, it is reloaded and the
    // count starts from there.
    if (w->restarted_at != 0 && now - w->restarted_at < kSteadyPageMicros) {
        w->shell->trace("page process ended again " + w->label);
        w->gave_up = true;
        // The view still exists and shows the notice, so this flag is what keeps process_peer from
        // offering it to new pages.
        w->page_ended = true;
        w->restart_untold = false;
        webkit_web_view_load_alternate_html(view, kStoppedPage, "about:blank", nullptr);
        return;
    }
    w->shell->trace("page process ended " + w->label);
    w->restarted_at = now;
    // Picked up by on_load_changed when the reload finishes, so the main window hears of the
    // restart once the page is back.
    w->restart_untold = true;
    if (w->process == PageProcess::Main) {
        webkit_web_view_reload(view);
        return;
    }
    // The peers of its process hear of its end in the same turn of the loop;
    // the pages come back once all of them know.
    w->page_ended = true;
    GtkShell* shell = w->shell;
    // load_again destroys the view, which must not happen while that view is still sending this
    // signal. The window is looked up again by label because it may be gone by then, and the view
    // pointer is only compared, to skip a window that already has a newer view.
    shell->post_raw([shell, label = w->label, view] {
        Win* again = shell->find(label);
        if (again && again->view == view && !again->gave_up) shell->load_again(*again);
    });
}

void GtkShell::tell_page_restarted(const std::string& label, int tries) {
    Win* main = find(kMainWindowLabel);
    // Without a main window there is nobody to tell, and the message is dropped.
    if (!main) return;
    const std::string script = event_script(kPageRestartedEvent, nlohmann::json{{"window", label}}.dump());
    evaluate(*main, script, [this, label, tries](bool delivered) {
        // A page without a listener for the event counts as not delivered. The try with the count
        // at 1 is the last.
        if (delivered || tries <= 1) return;
        // The page is not listening yet (it is still starting): a little later.
        auto* again = new std::function<void()>([this, label, tries] { tell_page_restarted(label, tries - 1); });
        // The timer takes a plain function pointer, so the retry travels as a heap object that the
        // callback runs once and then deletes. G_SOURCE_REMOVE ends the timer, so the object is
        // not used again.
        g_timeout_add(
            250,
            [](gpointer fn) -> gboolean {
                auto* f = static_cast<std::function<void()>*>(fn);
                (*f)();
                delete f;
                return G_SOURCE_REMOVE;
            },
            again);
    });
}

// A window's page stays within the window's home: a link out of it opens in
// the system's browser when it leads to the web, anything else (another
// scheme, a dropped file or link, a script's redirect) is dropped, and no
// page ever opens a window of its own.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* w = static_cast<Win*>(data);
    // Returning FALSE leaves the decision to WebKit; response checks are not judged here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !w->home.empty() && origin_of(address) == w->home)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    // A link click or another user gesture is required before the browser is opened, so a redirect
    // made by a script alone does not launch it.
    const bool asked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                       webkit_navigation_action_is_user_gesture(action);
    GtkShell* shell = w->shell;
    if (asked && is_web_address(address)) {
        shell->trace("kept " + w->label + " on its page; the link opens in the browser");
        // Opening is put off until this decision has returned. The shell and the address are
        // captured instead of the Win, which may be gone by then, and a failure to open is not
        // reported to the page.
        shell->post_raw([shell, address] { (void)shell->open_url(address); });
    } else {
        shell->trace("kept " + w->label + " on its page; refused " + address);
    }
    return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    static_cast<Win*>(data)->shell->trace("refused a new window");
    // Null tells WebKit that no view was made, so the page's request for a window comes to
    // nothing.
    return nullptr;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    WindowEvent event;
    event.kind = WindowEventKind::CloseRequested;
    w->shell->deliver_window_event(w->label, event);
    // TRUE stops the close and keeps the window. FALSE lets GTK go on to destroy it, which leads
    // to on_destroy and the Destroyed event.
    return event.close_prevented() ? TRUE : FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    GtkShell* shell = w->shell;
    // Copied because the Win, and the label in it, are freed when this function returns, while the
    // steps below still need the name.
    const std::string label = w->label;
    g_signal_handlers_disconnect_by_data(w->content, w);
    // GTK destroys the window's child after this handler, so the view is still valid here.
    // Disconnecting now keeps its teardown from calling back with a Win that is gone.
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_object_unref(w->content);
    // Extracting takes the window out of the map but keeps the Win alive in the node until the
    // function ends. Lookups already miss it while the Destroyed handlers run, so they may even
    // create a window with the same label.
    auto node = shell->windows_.extract(label);
    shell->window_count_.store(shell->windows_.size());
    {
        // The lock is confined to this block because deliver_window_event takes the same mutex.
        std::lock_guard lock(shell->mu_);
        shell->shown_.erase(label);
    }
    WindowEvent event;
    event.kind = WindowEventKind::Destroyed;
    shell->deliver_window_event(label, event);
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    WindowEvent event;
    event.kind = WindowEventKind::Focused;
    w->shell->deliver_window_event(w->label, event);
    // FALSE lets GTK carry on with its own focus handling; TRUE would stop the event here.
    return FALSE;
}

// The counterpart of on_focus_in, which also passes the event on to GTK after the handlers have
// run.
gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    WindowEvent event;
    event.kind = WindowEventKind::Unfocused;
    w->shell->deliver_window_event(w->label, event);
    return FALSE;
}

}  // namespace qivo::platform::gtk
