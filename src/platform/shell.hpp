#pragma once
// The desktop shell: windows by label, events to the front end, the tray,
// run events, the link opener, the application data folder and the
// facilities registered at start. Two implementations: the headless one
// (records everything; used by tests and when there is no display) and the
// real desktop one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace qivo::platform {

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Monitor {
    std::string name;
    Position position;  // physical pixels
    Size size;          // physical pixels
    double scale_factor = 1.0;
};

// How a window is created. Sizes and positions are logical pixels.
struct WindowConfig {
    std::string label;
    std::string url;  // page of the embedded front end, or an http(s) address
    std::string title;
    Size size{800, 600};
    std::optional<Position> position;  // centred when absent
    std::optional<Size> min_size;      // smallest inner size the user can make it
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool focus = true;
    bool shadow = true;
    bool minimizable = true;
    bool maximizable = true;
    // Extra arguments for the page's browser engine; empty for none. Engines
    // without command-line arguments keep them as a record only.
    std::string browser_args;
};

// Extended window styles and display affinities, as values: the desktop
// shell keeps them per window and carries out the nearest equivalent it has
// (click-through, no activation, no task-bar entry, kept out of captures).
namespace window_style {
inline constexpr std::uint32_t kLayered = 0x00080000;
inline constexpr std::uint32_t kTransparent = 0x00000020;
inline constexpr std::uint32_t kToolWindow = 0x00000080;
inline constexpr std::uint32_t kNoActivate = 0x08000000;
}  // namespace window_style

namespace display_affinity {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kExcludeFromCapture = 0x11;
}  // namespace display_affinity

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, ScaleFactorChanged };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::CloseRequested;
    Position position;  // Moved
    Size size;          // Resized
    double scale_factor = 1.0;

    // CloseRequested only: keep the window (it is neither closed nor destroyed).
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    bool close_prevented_ = false;
};

// RGBA pixels, row by row.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MenuItem {
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
    bool separator = false;
    std::optional<std::string> accelerator;

    static MenuItem item(std::string id, std::string text) {
        MenuItem m;
        m.id = std::move(id);
        m.text = std::move(text);
        return m;
    }
    static MenuItem separator_item() {
        MenuItem m;
        m.separator = true;
        return m;
    }
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TrayConfig {
    std::string id;
    std::string tooltip;
    Icon icon;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = false;
    std::function<void(std::string_view item_id)> on_menu_event;
    std::function<void(const TrayEvent&)> on_icon_event;
};

enum class RunEvent { Ready, Exit };

// The shell facilities, in the order the application registers them.
enum class Facility { SingleInstance, Updater, ProcessControl, Opener, Store, GlobalShortcuts, StartAtLogin };
std::string_view facility_name(Facility f);

// --- commands from the front end ------------------------------------------

// One answer to a command call. `json` is the JSON text of the value; a
// failure carries a JSON text too (always a string here).
struct CommandAnswer {
    bool ok = false;
    std::string json = "null";

    static CommandAnswer success(std::string json_text);
    // A failure whose value is the JSON string of `text`.
    static CommandAnswer failure(std::string_view text);
    // The text of a failure (or of any string value); the JSON text itself
    // when the value is not a string.
    std::string text() const;
};

// The one-shot answer handle of a call. The first answer goes to the caller;
// later ones are ignored. A handle dropped without an answer answers a
// failure itself, so that no call is ever left waiting. It may answer from
// any thread.
class CommandResponder {
public:
    using Sink = std::function<void(CommandAnswer)>;

    CommandResponder() = default;
    explicit CommandResponder(Sink sink);
    CommandResponder(CommandResponder&& other) noexcept;
    CommandResponder& operator=(CommandResponder&& other) noexcept;
    CommandResponder(const CommandResponder&) = delete;
    CommandResponder& operator=(const CommandResponder&) = delete;
    ~CommandResponder();

    void answer(CommandAnswer answer);
    // Whether this handle can still answer.
    bool pending() const { return static_cast<bool>(sink_); }

private:
    Sink sink_;
};

// A command call as the shell delivers it.
struct CommandCall {
    std::string name;
    // The arguments: a JSON object as text; not used when `raw_body` is set.
    std::string args_json = "{}";
    // A raw byte body that the page sent instead of a JSON object.
    std::optional<std::vector<std::uint8_t>> raw_body;
    // Label of the window whose page made the call.
    std::string window;
    CommandResponder responder;
};

// The call's arguments as a JSON value (not necessarily an object: a value
// of another type holds no keys). Arguments that are not JSON text fail with
// "the arguments of command `<name>` could not be read: <what the reader met,
// and where>". Not for a call with a raw body.
Result<nlohmann::json> read_call_args(const CommandCall& call);

// Takes the call when it knows the name (moving it out and answering it,
// now or later) and returns true; returns false, leaving the call untouched,
// when it does not. The shell then answers "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

// Why the system's opener refused a path: its code in the values of the
// Windows shell opener (32 or less) and the reason as text.
struct OpenRefusal {
    int code = 0;
    std::string text;
};
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenAccessDenied = 5;
inline constexpr int kOpenNoHandler = 31;
using OpenStatus = std::expected<void, OpenRefusal>;

// The shell's answer to a name no handler took.
std::string command_not_found_text(std::string_view name);

using WindowEventHandler = std::function<void(std::string_view label, WindowEvent& event)>;
// A program-side handler of a front-end event: gets its payload as JSON text
// ("null" for none).
using EventHandler = std::function<void(const std::string& payload_json)>;
class EventListeners;
using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class Shell {
public:
    Shell();
    virtual ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // --- facilities and identity --------------------------------------
    virtual void register_facility(Facility facility) = 0;
    virtual std::vector<Facility> facilities() const = 0;
    // The application identifier; the data folder is named after it.
    virtual std::string identifier() const = 0;
    // $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>);
    // "unknown path" when neither can be resolved.
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    // The security policy the pages of the embedded front end are served
    // with; shells without pages keep nothing.
    virtual void set_content_security_policy(std::string /*policy*/) {}

    // --- windows ------------------------------------------------------
    virtual Status create_window(const WindowConfig& config) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Status show(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Status focus(std::string_view label) = 0;
    virtual Status minimize(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) const = 0;
    virtual Result<bool> is_minimized(std::string_view label) const = 0;
    virtual Result<Position> position(std::string_view label) const = 0;  // physical pixels
    virtual Status set_position(std::string_view label, Position logical) = 0;
    virtual Result<Size> size(std::string_view label) const = 0;  // physical pixels
    virtual Status set_size(std::string_view label, Size logical) = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Status set_always_on_top(std::string_view label, bool on) = 0;
    virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // Whether the desktop draws see-through windows (a compositing manager
    // runs); without one a transparent window shows as an opaque rectangle.
    virtual bool draws_transparent_windows() const { return true; }
    // Asks the window to close: the window-event handler sees CloseRequested
    // and may keep it.
    virtual Status request_close(std::string_view label) = 0;
    // Destroys the window without asking.
    virtual Status destroy(std::string_view label) = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    // The primary monitor, or nothing when there is none or it cannot be
    // told.
    virtual std::optional<Monitor> primary_monitor() const = 0;
    // Position and size in physical pixels (the monitor's own unit).
    virtual Status set_physical_position(std::string_view label, Position physical) = 0;
    virtual Status set_physical_size(std::string_view label, Size physical) = 0;
    // The window's extended style value (window_style bits) and its display
    // affinity (display_affinity values), kept per window.
    virtual Result<std::uint32_t> ex_style(std::string_view label) const = 0;
    virtual Status set_ex_style(std::string_view label, std::uint32_t style) = 0;
    virtual Status set_display_affinity(std::string_view label, std::uint32_t affinity) = 0;
    // Raises the window above every other window and keeps it there, without
    // giving it the focus; size and position stay.
    virtual Status raise_topmost(std::string_view label) = 0;
    // The mouse pointer, physical desktop pixels.
    virtual Result<Position> cursor_position() const = 0;
    virtual Status set_cursor_position(Position physical) = 0;
    // Points the window's web view at another address.
    virtual Status navigate(std::string_view label, std::string_view url) = 0;
    // Centres the window on its monitor.
    virtual Status centre(std::string_view label) = 0;
    // Replaces the window's title.
    virtual Status set_title(std::string_view label, std::string_view title) = 0;
    // A handler for the events of one window only, called after the
    // application's window-event handler. A later one for the same label
    // replaces it.
    virtual void set_window_listener(std::string_view label, WindowEventHandler handler) = 0;

    // --- events to the front end --------------------------------------
    // `payload_json` is the event's JSON text ("null" for none).
    virtual Status emit(std::string_view event, std::string payload_json) = 0;
    // The same event for the page of the window `label` only; nothing is
    // delivered when there is no such window.
    virtual Status emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
    // Whether an `emit` of `event` would reach anyone now: a page of the
    // program's (or the record of a shell that keeps one) or a handler of
    // the program's own. A payload nobody hears need not be written.
    bool event_heard(std::string_view event) const;

    // --- events to the program ------------------------------------------
    // A handler of the program for `event`: it gets every `emit` of the
    // program and every event that a page of the program's own origin
    // emits (`qivo.emit(event, payload)`), in the order they were emitted,
    // on a delivery thread of the shell's (never the UI thread). The id
    // removes it again.
    std::uint64_t listen(std::string event, EventHandler handler);
    // Once it returns the handler is not called again (a call under way is
    // waited for, unless the handler removes itself); unknown ids are
    // ignored.
    void unlisten(std::uint64_t id);

    // --- tray ---------------------------------------------------------
    virtual Status create_tray(TrayConfig config) = 0;

    // --- links --------------------------------------------------------
    // Opens an address with the system's default handler. The address goes
    // to the opener as one argument, never through a command shell.
    virtual Status open_url(std::string_view url) = 0;
    // Opens a folder or file with the system's default handler; the path
    // goes to the opener as one argument, never through a command shell.
    // A refusal carries the opener's code.
    virtual OpenStatus open_path(const std::filesystem::path& path) = 0;

    // --- handlers and the event loop ----------------------------------
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;
    // The one handler every command call of every window goes to.
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Runs `fn` on the event-loop thread, after the requests sent before it.
    virtual void post(std::function<void()> fn) = 0;
    // Runs the event loop: on ready runs `setup` (its failure stops the loop
    // with that error), then delivers Ready; on exit delivers Exit. Returns
    // the exit code, or the setup's error.
    virtual Result<int> run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) = 0;
    // Asks the event loop to end with `code`; safe from any thread.
    virtual void exit(int code) = 0;
    // The second start's hand-over, delivered on the event-loop thread.
    virtual void deliver_second_instance(std::vector<std::string> args, std::string cwd) = 0;

    // --- global shortcuts ---------------------------------------------
    // Takes `shortcut` (the text form of platform/global_shortcut.hpp) for
    // the whole desktop; each press is emitted to the pages as the event
    // "global-shortcut". Fails when the text names no key the shell can map
    // or the desktop refuses it (another program holds it).
    virtual Status register_global_shortcut(std::string_view shortcut);
    // Releases every shortcut the program took.
    virtual void unregister_all_global_shortcuts() {}

protected:
    // Whether emitted events have a page (or record) to go to; shells that
    // cannot tell say yes.
    virtual bool pages_listen() const { return true; }
    // Hands an emitted event to the program's handlers of its name.
    void deliver_to_listeners(std::string_view event, const std::string& payload_json);
    // Ends the delivery thread: called first by a shell's destructor, so
    // that no handler runs while the shell is taken apart.
    void stop_listeners();

private:
    std::unique_ptr<EventListeners> listeners_of_events_;
};

// The data folder for `identifier` from the environment.
Result<std::filesystem::path> data_dir_for(std::string_view identifier);

}  // namespace qivo::platform
