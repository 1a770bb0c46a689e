// The headless shell's record, identity and facilities, its tray, opener and
// shortcuts, and the event loop that runs what was posted to it.
#include "platform/headless/headless_shell.hpp"

#include <algorithm>

#include "core/diag.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/headless/headless_shell_impl.hpp"

namespace qivo::platform {

using headless::keep_latest;

// Done in the destructor body because the members, mu_ among them, are destroyed right after it.
HeadlessShell::~HeadlessShell() { stop_listeners(); }

// Starts with one 1920x1080 monitor at scale 1.0. primary_ is a copy of it, so a later
// set_monitors() does not change the primary monitor.
HeadlessShell::HeadlessShell(std::string identifier, bool trace, std::size_t record_limit)
    : identifier_(std::move(identifier)), trace_(trace), record_limit_(record_limit) {
    monitors_.push_back(Monitor{"headless-0", {0, 0}, {1920, 1080}, 1.0});
    primary_ = monitors_.front();
    cursor_ = Position{0, 0};
}

// Takes no lock itself: the caller must hold mu_, which guards calls_. The trace line is written
// even when record_limit_ is 0 and nothing is kept.
void HeadlessShell::record(std::string call) {
    if (trace_) diag_line("[shell] " + call);
    keep_latest(calls_, record_limit_, std::move(call));
}

// Looks for the exact pair first, then for the operation with an empty label. After
// fail_operation("hide"), the stored pair is ("hide", ""), so check("hide", "main") fails. The
// caller holds mu_, and the entry stays after a match, so repeated calls keep failing.
Status HeadlessShell::check(std::string_view op, std::string_view label) const {
    if (failing_.contains({std::string(op), std::string(label)}) || failing_.contains({std::string(op), std::string()}))
        return fail(std::string(op) + " failed for window " + std::string(label));
    return {};
}

// The pointer leads into windows_, so use it under mu_ and not after the window's entry is erased.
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

Status HeadlessShell::create_tray(TrayConfig config) {
    std::lock_guard lock(mu_);
    record("create_tray " + config.id);
    // The call is recorded before this test, so a call made to fail still appears in calls().
    if (auto st = check("create_tray", config.id); !st) return st;
    // Four bytes per pixel are required: a 16x16 icon needs exactly 1024. The width becomes size_t
    // first so that the product is computed in that type. On failure the previous tray stays in
    // place.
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
    // The path text serves as the label here, so fail_operation("open_path", path) must be given
    // the same text as path.string().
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
    // Registering the same text again succeeds without a second entry. The comparison is on the
    // text as given, not on its parsed form.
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

// Affects later registrations; a shortcut already in shortcuts_ stays there and can still be
// pressed.
void HeadlessShell::refuse_global_shortcut(std::string shortcut) {
    std::lock_guard lock(mu_);
    refused_shortcuts_.insert(std::move(shortcut));
}

bool HeadlessShell::press_global_shortcut(std::string_view shortcut) {
    {
        // The block ends the lock before emit is called, as std::mutex must not be locked twice by
        // one thread.
        std::lock_guard lock(mu_);
        if (std::find(shortcuts_.begin(), shortcuts_.end(), shortcut) == shortcuts_.end()) return false;
    }
    (void)emit(kShortcutPressEvent, shortcut_press_payload(shortcut));
    return true;
}

std::size_t HeadlessShell::run_posted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(loop_mu_);
        // Taking the whole queue at once lets the work run unlocked. Whatever it posts waits for
        // the next call and is not in the returned count.
        work.swap(posted_);
    }
    for (auto& fn : work) fn();
    return work.size();
}

void HeadlessShell::post(std::function<void()> fn) {
    {
        std::lock_guard lock(loop_mu_);
        posted_.push_back(std::move(fn));
    }
    loop_cv_.notify_all();
}

// Runs setup, reports Ready, then works through posted functions on the calling thread until an
// exit code is set and the queue is empty. A failed setup returns its error at once, with neither
// Ready nor Exit reported.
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
            // Posted work goes before the exit code. With two functions queued and exit(3) called,
            // both run, then the loop ends with 3; work they post in turn runs as well.
            if (!posted_.empty()) {
                fn = std::move(posted_.front());
                posted_.pop_front();
            } else {
                code = *exit_code_;
                break;
            }
        }
        // Called without loop_mu_, so the function may itself call post() or exit(), which both
        // lock it.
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
        // The first code wins: exit(2) followed by exit(0) makes run() return 2. A code set before
        // run() is kept, and the loop ends once the queue is empty.
        if (!exit_code_) exit_code_ = code;
    }
    loop_cv_.notify_all();
}

void HeadlessShell::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
    // The handler is looked up when the work runs, not when it is posted, so one set in between
    // still receives the call. The lambda is mutable so that args and cwd can be moved out of it.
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

// Returns a copy taken under the lock, which later calls on the shell do not update.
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

// The handler is copied under mu_ and called after the lock ends, so it can call back into the
// shell or replace the tray while it runs. Without a tray the event is dropped. Opening the menu
// on a click is just a record entry, and the handler still gets that event.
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

// The id is passed on without being checked against the tray's menu.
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
