#include "platform/headless/headless_shell.hpp"

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/diag.hpp"
#include "platform/global_shortcut.hpp"

namespace qivo::platform {

namespace {
std::string window_missing(std::string_view label) { return "window not found: " + std::string(label); }

// Appends `item`, keeping the latest `limit` entries (none when 0).
template <class T>
void keep_latest(std::deque<T>& entries, std::size_t limit, T item) {
    if (limit == 0) return;
    if (entries.size() >= limit) entries.pop_front();
    entries.push_back(std::move(item));
}
}  // namespace

HeadlessShell::~HeadlessShell() { stop_listeners(); }

HeadlessShell::HeadlessShell(std::string identifier, bool trace, std::size_t record_limit)
    : identifier_(std::move(identifier)), trace_(trace), record_limit_(record_limit) {
    monitors_.push_back(Monitor{"headless-0", {0, 0}, {1920, 1080}, 1.0});
    primary_ = monitors_.front();
    cursor_ = Position{0, 0};
}

void HeadlessShell::record(std::string call) {
    if (trace_) diag_line("[shell] " + call);
    keep_latest(calls_, record_limit_, std::move(call));
}

Status HeadlessShell::check(std::string_view op, std::string_view label) const {
    if (failing_.contains({std::string(op), std::string(label)}) || failing_.contains({std::string(op), std::string()}))
        return fail(std::string(op) + " failed for window " + std::string(label));
    return {};
}

HeadlessShell::WindowState* HeadlessShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

const HeadlessShell::WindowState* HeadlessShell::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessShell::register_facility(Facility facility) {
    std::lock_guard lock(mu_);
    facilities_.push_back(facility);
    record("facility " + std::string(facility_name(facility)));
}

std::vector<Facility> HeadlessShell::facilities() const {
    std::lock_guard lock(mu_);
    return facilities_;
}

Result<std::filesystem::path> HeadlessShell::app_data_dir() const { return data_dir_for(identifier_); }

namespace {
// Where a window of `size` stands centred on the shell's 1920x1080 display.
Position centred_on_display(Size size) {
    return {std::max(0.0, (1920 - size.width) / 2), std::max(0.0, (1080 - size.height) / 2)};
}
}  // namespace

Status HeadlessShell::create_window(const WindowConfig& config) {
    std::lock_guard lock(mu_);
    record("create_window " + config.label);
    if (auto st = check("create_window", config.label); !st) return st;
    if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
    WindowState w;
    w.config = config;
    w.visible = config.visible;
    w.focused = config.visible && config.focus;
    w.always_on_top = config.always_on_top;
    w.size = config.size;
    if (config.position) {
        w.position = *config.position;
    } else {
        w.position = centred_on_display(config.size);
    }
    windows_.emplace(config.label, std::move(w));
    return {};
}

bool HeadlessShell::has_window(std::string_view label) const {
    std::lock_guard lock(mu_);
    return find(label) != nullptr;
}

std::vector<std::string> HeadlessShell::window_labels() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& [label, _] : windows_) out.push_back(label);
    return out;
}

#define QIVO_WINDOW_OP(name, body)                                 \
    Status HeadlessShell::name(std::string_view label) {           \
        std::lock_guard lock(mu_);                                  \
        record(#name " " + std::string(label));                     \
        if (auto st = check(#name, label); !st) return st;          \
        WindowState* w = find(label);                               \
        if (!w) return fail(window_missing(label));                 \
        body;                                                       \
        return {};                                                  \
    }

QIVO_WINDOW_OP(show, w->visible = true)
QIVO_WINDOW_OP(hide, w->visible = false; w->focused = false)
QIVO_WINDOW_OP(focus, w->focused = true)
QIVO_WINDOW_OP(minimize, w->minimized = true)
QIVO_WINDOW_OP(unminimize, w->minimized = false)
#undef QIVO_WINDOW_OP

Result<bool> HeadlessShell::is_visible(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (auto st = check("is_visible", label); !st) return fail(st.error());
    const WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    return w->visible;
}

Result<bool> HeadlessShell::is_minimized(std::string_view label) const {
    std::lock_guard lock(mu_);
    const WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    return w->minimized;
}

Result<Position> HeadlessShell::position(std::string_view label) const {
    std::lock_guard lock(mu_);
    const WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    return Position{std::round(w->position.x * scale_), std::round(w->position.y * scale_)};
}

Status HeadlessShell::set_position(std::string_view label, Position logical) {
    std::lock_guard lock(mu_);
    record("set_position " + std::string(label));
    if (auto st = check("set_position", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->position = logical;
    return {};
}

Result<Size> HeadlessShell::size(std::string_view label) const {
    std::lock_guard lock(mu_);
    const WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    return Size{std::round(w->size.width * scale_), std::round(w->size.height * scale_)};
}

Status HeadlessShell::set_size(std::string_view label, Size logical) {
    std::lock_guard lock(mu_);
    record("set_size " + std::string(label));
    if (auto st = check("set_size", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->size = logical;
    return {};
}

Result<double> HeadlessShell::scale_factor(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (!find(label)) return fail(window_missing(label));
    return scale_;
}

Status HeadlessShell::set_always_on_top(std::string_view label, bool on) {
    std::lock_guard lock(mu_);
    record("set_always_on_top " + std::string(label) + (on ? " true" : " false"));
    if (auto st = check("set_always_on_top", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->always_on_top = on;
    return {};
}

Status HeadlessShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
    std::lock_guard lock(mu_);
    record("set_ignore_cursor_events " + std::string(label) + (ignore ? " true" : " false"));
    if (auto st = check("set_ignore_cursor_events", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->ignore_cursor_events = ignore;
    return {};
}

Status HeadlessShell::request_close(std::string_view label) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(mu_);
        record("request_close " + std::string(label));
        if (!find(label)) return fail(window_missing(label));
        handler = window_handler_;
    }
    WindowEvent ev;
    ev.kind = WindowEventKind::CloseRequested;
    deliver_window_event(label, ev, handler);
    if (ev.close_prevented()) return {};
    {
        std::lock_guard lock(mu_);
        windows_.erase(std::string(label));
    }
    WindowEvent destroyed;
    destroyed.kind = WindowEventKind::Destroyed;
    deliver_window_event(label, destroyed, handler);
    return {};
}

void HeadlessShell::user_close(std::string_view label) { (void)request_close(label); }

Status HeadlessShell::destroy(std::string_view label) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(mu_);
        record("destroy " + std::string(label));
        if (auto st = check("destroy", label); !st) return st;
        if (windows_.erase(std::string(label)) == 0) return fail(window_missing(label));
        handler = window_handler_;
    }
    WindowEvent destroyed;
    destroyed.kind = WindowEventKind::Destroyed;
    deliver_window_event(label, destroyed, handler);
    return {};
}

void HeadlessShell::deliver_window_event(std::string_view label, WindowEvent& event, const WindowEventHandler& handler) {
    if (handler) handler(label, event);
    WindowEventHandler listener;
    {
        std::lock_guard lock(mu_);
        if (auto it = listeners_.find(label); it != listeners_.end()) listener = it->second;
    }
    if (listener) listener(label, event);
}

void HeadlessShell::user_focus_change(std::string_view label, bool focused) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(mu_);
        WindowState* w = find(label);
        if (!w) return;
        w->focused = focused;
        handler = window_handler_;
    }
    WindowEvent ev;
    ev.kind = focused ? WindowEventKind::Focused : WindowEventKind::Unfocused;
    deliver_window_event(label, ev, handler);
}

std::vector<Monitor> HeadlessShell::monitors() const {
    std::lock_guard lock(mu_);
    return monitors_;
}

std::optional<Monitor> HeadlessShell::primary_monitor() const {
    std::lock_guard lock(mu_);
    return primary_;
}

Status HeadlessShell::set_physical_position(std::string_view label, Position physical) {
    std::lock_guard lock(mu_);
    record("set_physical_position " + std::string(label));
    if (auto st = check("set_physical_position", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->position = {physical.x / scale_, physical.y / scale_};
    return {};
}

Status HeadlessShell::set_physical_size(std::string_view label, Size physical) {
    std::lock_guard lock(mu_);
    record("set_physical_size " + std::string(label));
    if (auto st = check("set_physical_size", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->size = {physical.width / scale_, physical.height / scale_};
    return {};
}

Result<std::uint32_t> HeadlessShell::ex_style(std::string_view label) const {
    std::lock_guard lock(mu_);
    if (auto st = check("ex_style", label); !st) return fail(st.error());
    const WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    return w->ex_style;
}

Status HeadlessShell::set_ex_style(std::string_view label, std::uint32_t style) {
    std::lock_guard lock(mu_);
    record("set_ex_style " + std::string(label));
    if (auto st = check("set_ex_style", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->ex_style = style;
    return {};
}

Status HeadlessShell::set_display_affinity(std::string_view label, std::uint32_t affinity) {
    std::lock_guard lock(mu_);
    record("set_display_affinity " + std::string(label) + " " + std::to_string(affinity));
    if (auto st = check("set_display_affinity", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->display_affinity = affinity;
    return {};
}

Status HeadlessShell::raise_topmost(std::string_view label) {
    std::lock_guard lock(mu_);
    record("raise_topmost " + std::string(label));
    if (auto st = check("raise_topmost", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->always_on_top = true;
    ++w->topmost_raises;
    return {};
}

Result<Position> HeadlessShell::cursor_position() const {
    std::lock_guard lock(mu_);
    if (!cursor_) return fail("the pointer position cannot be read");
    return *cursor_;
}

Status HeadlessShell::set_cursor_position(Position physical) {
    std::lock_guard lock(mu_);
    record("set_cursor_position " + std::to_string(static_cast<long long>(physical.x)) + " " +
           std::to_string(static_cast<long long>(physical.y)));
    if (auto st = check("set_cursor_position", ""); !st) return st;
    cursor_ = physical;
    return {};
}

void HeadlessShell::set_window_listener(std::string_view label, WindowEventHandler handler) {
    std::lock_guard lock(mu_);
    listeners_.insert_or_assign(std::string(label), std::move(handler));
}

Status HeadlessShell::navigate(std::string_view label, std::string_view url) {
    std::lock_guard lock(mu_);
    record("navigate " + std::string(label) + " " + std::string(url));
    if (auto st = check("navigate", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->config.url = std::string(url);
    return {};
}

Status HeadlessShell::centre(std::string_view label) {
    std::lock_guard lock(mu_);
    record("centre " + std::string(label));
    if (auto st = check("centre", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->position = centred_on_display(w->size);
    return {};
}

Status HeadlessShell::set_title(std::string_view label, std::string_view title) {
    std::lock_guard lock(mu_);
    record("set_title " + std::string(label) + " " + std::string(title));
    if (auto st = check("set_title", label); !st) return st;
    WindowState* w = find(label);
    if (!w) return fail(window_missing(label));
    w->config.title = std::string(title);
    return {};
}

std::size_t HeadlessShell::run_posted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(loop_mu_);
        work.swap(posted_);
    }
    for (auto& fn : work) fn();
    return work.size();
}

Status HeadlessShell::record_event(std::string_view kind, std::string_view target, std::string_view event,
                                   const std::string& payload_json) {
    std::lock_guard lock(mu_);
    // Nothing to build when nothing is traced or kept (the program's own
    // headless run, on every game post).
    if (trace_ || record_limit_ != 0) {
        std::string call(kind);
        call += ' ';
        if (!target.empty()) (call += target) += ' ';
        record(call += event);
    }
    if (auto st = check("emit", event); !st) return st;
    if (record_limit_ != 0)
        keep_latest(events_, record_limit_,
                    EmittedEvent{std::string(event), payload_json, std::string(target)});
    return {};
}

Status HeadlessShell::emit(std::string_view event, std::string payload_json) {
    auto st = record_event("emit", {}, event, payload_json);
    if (st) deliver_to_listeners(event, payload_json);
    return st;
}

Status HeadlessShell::page_emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(mu_);
        record("page_emit " + std::string(label) + " " + std::string(event));
        if (!find(label)) return fail(window_missing(label));
    }
    // As the desktop shell does: the page's value is parsed and written
    // again, so handlers see compact JSON text.
    auto value = parse_json(payload_json);
    if (!value) return fail("the event payload is not JSON");
    deliver_to_listeners(event, value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return {};
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    return record_event("emit_to", label, event, payload_json);
}

Status HeadlessShell::create_tray(TrayConfig config) {
    std::lock_guard lock(mu_);
    record("create_tray " + config.id);
    if (auto st = check("create_tray", config.id); !st) return st;
    if (config.icon.rgba.empty() || config.icon.rgba.size() != std::size_t{config.icon.width} * config.icon.height * 4)
        return fail("tray icon image is missing or malformed");
    tray_ = std::move(config);
    return {};
}

Status HeadlessShell::open_url(std::string_view url) {
    std::lock_guard lock(mu_);
    record("open_url " + std::string(url));
    return check("open_url", url);
}

OpenStatus HeadlessShell::open_path(const std::filesystem::path& path) {
    std::lock_guard lock(mu_);
    record("open_path " + path.string());
    if (auto st = check("open_path", path.string()); !st)
        return std::unexpected(OpenRefusal{open_refusal_code_, std::move(st.error())});
    return {};
}

void HeadlessShell::set_open_refusal_code(int code) {
    std::lock_guard lock(mu_);
    open_refusal_code_ = code;
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(mu_);
    window_handler_ = std::move(handler);
}

void HeadlessShell::set_second_instance_handler(SecondInstanceHandler handler) {
    std::lock_guard lock(mu_);
    second_handler_ = std::move(handler);
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(mu_);
    command_handler_ = std::move(handler);
}

Status HeadlessShell::register_global_shortcut(std::string_view shortcut) {
    if (!parse_shortcut(shortcut)) return fail("not a shortcut this desktop can take: " + std::string(shortcut));
    std::lock_guard lock(mu_);
    if (refused_shortcuts_.contains(shortcut))
        return fail("the desktop refused the shortcut " + std::string(shortcut));
    if (std::find(shortcuts_.begin(), shortcuts_.end(), shortcut) == shortcuts_.end())
        shortcuts_.emplace_back(shortcut);
    return {};
}

void HeadlessShell::unregister_all_global_shortcuts() {
    std::lock_guard lock(mu_);
    shortcuts_.clear();
}

std::vector<std::string> HeadlessShell::global_shortcuts() const {
    std::lock_guard lock(mu_);
    return shortcuts_;
}

void HeadlessShell::refuse_global_shortcut(std::string shortcut) {
    std::lock_guard lock(mu_);
    refused_shortcuts_.insert(std::move(shortcut));
}

bool HeadlessShell::press_global_shortcut(std::string_view shortcut) {
    {
        std::lock_guard lock(mu_);
        if (std::find(shortcuts_.begin(), shortcuts_.end(), shortcut) == shortcuts_.end()) return false;
    }
    (void)emit(kShortcutPressEvent, shortcut_press_payload(shortcut));
    return true;
}

void HeadlessShell::deliver_command(CommandCall call) {
    if (handle_shortcut_command(*this, call)) return;
    CommandHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = command_handler_;
    }
    if (handler && handler(call)) return;
    call.responder.answer(CommandAnswer::failure(command_not_found_text(call.name)));
}

CommandAnswer HeadlessShell::invoke_call(CommandCall call, std::chrono::milliseconds wait) {
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        std::optional<CommandAnswer> answer;
    };
    auto slot = std::make_shared<Slot>();
    call.responder = CommandResponder([slot](CommandAnswer answer) {
        {
            std::lock_guard lock(slot->mu);
            slot->answer = std::move(answer);
        }
        slot->cv.notify_all();
    });
    std::string name = call.name;
    deliver_command(std::move(call));
    std::unique_lock lock(slot->mu);
    if (!slot->cv.wait_for(lock, wait, [&] { return slot->answer.has_value(); }))
        return CommandAnswer::failure("no answer to command " + name + " within " + std::to_string(wait.count()) + " ms");
    return std::move(*slot->answer);
}

CommandAnswer HeadlessShell::invoke(std::string name, std::string args_json, std::string window,
                                    std::chrono::milliseconds wait) {
    CommandCall call;
    call.name = std::move(name);
    call.args_json = std::move(args_json);
    call.window = std::move(window);
    return invoke_call(std::move(call), wait);
}

CommandAnswer HeadlessShell::invoke_bytes(std::string name, std::vector<std::uint8_t> body, std::string window,
                                          std::chrono::milliseconds wait) {
    CommandCall call;
    call.name = std::move(name);
    call.raw_body = std::move(body);
    call.window = std::move(window);
    return invoke_call(std::move(call), wait);
}

void HeadlessShell::post(std::function<void()> fn) {
    {
        std::lock_guard lock(loop_mu_);
        posted_.push_back(std::move(fn));
    }
    loop_cv_.notify_all();
}

Result<int> HeadlessShell::run(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) {
    {
        std::lock_guard lock(mu_);
        record("run");
    }
    if (setup) {
        if (auto st = setup(); !st) return fail(st.error());
    }
    if (on_run_event) on_run_event(RunEvent::Ready);
    int code = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(loop_mu_);
            loop_cv_.wait(lock, [&] { return !posted_.empty() || exit_code_.has_value(); });
            if (!posted_.empty()) {
                fn = std::move(posted_.front());
                posted_.pop_front();
            } else {
                code = *exit_code_;
                break;
            }
        }
        fn();
    }
    {
        std::lock_guard lock(mu_);
        record("exit " + std::to_string(code));
    }
    if (on_run_event) on_run_event(RunEvent::Exit);
    return code;
}

void HeadlessShell::exit(int code) {
    {
        std::lock_guard lock(loop_mu_);
        if (!exit_code_) exit_code_ = code;
    }
    loop_cv_.notify_all();
}

void HeadlessShell::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
    post([this, args = std::move(args), cwd = std::move(cwd)]() mutable {
        SecondInstanceHandler handler;
        {
            std::lock_guard lock(mu_);
            record("second_instance");
            handler = second_handler_;
        }
        if (handler) handler(std::move(args), std::move(cwd));
    });
}

std::vector<std::string> HeadlessShell::calls() const {
    std::lock_guard lock(mu_);
    return {calls_.begin(), calls_.end()};
}

void HeadlessShell::clear_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

std::vector<HeadlessShell::EmittedEvent> HeadlessShell::events() const {
    std::lock_guard lock(mu_);
    return {events_.begin(), events_.end()};
}

std::vector<HeadlessShell::EmittedEvent> HeadlessShell::events_to(std::string_view label) const {
    std::lock_guard lock(mu_);
    std::vector<EmittedEvent> out;
    for (const auto& e : events_)
        if (e.target == label) out.push_back(e);
    return out;
}

std::optional<HeadlessShell::WindowState> HeadlessShell::window(std::string_view label) const {
    std::lock_guard lock(mu_);
    const WindowState* w = find(label);
    if (!w) return std::nullopt;
    return *w;
}

std::optional<TrayConfig> HeadlessShell::tray() const {
    std::lock_guard lock(mu_);
    return tray_;
}

void HeadlessShell::fail_operation(std::string operation, std::string label) {
    std::lock_guard lock(mu_);
    failing_.emplace(std::move(operation), std::move(label));
}

void HeadlessShell::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mu_);
    monitors_ = std::move(monitors);
}

void HeadlessShell::set_primary_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(mu_);
    primary_ = std::move(monitor);
}

void HeadlessShell::set_cursor(std::optional<Position> physical) {
    std::lock_guard lock(mu_);
    cursor_ = physical;
}

void HeadlessShell::set_scale_factor(double factor) {
    std::lock_guard lock(mu_);
    scale_ = factor;
}

void HeadlessShell::user_tray_event(const TrayEvent& event) {
    std::function<void(const TrayEvent&)> handler;
    {
        std::lock_guard lock(mu_);
        if (!tray_) return;
        // The shell opens the menu itself: on a right click, or on a left
        // click when the tray asks for that.
        if (event.kind == TrayEvent::Kind::Click && event.state == ButtonState::Up &&
            (event.button == MouseButton::Right || (event.button == MouseButton::Left && tray_->menu_on_left_click)))
            record("tray_menu_open " + tray_->id);
        handler = tray_->on_icon_event;
    }
    if (handler) handler(event);
}

void HeadlessShell::user_menu_item(std::string_view id) {
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard lock(mu_);
        if (!tray_) return;
        handler = tray_->on_menu_event;
    }
    if (handler) handler(id);
}

}  // namespace qivo::platform
