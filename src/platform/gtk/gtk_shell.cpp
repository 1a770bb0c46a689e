#include "platform/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/task_pool.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/gtk/xcb_shortcuts.hpp"
#include "platform/settings_store.hpp"
#include "web/embedded_assets.hpp"

namespace qivo::platform {

namespace {

constexpr const char* kBridgeName = "qivo";
constexpr std::string_view kEnded = "the desktop shell has ended";

std::string window_missing(std::string_view label) { return "window not found: " + std::string(label); }

std::string js_string(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script every page of the program gets before its own: the command
// bridge, the event listeners and the link opener.
std::string bridge_script(std::string_view label) {
    std::string s = R"JS((function () {
  "use strict";
  if (window.qivo) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qivo;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const bytesOf = (v) => v instanceof ArrayBuffer ? new Uint8Array(v) : (ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : null);
  const qivo = {
    label: __LABEL__,
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        try {
          const raw = bytesOf(args);
          if (raw) post({ id, cmd: String(name), raw: Array.from(raw) });
          else post({ id, cmd: String(name), args: args === undefined ? {} : args });
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
    // An event to the program's own handlers (never to other pages).
    emit(event, payload) {
      post({ emit: String(event), payload: payload === undefined ? null : payload });
    },
    listen(event, callback) {
      const key = String(event);
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(callback);
      return () => { const set = listeners.get(key); if (set) set.delete(callback); };
    },
    // Desktop-wide shortcuts: a press calls back with the shortcut's text.
    shortcuts: Object.freeze({
      register(shortcut) { return qivo.invoke("global_shortcut_register", { shortcut: String(shortcut) }); },
      unregisterAll() { return qivo.invoke("global_shortcut_unregister_all"); },
      onPress(callback) {
        return qivo.listen("global-shortcut", (p) => { if (p && typeof p.shortcut === "string") callback(p.shortcut); });
      },
    }),
  };
  Object.defineProperty(window, "qivo", { value: Object.freeze(qivo) });
  Object.defineProperty(window, "__qivo", { value: Object.freeze({
    resolve(id, ok, value) {
      const p = pending.get(id);
      if (!p) return false;
      pending.delete(id);
      (ok ? p.resolve : p.reject)(value);
      return true;
    },
    emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return false;
      for (const callback of Array.from(set)) {
        try { callback(payload); } catch (e) { console.error(e); }
      }
      return true;
    },
  }) });
  // Links that ask for a new window open in the system's browser.
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.composedPath().find((n) => n && n.tagName === "A");
    if (!a || !a.href) return;
    if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    post({ open: url.href });
  });
})();)JS";
    const std::string marker = "__LABEL__";
    s.replace(s.find(marker), marker.size(), js_string(label));
    return s;
}

class GtkShell;

struct Win {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    WindowConfig config;
    std::uint32_t ex_style = 0;
    std::uint32_t affinity = display_affinity::kNone;
    bool ignore_cursor = false;
};

struct Tray {
    // The session bus the icon is published on, held for the icon's life.
    GDBusConnection* bus = nullptr;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    TrayConfig config;
    std::vector<std::pair<GtkWidget*, std::string>> items;
};

class GtkShell final : public Shell {
public:
    GtkShell(std::string identifier, bool trace, std::string page_script)
        : identifier_(std::move(identifier)),
          trace_(trace),
          page_script_(std::move(page_script)),
          main_thread_(std::this_thread::get_id()) {
        calls_ = std::make_unique<TaskPool>("shell-calls", 4, 256);
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, std::string(web::kAssetScheme).c_str(), &GtkShell::on_asset,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(web::kAssetScheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(web::kAssetScheme).c_str());
        if (shortcuts_.fd() >= 0) shortcut_watch_ = g_unix_fd_add(shortcuts_.fd(), G_IO_IN, &GtkShell::on_shortcut_input, this);
    }

    ~GtkShell() override {
        stop_listeners();
        if (shortcut_watch_) g_source_remove(shortcut_watch_);
        {
            std::lock_guard lock(sync_mu_);
            loop_ended_ = true;
        }
        sync_cv_.notify_all();
        calls_->shutdown();
    }

    // --- global shortcuts ----------------------------------------------
    Status register_global_shortcut(std::string_view shortcut) override {
        auto grabbed = shortcuts_.grab(shortcut);
        trace("shortcut " + std::string(shortcut) + (grabbed ? " registered" : " refused: " + grabbed.error()));
        return grabbed;
    }
    void unregister_all_global_shortcuts() override {
        shortcuts_.ungrab_all();
        trace("shortcuts released");
    }
    static gboolean on_shortcut_input(gint, GIOCondition, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        shell->shortcuts_.drain([shell](const std::string& text) {
            shell->trace("shortcut " + text + " pressed");
            (void)shell->emit(kShortcutPressEvent, shortcut_press_payload(text));
        });
        return G_SOURCE_CONTINUE;
    }

    // --- facilities and identity --------------------------------------
    void register_facility(Facility facility) override {
        std::lock_guard lock(mu_);
        facilities_.push_back(facility);
        trace("facility " + std::string(facility_name(facility)));
    }
    std::vector<Facility> facilities() const override {
        std::lock_guard lock(mu_);
        return facilities_;
    }
    std::string identifier() const override { return identifier_; }
    Result<std::filesystem::path> app_data_dir() const override { return data_dir_for(identifier_); }
    void set_content_security_policy(std::string policy) override {
        std::lock_guard lock(mu_);
        policy_ = std::move(policy);
    }

    // --- windows ------------------------------------------------------
    Status create_window(const WindowConfig& config) override {
        return sync<Status>([this, config] { return create_window_now(config); }, fail(std::string(kEnded)));
    }
    bool has_window(std::string_view label) const override {
        return sync<bool>([this, l = std::string(label)] { return windows_.contains(l); }, false);
    }
    std::vector<std::string> window_labels() const override {
        return sync<std::vector<std::string>>(
            [this] {
                std::vector<std::string> out;
                for (const auto& [label, _] : windows_) out.push_back(label);
                return out;
            },
            {});
    }
    Status show(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_widget_show(w.window);
            apply_input_shape(w);
            return {};
        });
    }
    Status hide(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_widget_hide(w.window);
            return {};
        });
    }
    Status focus(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_window_present(GTK_WINDOW(w.window));
            return {};
        });
    }
    Status minimize(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_window_iconify(GTK_WINDOW(w.window));
            return {};
        });
    }
    Status unminimize(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_window_deiconify(GTK_WINDOW(w.window));
            return {};
        });
    }
    Result<bool> is_visible(std::string_view label) const override {
        return query<bool>(label, [](Win& w) -> Result<bool> { return gtk_widget_get_visible(w.window) != FALSE; });
    }
    Result<bool> is_minimized(std::string_view label) const override {
        return query<bool>(label, [](Win& w) -> Result<bool> {
            GdkWindow* g = gtk_widget_get_window(w.window);
            if (!g) return false;
            return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        });
    }
    Result<Position> position(std::string_view label) const override {
        return query<Position>(label, [](Win& w) -> Result<Position> {
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            const double s = gtk_widget_get_scale_factor(w.window);
            return Position{x * s, y * s};
        });
    }
    Status set_position(std::string_view label, Position logical) override {
        return with_window(label, [logical](Win& w) -> Status {
            gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(logical.x)),
                            static_cast<int>(std::lround(logical.y)));
            return {};
        });
    }
    Result<Size> size(std::string_view label) const override {
        return query<Size>(label, [](Win& w) -> Result<Size> {
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            const double s = gtk_widget_get_scale_factor(w.window);
            return Size{width * s, height * s};
        });
    }
    Status set_size(std::string_view label, Size logical) override {
        return with_window(label, [logical](Win& w) -> Status {
            resize(w, logical);
            return {};
        });
    }
    Result<double> scale_factor(std::string_view label) const override {
        return query<double>(label,
                             [](Win& w) -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(w.window)); });
    }
    Status set_always_on_top(std::string_view label, bool on) override {
        return with_window(label, [on](Win& w) -> Status {
            gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
            return {};
        });
    }
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return with_window(label, [ignore](Win& w) -> Status {
            w.ignore_cursor = ignore;
            apply_input_shape(w);
            return {};
        });
    }
    Status request_close(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_window_close(GTK_WINDOW(w.window));
            return {};
        });
    }
    Status destroy(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_widget_destroy(w.window);
            return {};
        });
    }
    std::vector<Monitor> monitors() const override {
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
    std::optional<Monitor> primary_monitor() const override {
        return sync<std::optional<Monitor>>(
            []() -> std::optional<Monitor> {
                GdkDisplay* display = gdk_display_get_default();
                if (!display) return std::nullopt;
                GdkMonitor* m = gdk_display_get_primary_monitor(display);
                if (!m) return std::nullopt;
                return monitor_of(m);
            },
            std::nullopt);
    }
    Status set_physical_position(std::string_view label, Position physical) override {
        return with_window(label, [physical](Win& w) -> Status {
            const double s = gtk_widget_get_scale_factor(w.window);
            gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(physical.x / s)),
                            static_cast<int>(std::lround(physical.y / s)));
            return {};
        });
    }
    Status set_physical_size(std::string_view label, Size physical) override {
        return with_window(label, [physical](Win& w) -> Status {
            const double s = gtk_widget_get_scale_factor(w.window);
            resize(w, {physical.width / s, physical.height / s});
            return {};
        });
    }
    Result<std::uint32_t> ex_style(std::string_view label) const override {
        return query<std::uint32_t>(label, [](Win& w) -> Result<std::uint32_t> { return w.ex_style; });
    }
    Status set_ex_style(std::string_view label, std::uint32_t style) override {
        return with_window(label, [style](Win& w) -> Status {
            w.ex_style = style;
            GtkWindow* win = GTK_WINDOW(w.window);
            gtk_window_set_accept_focus(win, (style & window_style::kNoActivate) == 0);
            if (style & window_style::kToolWindow) {
                gtk_window_set_skip_taskbar_hint(win, TRUE);
                gtk_window_set_skip_pager_hint(win, TRUE);
            }
            apply_input_shape(w);
            return {};
        });
    }
    Status set_display_affinity(std::string_view label, std::uint32_t affinity) override {
        return with_window(label, [affinity](Win& w) -> Status {
            w.affinity = affinity;
            return {};
        });
    }
    Status raise_topmost(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
            if (GdkWindow* g = gtk_widget_get_window(w.window)) gdk_window_raise(g);
            return {};
        });
    }
    Result<Position> cursor_position() const override {
        return sync<Result<Position>>(
            []() -> Result<Position> {
                GdkDevice* pointer = pointer_device();
                if (!pointer) return fail("no pointer");
                int x = 0, y = 0;
                gdk_device_get_position(pointer, nullptr, &x, &y);
                const double s = scale_at(x, y);
                return Position{x * s, y * s};
            },
            fail(std::string(kEnded)));
    }
    Status set_cursor_position(Position physical) override {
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
    Status navigate(std::string_view label, std::string_view url) override {
        return with_window(label, [address = web::page_address(std::string(url))](Win& w) -> Status {
            webkit_web_view_load_uri(w.view, address.c_str());
            return {};
        });
    }
    Status centre(std::string_view label) override {
        return with_window(label, [](Win& w) -> Status {
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            if (!monitor) monitor = gdk_display_get_monitor(display, 0);
            if (!monitor) return fail("no monitor to centre the window on");
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            gtk_window_move(GTK_WINDOW(w.window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
            return {};
        });
    }
    Status set_title(std::string_view label, std::string_view title) override {
        return with_window(label, [title = std::string(title)](Win& w) -> Status {
            gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
            return {};
        });
    }
    void set_window_listener(std::string_view label, WindowEventHandler handler) override {
        std::lock_guard lock(mu_);
        listeners_.insert_or_assign(std::string(label), std::move(handler));
    }

    // --- events to the front end --------------------------------------
    // A window may hold a page of the program's (hidden or not).
    bool pages_listen() const override { return window_count_.load() != 0; }
    Status emit(std::string_view event, std::string payload_json) override {
        auto st = emit_in(std::nullopt, event, payload_json);
        if (st) deliver_to_listeners(event, payload_json);
        return st;
    }
    Status emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
        return emit_in(std::string(label), event, payload_json);
    }
    // Runs the event in the program's own pages: every one, or the one of
    // the window `label`.
    Status emit_in(std::optional<std::string> label, std::string_view event, const std::string& payload_json) {
        if (!nlohmann::json::accept(payload_json)) return fail("the event payload is not JSON");
        std::string script = "window.__qivo ? window.__qivo.emit(" + js_string(event) + ", " + payload_json + ") : false";
        post_raw([this, label = std::move(label), script = std::move(script)] {
            for (auto& [l, w] : windows_)
                if ((!label || l == *label) && is_own_page(*w)) evaluate(*w, script, {});
        });
        return {};
    }

    // --- tray ---------------------------------------------------------
    Status create_tray(TrayConfig config) override {
        return sync<Status>([this, config = std::move(config)]() mutable { return create_tray_now(std::move(config)); },
                            fail(std::string(kEnded)));
    }

    // --- links --------------------------------------------------------
    Status open_url(std::string_view url) override {
        trace("open_url " + std::string(url));
        if (auto opened = launch_uri(std::string(url)); !opened) return fail(std::move(opened.error().text));
        return {};
    }
    OpenStatus open_path(const std::filesystem::path& path) override {
        trace("open_path " + path.string());
        GFile* file = g_file_new_for_path(path.c_str());
        gchar* uri = g_file_get_uri(file);
        std::string text = uri ? uri : "";
        g_free(uri);
        g_object_unref(file);
        return launch_uri(text);
    }

    // --- handlers and the event loop ----------------------------------
    void set_window_event_handler(WindowEventHandler handler) override {
        std::lock_guard lock(mu_);
        window_handler_ = std::move(handler);
    }
    void set_second_instance_handler(SecondInstanceHandler handler) override {
        std::lock_guard lock(mu_);
        second_handler_ = std::move(handler);
    }
    void set_command_handler(CommandHandler handler) override {
        std::lock_guard lock(mu_);
        command_handler_ = std::move(handler);
    }
    void post(std::function<void()> fn) override { post_raw(std::move(fn)); }

    Result<int> run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) override {
        trace("run");
        std::optional<std::string> setup_error;
        bool ready = false;
        post_raw([&] {
            if (setup) {
                if (auto st = setup(); !st) {
                    setup_error = st.error();
                    gtk_main_quit();
                    return;
                }
            }
            ready = true;
            if (on_run_event) on_run_event(RunEvent::Ready);
        });
        gtk_main();
        {
            std::lock_guard lock(sync_mu_);
            loop_ended_ = true;
        }
        sync_cv_.notify_all();
        if (setup_error) return fail(*setup_error);
        int code = 0;
        {
            std::lock_guard lock(mu_);
            code = exit_code_.value_or(0);
        }
        trace("exit " + std::to_string(code));
        if (ready && on_run_event) on_run_event(RunEvent::Exit);
        return code;
    }

    void exit(int code) override {
        {
            std::lock_guard lock(mu_);
            if (!exit_code_) exit_code_ = code;
        }
        post_raw([] { gtk_main_quit(); });
    }

    void deliver_second_instance(std::vector<std::string> args, std::string cwd) override {
        post_raw([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
            SecondInstanceHandler handler;
            {
                std::lock_guard lock(mu_);
                handler = second_handler_;
            }
            trace("second_instance");
            if (handler) handler(std::move(args), std::move(cwd));
        });
    }

private:
    bool on_main() const { return std::this_thread::get_id() == main_thread_; }

    void trace(const std::string& what) const {
        if (trace_) diag_line("[shell] " + what);
    }

    // Runs `fn` on the event loop after what was sent before it.
    void post_raw(std::function<void()> fn) const {
        auto* job = new std::function<void()>(std::move(fn));
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* f = static_cast<std::function<void()>*>(data);
                try {
                    (*f)();
                } catch (const std::exception& e) {
                    diag_line(std::string("[shell] a task of the event loop failed: ") + e.what());
                } catch (...) {
                    diag_line("[shell] a task of the event loop failed");
                }
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

    // Runs `fn` on the event loop and waits for its result; on the loop's
    // own thread it runs at once. `ended` is the answer once the loop is over.
    template <class R>
    R sync(std::function<R()> fn, R ended) const {
        if (on_main()) return fn();
        auto slot = std::make_shared<std::optional<R>>();
        {
            std::lock_guard lock(sync_mu_);
            if (loop_ended_) return ended;
        }
        post_raw([this, slot, fn = std::move(fn)] {
            R r = fn();
            {
                std::lock_guard lock(sync_mu_);
                *slot = std::move(r);
            }
            sync_cv_.notify_all();
        });
        std::unique_lock lock(sync_mu_);
        sync_cv_.wait(lock, [&] { return slot->has_value() || loop_ended_; });
        if (!slot->has_value()) return ended;
        return std::move(**slot);
    }

    Win* find(std::string_view label) const {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    Status with_window(std::string_view label, std::function<Status(Win&)> op) const {
        return sync<Status>(
            [this, l = std::string(label), op = std::move(op)]() -> Status {
                Win* w = find(l);
                if (!w) return fail(window_missing(l));
                return op(*w);
            },
            fail(std::string(kEnded)));
    }

    template <class T>
    Result<T> query(std::string_view label, std::function<Result<T>(Win&)> op) const {
        return sync<Result<T>>(
            [this, l = std::string(label), op = std::move(op)]() -> Result<T> {
                Win* w = find(l);
                if (!w) return fail(window_missing(l));
                return op(*w);
            },
            fail(std::string(kEnded)));
    }

    static Monitor monitor_of(GdkMonitor* m) {
        GdkRectangle g{};
        gdk_monitor_get_geometry(m, &g);
        const double s = gdk_monitor_get_scale_factor(m);
        const char* model = gdk_monitor_get_model(m);
        return Monitor{model ? model : "", {g.x * s, g.y * s}, {g.width * s, g.height * s}, s};
    }

    static GdkDevice* pointer_device() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return nullptr;
        GdkSeat* seat = gdk_display_get_default_seat(display);
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }

    static double scale_at(int x, int y) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return 1.0;
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        return m ? gdk_monitor_get_scale_factor(m) : 1.0;
    }

    static void resize(Win& w, Size logical) {
        const int width = std::max(1, static_cast<int>(std::lround(logical.width)));
        const int height = std::max(1, static_cast<int>(std::lround(logical.height)));
        gtk_window_resize(GTK_WINDOW(w.window), width, height);
    }

    // Pointer input passes through the window (an empty input shape) while
    // the window ignores cursor events or is marked transparent to input.
    static void apply_input_shape(Win& w) {
        const bool through = w.ignore_cursor || (w.ex_style & window_style::kTransparent) != 0;
        if (through) {
            cairo_region_t* empty = cairo_region_create();
            gtk_widget_input_shape_combine_region(w.window, empty);
            cairo_region_destroy(empty);
        } else {
            gtk_widget_input_shape_combine_region(w.window, nullptr);
        }
    }

    // The opener's code for a failure of the default handler's launch.
    static int open_refusal_code(const GError* error) {
        if (error && error->domain == G_IO_ERROR) {
            if (error->code == G_IO_ERROR_NOT_FOUND) return kOpenFileNotFound;
            if (error->code == G_IO_ERROR_PERMISSION_DENIED) return kOpenAccessDenied;
        }
        return kOpenNoHandler;
    }

    OpenStatus launch_uri(const std::string& uri) {
        return sync<OpenStatus>(
            [uri]() -> OpenStatus {
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
                    OpenRefusal refusal{open_refusal_code(error), error ? error->message : "cannot open " + uri};
                    if (error) g_error_free(error);
                    return std::unexpected(std::move(refusal));
                }
                return {};
            },
            std::unexpected(OpenRefusal{kOpenNoHandler, std::string(kEnded)}));
    }

    static bool is_own_page(const Win& w) {
        const char* uri = webkit_web_view_get_uri(w.view);
        return uri && std::string_view(uri).starts_with(std::string(web::kAssetOrigin) + "/");
    }

    void deliver_window_event(const std::string& label, WindowEvent& event) {
        WindowEventHandler handler, listener;
        {
            std::lock_guard lock(mu_);
            handler = window_handler_;
            if (auto it = listeners_.find(label); it != listeners_.end()) listener = it->second;
        }
        if (handler) handler(label, event);
        if (listener) listener(label, event);
    }

    Status create_window_now(const WindowConfig& config) {
        trace("create_window " + config.label);
        if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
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
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
            gtk_widget_set_app_paintable(w->window, TRUE);
        }

        w->content = webkit_user_content_manager_new();
        g_signal_connect(w->content, "script-message-received::qivo", G_CALLBACK(&GtkShell::on_page_message), w.get());
        webkit_user_content_manager_register_script_message_handler(w->content, kBridgeName);
        const std::string script = bridge_script(config.label) + page_script_;
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->content, user_script);
        webkit_user_script_unref(user_script);

        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w->content, nullptr));
        if (config.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
        g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), w.get());
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        gtk_widget_show(GTK_WIDGET(w->view));

        g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w.get());
        g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkShell::on_destroy), w.get());
        g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), w.get());
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), w.get());

        const std::string address = web::page_address(config.url);
        webkit_web_view_load_uri(w->view, address.c_str());
        gtk_widget_realize(w->window);
        if (config.visible) gtk_widget_show(w->window);
        windows_.emplace(config.label, std::move(w));
        window_count_.store(windows_.size());
        return {};
    }

    Status create_tray_now(TrayConfig config) {
        trace("create_tray " + config.id);
        if (tray_) return fail("the tray icon already exists");
        if (config.icon.rgba.empty() || config.icon.rgba.size() != std::size_t{config.icon.width} * config.icon.height * 4)
            return fail("tray icon image is missing or malformed");
        auto dir = private_dir();
        if (!dir) return fail(dir.error());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(config.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     static_cast<int>(config.icon.width),
                                                     static_cast<int>(config.icon.height),
                                                     static_cast<int>(config.icon.width * 4), nullptr, nullptr);
        gchar* png = nullptr;
        gsize png_size = 0;
        GError* error = nullptr;
        const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            std::string text = error ? error->message : "the tray icon could not be encoded";
            if (error) g_error_free(error);
            return fail(text);
        }
        const std::string icon_name = config.id + "-icon";
        const std::filesystem::path icon_path = *dir / (icon_name + ".png");
        auto st = write_synced_file(icon_path, std::string_view(png, png_size));
        g_free(png);
        if (!st) return fail("cannot write " + icon_path.string() + ": " + st.error());

        auto tray = std::make_unique<Tray>();
        tray->config = std::move(config);
        // The icon is published on the session bus; without one there is
        // nowhere to show it (and the indicator library's own fall-back is
        // not safe to run), so the program goes on without an icon.
        GError* bus_error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
        if (!bus) {
            diag("shell", std::string("no session bus, so no notification-area icon: ") +
                              (bus_error ? bus_error->message : "unknown error"));
            if (bus_error) g_error_free(bus_error);
            tray_ = std::move(tray);
            return {};
        }
        // Kept: dropping the last reference closes the shared connection
        // while the indicator library is asking for it.
        tray->bus = bus;
        tray->indicator = app_indicator_new(tray->config.id.c_str(), icon_name.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_icon_theme_path(tray->indicator, dir->c_str());
        app_indicator_set_icon_full(tray->indicator, icon_name.c_str(), tray->config.tooltip.c_str());
        app_indicator_set_title(tray->indicator, tray->config.tooltip.c_str());
        tray->menu = gtk_menu_new();
        GtkWidget* first = nullptr;
        for (const auto& item : tray->config.menu) {
            GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                               : gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
            if (!item.separator) {
                tray->items.emplace_back(widget, item.id);
                g_signal_connect(widget, "activate", G_CALLBACK(&GtkShell::on_menu_item), this);
                if (!first) first = widget;
            }
        }
        gtk_widget_show_all(tray->menu);
        app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
        // The indicator opens the menu on a click; a middle click runs the
        // first item.
        if (first) app_indicator_set_secondary_activate_target(tray->indicator, first);
        app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
        tray_ = std::move(tray);
        return {};
    }

    void evaluate(Win& w, const std::string& script, std::function<void(bool)> done) {
        auto* callback = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
        webkit_web_view_evaluate_javascript(
            w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                const bool ok = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                if (auto* f = static_cast<std::function<void(bool)>*>(data)) {
                    (*f)(ok);
                    delete f;
                }
            },
            callback);
    }

    void deliver_answer(const std::string& label, std::int64_t id, const std::string& name, const CommandAnswer& answer) {
        Win* w = find(label);
        if (!w) return;
        std::string script = "window.__qivo ? window.__qivo.resolve(" + std::to_string(id) + ", " +
                             (answer.ok ? "true" : "false") + ", " + answer.json + ") : false";
        evaluate(*w, script, [this, label, name, ok = answer.ok](bool delivered) {
            trace("answered " + name + " in " + label + (ok ? " ok" : " failure") +
                  (delivered ? ": delivered" : ": not delivered"));
        });
    }

    void on_page_call(Win& w, const std::string& text) {
        if (!is_own_page(w)) {
            trace("refused a call from a page outside the program in " + w.label);
            return;
        }
        auto message = nlohmann::json::parse(text, nullptr, false);
        if (!message.is_object()) return;
        if (auto open = message.find("open"); open != message.end()) {
            if (!open->is_string()) return;
            std::string url = open->get<std::string>();
            if (url.starts_with("http:") || url.starts_with("https:") || url.starts_with("mailto:") ||
                url.starts_with("tel:"))
                (void)open_url(url);
            return;
        }
        if (auto emitted = message.find("emit"); emitted != message.end()) {
            if (!emitted->is_string()) return;
            auto payload = message.find("payload");
            // Written again from the parsed value: handlers get compact JSON.
            deliver_to_listeners(emitted->get_ref<const std::string&>(),
                                 payload == message.end() ? std::string("null")
                                                          : payload->dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace));
            return;
        }
        auto id = message.find("id");
        auto cmd = message.find("cmd");
        if (id == message.end() || !id->is_number_integer() || cmd == message.end() || !cmd->is_string()) return;
        auto call = std::make_shared<CommandCall>();
        call->name = cmd->get<std::string>();
        call->window = w.label;
        if (auto raw = message.find("raw"); raw != message.end() && raw->is_array()) {
            std::vector<std::uint8_t> bytes;
            for (const auto& b : *raw) {
                if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return;
                bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
            }
            call->raw_body = std::move(bytes);
        } else if (auto args = message.find("args"); args != message.end()) {
            call->args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        const std::int64_t call_id = id->get<std::int64_t>();
        call->responder = CommandResponder(
            [this, label = w.label, call_id, name = call->name](CommandAnswer answer) {
                post_raw([this, label, call_id, name, answer = std::move(answer)] {
                    deliver_answer(label, call_id, name, answer);
                });
            });
        trace("invoke " + call->name + " from " + w.label);
        calls_->post([this, call] {
            // The store and shortcut commands are the shell's own, answered
            // before the program's command table sees the call.
            if (handle_store_command(*this, *call)) return;
            if (handle_shortcut_command(*this, *call)) return;
            CommandHandler handler;
            {
                std::lock_guard lock(mu_);
                handler = command_handler_;
            }
            if (handler && handler(*call)) return;
            call->responder.answer(CommandAnswer::failure(command_not_found_text(call->name)));
        });
    }

    // --- signal handlers (event loop) ----------------------------------
    static void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<Win*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string message = text ? text : "";
        g_free(text);
        w->shell->on_page_call(*w, message);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Win*>(data);
        if (event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(view);
        w->shell->trace("loaded " + w->label + " " + (uri ? uri : ""));
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        WindowEvent event;
        event.kind = WindowEventKind::CloseRequested;
        w->shell->deliver_window_event(w->label, event);
        return event.close_prevented() ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        GtkShell* shell = w->shell;
        const std::string label = w->label;
        g_signal_handlers_disconnect_by_data(w->content, w);
        g_signal_handlers_disconnect_by_data(w->view, w);
        g_object_unref(w->content);
        auto node = shell->windows_.extract(label);
        shell->window_count_.store(shell->windows_.size());
        WindowEvent event;
        event.kind = WindowEventKind::Destroyed;
        shell->deliver_window_event(label, event);
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        WindowEvent event;
        event.kind = WindowEventKind::Focused;
        w->shell->deliver_window_event(w->label, event);
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        WindowEvent event;
        event.kind = WindowEventKind::Unfocused;
        w->shell->deliver_window_event(w->label, event);
        return FALSE;
    }

    static void on_menu_item(GtkMenuItem* item, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (!shell->tray_) return;
        std::function<void(std::string_view)> handler = shell->tray_->config.on_menu_event;
        for (const auto& [widget, id] : shell->tray_->items) {
            if (widget != GTK_WIDGET(item)) continue;
            shell->trace("tray_menu_item " + id);
            if (handler) handler(id);
            return;
        }
    }

    static void on_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const std::string origin = std::string(web::kAssetOrigin) + "/";
        Result<web::ServedAsset> asset = fail("asset not found");
        if (uri && std::string_view(uri).starts_with(origin))
            asset = web::serve_embedded_asset(std::string_view(uri).substr(origin.size() - 1));
        if (!asset) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const gsize size = asset->bytes.size();
        GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
        std::string policy;
        {
            std::lock_guard lock(shell->mu_);
            policy = shell->policy_;
        }
        if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    std::string identifier_;
    bool trace_;
    std::string page_script_;
    std::thread::id main_thread_;
    mutable std::mutex mu_;
    std::vector<Facility> facilities_;
    std::string policy_;
    WindowEventHandler window_handler_;
    SecondInstanceHandler second_handler_;
    CommandHandler command_handler_;
    std::map<std::string, WindowEventHandler, std::less<>> listeners_;
    std::optional<int> exit_code_;

    // Event-loop thread only.
    std::map<std::string, std::unique_ptr<Win>, std::less<>> windows_;
    // The size of windows_ (changed on the UI thread), for any thread's
    // question whether emitted events reach a page.
    std::atomic<std::size_t> window_count_{0};
    std::unique_ptr<Tray> tray_;

    mutable std::mutex sync_mu_;
    mutable std::condition_variable sync_cv_;
    bool loop_ended_ = false;

    std::unique_ptr<TaskPool> calls_;

    XcbShortcuts shortcuts_;
    guint shortcut_watch_ = 0;
};

}  // namespace

Result<std::unique_ptr<Shell>> make_gtk_shell(std::string identifier, bool trace, std::string page_script) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display could be opened");
    return std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(identifier), trace, std::move(page_script)));
}

}  // namespace qivo::platform
