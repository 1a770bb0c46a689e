#pragma once
// The shell without a display: windows are kept in memory, every call and
// event is recorded, and the tray can be clicked from code. Used by tests and
// by the program when no display is available. With `trace` on, each
// recorded call is also written to standard error as "[shell] <call>".
//
// The record keeps the latest `record_limit` calls and as many events, the
// older ones dropped: tests keep plenty, the program's own headless run keeps
// none, so its memory stays flat however many events it emits.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/shell.hpp"

namespace qivo::platform {

class HeadlessShell final : public Shell {
public:
    // Calls and events a test's shell keeps.
    static constexpr std::size_t kTestRecordLimit = 100'000;

    explicit HeadlessShell(std::string identifier = "app.qivo", bool trace = false,
                           std::size_t record_limit = kTestRecordLimit);
    ~HeadlessShell() override;

    void register_facility(Facility facility) override;
    std::vector<Facility> facilities() const override;
    std::string identifier() const override { return identifier_; }
    Result<std::filesystem::path> app_data_dir() const override;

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
    void set_window_listener(std::string_view label, WindowEventHandler handler) override;
    Status navigate(std::string_view label, std::string_view url) override;
    Status centre(std::string_view label) override;
    Status set_title(std::string_view label, std::string_view title) override;

    Status emit(std::string_view event, std::string payload_json) override;
    Status emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    Status create_tray(TrayConfig config) override;
    Status open_url(std::string_view url) override;
    OpenStatus open_path(const std::filesystem::path& path) override;

    void set_window_event_handler(WindowEventHandler handler) override;
    void set_second_instance_handler(SecondInstanceHandler handler) override;
    void set_command_handler(CommandHandler handler) override;
    void post(std::function<void()> fn) override;
    Result<int> run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) override;
    void exit(int code) override;
    void deliver_second_instance(std::vector<std::string> args, std::string cwd) override;
    // Records the shortcut when its text reads and no test refused it.
    Status register_global_shortcut(std::string_view shortcut) override;
    void unregister_all_global_shortcuts() override;

    // --- for tests ----------------------------------------------------
    // What a page of the window `label` does with `qivo.emit(event,
    // payload)`: the payload (JSON text) goes to the program's handlers of
    // the event. Fails when there is no such window or the text is not JSON.
    Status page_emit(std::string_view label, std::string_view event, std::string_view payload_json);
    // The shortcuts registered now, in order of registration.
    std::vector<std::string> global_shortcuts() const;
    // Makes the desktop refuse `shortcut` from now on, as when another
    // program holds it.
    void refuse_global_shortcut(std::string shortcut);
    // A press of a registered shortcut: emits "global-shortcut"; false (and
    // nothing emitted) when it is not registered.
    bool press_global_shortcut(std::string_view shortcut);
    struct WindowState {
        WindowConfig config;
        bool visible = false;
        bool minimized = false;
        bool focused = false;
        bool always_on_top = false;
        bool ignore_cursor_events = false;
        Position position;  // logical
        Size size;          // logical
        std::uint32_t ex_style = 0;
        std::uint32_t display_affinity = display_affinity::kNone;
        int topmost_raises = 0;
    };
    struct EmittedEvent {
        std::string event;
        std::string payload;
        // The window the event was sent to; empty for every window.
        std::string target = {};
    };

    // Every call made on the shell, in order ("show main", "emit x",
    // "emit_to main x", ...).
    std::vector<std::string> calls() const;
    void clear_calls();
    std::vector<EmittedEvent> events() const;
    // The events sent to `label` alone.
    std::vector<EmittedEvent> events_to(std::string_view label) const;
    std::optional<WindowState> window(std::string_view label) const;
    std::optional<TrayConfig> tray() const;
    // Makes the next calls of `operation` ("hide", "show", ...) on `label`
    // fail (an empty label matches every window).
    void fail_operation(std::string operation, std::string label = {});
    // The code a refused open_path carries (kOpenNoHandler until set); a
    // refusal comes from fail_operation("open_path", path).
    void set_open_refusal_code(int code);
    void set_monitors(std::vector<Monitor> monitors);
    // The primary monitor the shell reports (by default the one it starts
    // with); nothing for none.
    void set_primary_monitor(std::optional<Monitor> monitor);
    // Where the pointer is; nothing makes the query fail.
    void set_cursor(std::optional<Position> physical);
    void set_scale_factor(double factor);

    // Simulated user input: the close button of a window, a tray click, a
    // tray menu item. Handlers run on the calling thread.
    void user_close(std::string_view label);
    // The window gains or loses the focus (a Focused or Unfocused event).
    void user_focus_change(std::string_view label, bool focused);
    void user_tray_event(const TrayEvent& event);
    void user_menu_item(std::string_view id);

    // A command call from a page, delivered on the calling thread: to the
    // command handler, or answered "Command <name> not found" when no
    // handler takes it.
    void deliver_command(CommandCall call);

    // Runs the work posted to the event loop so far, on the calling thread
    // (for tests that do not run the loop); how many ran.
    std::size_t run_posted();

    // The entry a front end uses: calls `name` with the arguments object
    // `args_json` (or a raw byte body) from `window`, and waits for its one
    // answer, which may come from another thread. When none comes within
    // `wait` (real time), answers a failure saying so.
    CommandAnswer invoke(std::string name, std::string args_json = "{}", std::string window = "main",
                         std::chrono::milliseconds wait = std::chrono::seconds(10));
    CommandAnswer invoke_bytes(std::string name, std::vector<std::uint8_t> body, std::string window = "main",
                               std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    Status check(std::string_view op, std::string_view label) const;
    void record(std::string call);
    // Records an event ("emit <event>", "emit_to <target> <event>").
    Status record_event(std::string_view kind, std::string_view target, std::string_view event,
                        const std::string& payload_json);
    CommandAnswer invoke_call(CommandCall call, std::chrono::milliseconds wait);
    void deliver_window_event(std::string_view label, WindowEvent& event, const WindowEventHandler& handler);
    WindowState* find(std::string_view label);
    const WindowState* find(std::string_view label) const;

    // Events go to the record (a test's page) and the trace; a shell that
    // keeps and traces nothing has nobody to emit to but the program's own
    // handlers.
    bool pages_listen() const override { return trace_ || record_limit_ != 0; }

    std::string identifier_;
    bool trace_;
    mutable std::mutex mu_;
    std::vector<Facility> facilities_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::size_t record_limit_;
    std::deque<std::string> calls_;
    std::deque<EmittedEvent> events_;
    std::optional<TrayConfig> tray_;
    std::set<std::pair<std::string, std::string>> failing_;
    int open_refusal_code_ = kOpenNoHandler;
    std::vector<Monitor> monitors_;
    std::optional<Monitor> primary_;
    std::optional<Position> cursor_;
    std::map<std::string, WindowEventHandler, std::less<>> listeners_;
    double scale_ = 1.0;
    WindowEventHandler window_handler_;
    SecondInstanceHandler second_handler_;
    CommandHandler command_handler_;
    std::vector<std::string> shortcuts_;
    std::set<std::string, std::less<>> refused_shortcuts_;

    std::mutex loop_mu_;
    std::condition_variable loop_cv_;
    std::deque<std::function<void()>> posted_;
    std::optional<int> exit_code_;
};

}  // namespace qivo::platform
