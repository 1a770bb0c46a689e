// The headless shell's windows: kept in memory with what was done to them,
// their window events delivered on the calling thread, and the one display
// and pointer they stand on.
#include <algorithm>
#include <cmath>

#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_shell_impl.hpp"

namespace qivo::platform {

using headless::window_missing;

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

}  // namespace qivo::platform
