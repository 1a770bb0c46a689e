#pragma once
// The desktop shell's own declarations, shared by its sources (the event
// loop, the windows, the page bridge, the tray) and by nothing else: the
// toolkit's headers stop here.
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/task_pool.hpp"
#include "platform/gtk/xcb_shortcuts.hpp"
#include "platform/page_assets.hpp"
#include "platform/shell.hpp"

namespace qivo::platform::gtk {

// The answer of every operation once the event loop is over.
inline constexpr std::string_view kEnded = "the desktop shell has ended";

inline std::string window_missing(std::string_view label) { return "window not found: " + std::string(label); }

// The name the pages post their calls to (window.webkit.messageHandlers.qivo).
inline constexpr const char* kBridgeName = "qivo";

// The script every page of the program gets before its own: the command
// bridge, the event listeners and the link opener.
std::string bridge_script(std::string_view label);
// The script that runs `event` with `payload_json` in a page of the program:
// true when a listener of the page had it.
std::string event_script(std::string_view event, const std::string& payload_json);

// What the main window's page is told when a window's page process ended and
// the page was loaded again: {"window": <label>}.
inline constexpr std::string_view kPageRestartedEvent = "shell:page_restarted";
// The longest event name a page may listen to, and how many names at most.
inline constexpr std::size_t kMaxEventName = 128;
inline constexpr std::size_t kMaxListenedEvents = 512;
// The main window's label, as the application names it.
inline constexpr std::string_view kMainWindowLabel = "main";

class GtkShell;

// The web process a window's page runs in: the main window's page has one of
// its own; the program's other pages (the windows over the game) share one;
// pages from elsewhere (the lens pages on the local server) share another,
// apart from the program's own.
enum class PageProcess { Main, Own, Elsewhere };

struct Win {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    WindowConfig config;
    PageProcess process = PageProcess::Own;
    std::uint32_t ex_style = 0;
    std::uint32_t affinity = display_affinity::kNone;
    bool ignore_cursor = false;
    // The origin of the address the program last pointed the window at
    // ("qivo://app" for its own pages): the page may move within it, never
    // out of it.
    std::string home;
    // The address the program last pointed the window at, loaded again when
    // a window whose page was given up on is opened again.
    std::string address;
    // The events the page shown listens to: only those are sent to it, so
    // a page is woken only by what changes it.
    std::set<std::string, std::less<>> listening;
    // Counts the page loads the window committed: a call's answer goes back
    // only while the load that made the call is still the one shown.
    std::uint64_t load = 0;
    // When the page's process last ended and the page was loaded again
    // (monotonic microseconds; 0: never), and whether the main window is
    // still to be told once that load is done.
    gint64 restarted_at = 0;
    bool restart_untold = false;
    // Its process ended again soon after a reload: the window says so and
    // is no longer reloaded until the user opens it again.
    bool gave_up = false;
    // Its page's process ended and the page is not back yet: no new page
    // joins that process.
    bool page_ended = false;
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
    GtkShell(std::string identifier, bool trace, AssetLookup assets, std::string page_script);
    ~GtkShell() override;

    // --- global shortcuts ----------------------------------------------
    Status register_global_shortcut(std::string_view shortcut) override;
    void unregister_all_global_shortcuts() override;

    // --- facilities and identity --------------------------------------
    void register_facility(Facility facility) override;
    std::vector<Facility> facilities() const override;
    std::string identifier() const override { return identifier_; }
    Result<std::filesystem::path> app_data_dir() const override { return data_dir_for(identifier_); }
    void set_content_security_policy(std::string policy) override;

    // --- windows ------------------------------------------------------
    Status create_window(const WindowConfig& config) override;
    bool has_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status minimize(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) const override;
    Result<bool> is_minimized(std::string_view label) const override;
    Result<Position> position(std::string_view label) const override;
    Status set_position(std::string_view label, Position logical) override;
    Result<Size> size(std::string_view label) const override;
    Status set_size(std::string_view label, Size logical) override;
    Result<double> scale_factor(std::string_view label) const override;
    Status set_always_on_top(std::string_view label, bool on) override;
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Status request_close(std::string_view label) override;
    Status destroy(std::string_view label) override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    Status set_physical_position(std::string_view label, Position physical) override;
    Status set_physical_size(std::string_view label, Size physical) override;
    Result<std::uint32_t> ex_style(std::string_view label) const override;
    Status set_ex_style(std::string_view label, std::uint32_t style) override;
    Status set_display_affinity(std::string_view label, std::uint32_t affinity) override;
    Status raise_topmost(std::string_view label) override;
    Result<Position> cursor_position() const override;
    Status set_cursor_position(Position physical) override;
    Status navigate(std::string_view label, std::string_view url) override;
    Status centre(std::string_view label) override;
    Status set_title(std::string_view label, std::string_view title) override;
    void set_window_listener(std::string_view label, WindowEventHandler handler) override;

    // --- events to the front end --------------------------------------
    // A window may hold a page of the program's (hidden or not).
    bool pages_listen() const override { return window_count_.load() != 0; }
    bool draws_transparent_windows() const override { return composited_.load(); }
    Status emit(std::string_view event, std::string payload_json) override;
    Status emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    // Runs the event in the program's own pages that listen to it: every
    // one, or the one of the window `label`.
    Status emit_in(std::optional<std::string> label, std::string_view event, const std::string& payload_json);

    // --- tray ---------------------------------------------------------
    Status create_tray(TrayConfig config) override;

    // --- links --------------------------------------------------------
    Status open_url(std::string_view url) override;
    OpenStatus open_path(const std::filesystem::path& path) override;

    // --- handlers and the event loop ----------------------------------
    void set_window_event_handler(WindowEventHandler handler) override;
    void set_second_instance_handler(SecondInstanceHandler handler) override;
    void set_command_handler(CommandHandler handler) override;
    void post(std::function<void()> fn) override { post_raw(std::move(fn)); }
    Result<int> run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) override;
    void exit(int code) override;
    void deliver_second_instance(std::vector<std::string> args, std::string cwd) override;

private:
    bool on_main() const { return std::this_thread::get_id() == main_thread_; }

    void trace(const std::string& what) const;

    // Runs `fn` on the event loop after what was sent before it.
    void post_raw(std::function<void()> fn) const;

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

    Status with_window(std::string_view label, std::function<Status(Win&)> op) const;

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

    OpenStatus launch_uri(const std::string& uri);

    static bool is_own_page(const Win& w);

    void deliver_window_event(const std::string& label, WindowEvent& event);

    Status create_window_now(const WindowConfig& config);
    Status create_tray_now(TrayConfig config);

    // Points the window at `address`, which becomes its home.
    static void load_page(Win& w, const std::string& address);
    // A window's view in the web process `process`, to relate a new view
    // to; none when no page of it runs.
    WebKitWebView* process_peer(PageProcess process) const;
    void make_view(Win& w);
    void load_again(Win& w);

    void evaluate(Win& w, const std::string& script, std::function<void(bool)> done);
    // The page that made a call: the window, its load and the bridge's own
    // id of that page.
    struct Caller {
        std::string label;
        std::uint64_t load = 0;
        std::string page;
    };
    void deliver_answer(const Caller& caller, std::int64_t id, const std::string& name, const CommandAnswer& answer);
    void on_page_call(Win& w, const std::string& text);

    // --- signal handlers (event loop) ----------------------------------
    static gboolean on_shortcut_input(gint, GIOCondition, gpointer data);
    static void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
    // Tells the main window's page that the page of `label` was loaded
    // again, trying again a little later while that page has no listener.
    void tell_page_restarted(const std::string& label, int tries);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static void note_shown(GtkWidget* widget, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static void on_menu_item(GtkMenuItem* item, gpointer data);
    static void on_asset(WebKitURISchemeRequest* request, gpointer data);

    std::string identifier_;
    bool trace_;
    AssetLookup assets_;
    std::string page_script_;
    std::thread::id main_thread_;
    mutable std::mutex mu_;
    std::vector<Facility> facilities_;
    std::string policy_;
    WindowEventHandler window_handler_;
    SecondInstanceHandler second_handler_;
    CommandHandler command_handler_;
    std::map<std::string, WindowEventHandler, std::less<>> listeners_;
    // Whether each window is shown, kept by its show and hide signals, for
    // any thread's question without a round trip to the event loop.
    std::map<std::string, bool, std::less<>> shown_;
    std::optional<int> exit_code_;

    // Event-loop thread only.
    std::map<std::string, std::unique_ptr<Win>, std::less<>> windows_;
    // The size of windows_ (changed on the UI thread), for any thread's
    // question whether emitted events reach a page.
    std::atomic<std::size_t> window_count_{0};
    // The screen's compositing, kept current from the main thread.
    std::atomic<bool> composited_{false};
    static void on_composited_changed(GdkScreen* screen, gpointer self);
    std::unique_ptr<Tray> tray_;

    mutable std::mutex sync_mu_;
    mutable std::condition_variable sync_cv_;
    bool loop_ended_ = false;

    std::unique_ptr<TaskPool> calls_;

    XcbShortcuts shortcuts_;
    guint shortcut_watch_ = 0;
};

}  // namespace qivo::platform::gtk
