// The desktop shell's event loop and what runs beside it: start and end,
// the calls marshalled onto the loop, facilities and handlers, global
// shortcuts and the system's opener for links and folders.
#include "platform/gtk/gtk_shell.hpp"

#include <glib-unix.h>

#include "core/diag.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"

namespace qivo::platform {

namespace gtk {

GtkShell::GtkShell(std::string identifier, bool trace, AssetLookup assets, std::string page_script)
    : identifier_(std::move(identifier)),
      trace_(trace),
      assets_(std::move(assets)),
      page_script_(std::move(page_script)),
      main_thread_(std::this_thread::get_id()) {
    calls_ = std::make_unique<TaskPool>("shell-calls", 4, 256);
    // The engine's own watch of the system's memory reads two files a byte
    // at a time every second for as long as the program runs; the program's
    // pages are few and bounded, so it goes without (unless the user's
    // environment says otherwise).
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), &GtkShell::on_asset, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAssetScheme).c_str());
    if (shortcuts_.fd() >= 0) shortcut_watch_ = g_unix_fd_add(shortcuts_.fd(), G_IO_IN, &GtkShell::on_shortcut_input, this);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        composited_.store(gdk_screen_is_composited(screen));
        g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkShell::on_composited_changed), this);
    }
}

void GtkShell::on_composited_changed(GdkScreen* screen, gpointer self) {
    static_cast<GtkShell*>(self)->composited_.store(gdk_screen_is_composited(screen));
}

GtkShell::~GtkShell() {
    stop_listeners();
    if (shortcut_watch_) g_source_remove(shortcut_watch_);
    if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
    {
        std::lock_guard lock(sync_mu_);
        loop_ended_ = true;
    }
    sync_cv_.notify_all();
    calls_->shutdown();
}

// --- global shortcuts --------------------------------------------------

Status GtkShell::register_global_shortcut(std::string_view shortcut) {
    auto grabbed = shortcuts_.grab(shortcut);
    trace("shortcut " + std::string(shortcut) + (grabbed ? " registered" : " refused: " + grabbed.error()));
    return grabbed;
}

void GtkShell::unregister_all_global_shortcuts() {
    shortcuts_.ungrab_all();
    trace("shortcuts released");
}

gboolean GtkShell::on_shortcut_input(gint, GIOCondition, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    shell->shortcuts_.drain([shell](const std::string& text) {
        shell->trace("shortcut " + text + " pressed");
        (void)shell->emit(kShortcutPressEvent, shortcut_press_payload(text));
    });
    return G_SOURCE_CONTINUE;
}

// --- facilities and identity -------------------------------------------

void GtkShell::register_facility(Facility facility) {
    std::lock_guard lock(mu_);
    facilities_.push_back(facility);
    trace("facility " + std::string(facility_name(facility)));
}

std::vector<Facility> GtkShell::facilities() const {
    std::lock_guard lock(mu_);
    return facilities_;
}

void GtkShell::set_content_security_policy(std::string policy) {
    std::lock_guard lock(mu_);
    policy_ = std::move(policy);
}

// --- links -------------------------------------------------------------

Status GtkShell::open_url(std::string_view url) {
    trace("open_url " + std::string(url));
    if (auto opened = launch_uri(std::string(url)); !opened) return fail(std::move(opened.error().text));
    return {};
}

OpenStatus GtkShell::open_path(const std::filesystem::path& path) {
    trace("open_path " + path.string());
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return launch_uri(text);
}

namespace {

// The opener's code for a failure of the default handler's launch.
int open_refusal_code(const GError* error) {
    if (error && error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_NOT_FOUND) return kOpenFileNotFound;
        if (error->code == G_IO_ERROR_PERMISSION_DENIED) return kOpenAccessDenied;
    }
    return kOpenNoHandler;
}

}  // namespace

OpenStatus GtkShell::launch_uri(const std::string& uri) {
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

// --- handlers and the event loop ---------------------------------------

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(mu_);
    window_handler_ = std::move(handler);
}

void GtkShell::set_second_instance_handler(SecondInstanceHandler handler) {
    std::lock_guard lock(mu_);
    second_handler_ = std::move(handler);
}

void GtkShell::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(mu_);
    command_handler_ = std::move(handler);
}

Result<int> GtkShell::run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) {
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

void GtkShell::exit(int code) {
    {
        std::lock_guard lock(mu_);
        if (!exit_code_) exit_code_ = code;
    }
    post_raw([] { gtk_main_quit(); });
}

void GtkShell::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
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

void GtkShell::trace(const std::string& what) const {
    if (trace_) diag_line("[shell] " + what);
}

void GtkShell::post_raw(std::function<void()> fn) const {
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

}  // namespace gtk

Result<std::unique_ptr<Shell>> make_gtk_shell(std::string identifier, bool trace, AssetLookup assets,
                                              std::string page_script) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display could be opened");
    return std::unique_ptr<Shell>(
        std::make_unique<gtk::GtkShell>(std::move(identifier), trace, std::move(assets), std::move(page_script)));
}

}  // namespace qivo::platform
