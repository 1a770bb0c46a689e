/*
 * Places, shows and hides the overlay, board and deck windows, and keeps them on top of the
 * screen. Commands from the front end record what the user wants in a shared OverlayState and act
 * on the windows at once; a worker cycles about once a second, shows a wanted overlay or board
 * again if it is hidden, and raises what is visible. The overlay's display affinity follows a
 * stored choice, which CaptureBracket overrides for the length of a capture. Most window calls are
 * best effort: their results are dropped.
 */
#include "game/overlay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "game/crosshair_config.hpp"
#include "game/process.hpp"
#include "platform/settings_store.hpp"
#include "platform/strict_store_read.hpp"

namespace qivo::game {

namespace {

constexpr std::string_view kShareableKey = "overlayShareable";
constexpr std::string_view kHudKey = "hud";

// Rounds to the nearest whole number and holds it within T's range, as converting an out-of-range
// double to an integer is undefined. For uint32, 1919.6 gives 1920 and -5 gives 0.
template <class T>
T clamp_to(double v) {
    // NaN would pass through std::clamp unchanged, so it is turned away first; infinities become 0
    // as well, not the limit.
    if (!std::isfinite(v)) return T{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::round(v), lo, hi));
}

// The overlay's capture affinity from the user's choice, as it stands.
std::uint32_t affinity_for(bool shareable) {
    return shareable ? platform::display_affinity::kNone : platform::display_affinity::kExcludeFromCapture;
}

// Adds bits to the style the window already has. If the style can't be read nothing is written, so
// existing bits are not lost.
void add_ex_style(platform::Shell& shell, std::string_view label, std::uint32_t bits) {
    if (auto style = shell.ex_style(label)) (void)shell.set_ex_style(label, *style | bits);
}

// Unlike add_ex_style this also removes: bits outside kDeckExStyleMask are dropped before
// kDeckExStyle is added.
void set_deck_ex_style(platform::Shell& shell) {
    if (auto style = shell.ex_style(kDeckWindow))
        (void)shell.set_ex_style(kDeckWindow, (*style & kDeckExStyleMask) | kDeckExStyle);
}

// A monitor rectangle in logical pixels.
struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
};

// Each monitor is divided by its own scale: 3840 physical pixels at scale 2 become 1920. The order
// of shell.monitors() is kept, because deck_place picks by the same index.
std::vector<Rect> logical_monitor_rects(platform::Shell& shell) {
    std::vector<Rect> out;
    for (const auto& m : shell.monitors()) {
        // A zero, negative or non-finite scale counts as 1, which keeps the divisions below
        // finite.
        double s = m.scale_factor > 0 && std::isfinite(m.scale_factor) ? m.scale_factor : 1.0;
        out.push_back({m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s});
    }
    return out;
}

// Zero on each axis where the point lies within the rectangle's span. For a 1920x1080 rectangle at
// the origin, the point (2000, 500) gives dx 80, dy 0 and so 6400. Only comparisons use the
// result, so no square root is needed.
double squared_distance(const Rect& r, double x, double y) {
    double dx = x < r.left ? r.left - x : (x > r.left + r.width ? x - (r.left + r.width) : 0);
    double dy = y < r.top ? r.top - y : (y > r.top + r.height ? y - (r.top + r.height) : 0);
    return dx * dx + dy * dy;
}

// Stands in when the shell reports no monitors.
constexpr Rect kFallbackRect{0, 0, 1920, 1080};

// The deck's top-left corner for the requested bounds, logical pixels.
platform::Position deck_place(const std::vector<Rect>& rects, std::uint64_t monitor_index, double w, double h, double x,
                              double y) {
    // A negative x or y asks for the default place: centred near the bottom of the chosen monitor.
    // With a width of 360 on a 1920 wide monitor at 0, left becomes (1920 - 360) * 0.5 = 780. A
    // deck too big for the monitor starts at its left or top edge.
    if (x < 0 || y < 0) {
        // An index past the end, as after a monitor was unplugged, falls back to the first
        // monitor.
        Rect r = monitor_index < rects.size() ? rects[monitor_index] : (rects.empty() ? kFallbackRect : rects.front());
        return {r.left + std::max(r.width - w, 0.0) * 0.5, r.top + std::max(r.height - h - kDeckBottomGap, 0.0)};
    }
    Rect r = kFallbackRect;
    if (!rects.empty()) {
        r = rects.front();
        double best = squared_distance(r, x, y);
        for (std::size_t i = 1; i < rects.size(); ++i) {
            double d = squared_distance(rects[i], x, y);
            // Strictly less, so on a tie the earlier monitor wins.
            if (d < best) {
                best = d;
                r = rects[i];
            }
        }
    }
    // Keeps the whole deck on the nearest monitor: x = 1900 with a width of 360 on 1920 is pulled
    // back to 1560. The max with 0 keeps the upper limit from falling below the lower one, which
    // std::clamp requires, when the deck is larger than the monitor.
    return {std::clamp(x, r.left, r.left + std::max(r.width - w, 0.0)),
            std::clamp(y, r.top, r.top + std::max(r.height - h, 0.0))};
}

}  // namespace

// Makes the state on first use. The reference outlives the local pointer, so it relies on the
// state registry keeping the object.
OverlayState& overlay_state(app::App& app) {
    if (auto s = app.states().get<OverlayState>()) return *s;
    app.states().put(std::make_shared<OverlayState>());
    return *app.states().get<OverlayState>();
}

// --- monitors and capture affinity -----------------------------------------

std::vector<MonitorInfo> list_monitors(app::App& app) {
    auto& shell = app.shell();
    std::optional<platform::Position> primary;
    if (auto p = shell.primary_monitor()) primary = p->position;
    std::vector<MonitorInfo> out;
    std::uint64_t i = 0;
    for (const auto& m : shell.monitors()) {
        MonitorInfo info;
        info.index = i;
        // Names count from 1 while the index counts from 0, so an unnamed monitor 0 is "Display
        // 1".
        info.name = m.name.empty() ? "Display " + std::to_string(i + 1) : m.name;
        info.x = clamp_to<std::int32_t>(m.position.x);
        info.y = clamp_to<std::int32_t>(m.position.y);
        info.width = clamp_to<std::uint32_t>(m.size.width);
        info.height = clamp_to<std::uint32_t>(m.size.height);
        info.scale_factor = m.scale_factor;
        // The primary is recognised by its position. If the shell names none, no entry is marked.
        info.is_primary = primary && primary->x == m.position.x && primary->y == m.position.y;
        out.push_back(std::move(info));
        ++i;
    }
    return out;
}

// Covers the chosen monitor with the window, in physical pixels. An index that is out of range
// means the primary monitor. False means that no monitor was found or that a move or resize
// failed; a failed resize leaves the window already moved.
bool fit_window_to_monitor(app::App& app, std::string_view label) {
    auto& shell = app.shell();
    const std::uint64_t index = overlay_state(app).overlay_monitor_index.load();
    auto monitors = shell.monitors();
    std::optional<platform::Monitor> target;
    if (index < monitors.size()) target = monitors[index];
    else target = shell.primary_monitor();
    if (!target) return false;
    if (!shell.set_physical_position(label, target->position)) return false;
    return shell.set_physical_size(label, target->size).has_value();
}

// Takes any index, since the range is checked when a window is placed. The board is not moved
// here; it picks up the new index the next time it is shown.
void set_overlay_monitor(app::App& app, std::uint64_t index) {
    auto& state = overlay_state(app);
    state.overlay_monitor_index.store(index);
    auto& shell = app.shell();
    // The index is already stored, so a window created later still opens on the right monitor.
    if (!shell.has_window(kOverlayWindow)) return;
    (void)fit_window_to_monitor(app, kOverlayWindow);
    add_ex_style(shell, kOverlayWindow, kOverlayExStyle);
    (void)shell.set_display_affinity(kOverlayWindow, affinity_for(state.overlay_shareable.load()));
    (void)shell.raise_topmost(kOverlayWindow);
}

// Off unless the store opens and holds a real boolean true: a missing key or a value of another
// type leaves the overlay excluded from capture.
void load_overlay_shareable(app::App& app) {
    auto& state = overlay_state(app);
    bool on = false;
    if (auto store = platform::open_settings_store(app.shell())) {
        if (auto value = (*store)->get(kShareableKey); value && value->is_boolean()) on = value->get<bool>();
    }
    state.overlay_shareable.store(on);
    if (on) apply_overlay_shareable(app, true);
}

void apply_overlay_shareable(app::App& app, bool on) {
    // While a bracket is open, switching on is put off: the last bracket to close applies the
    // stored choice. Switching off is let through at any time.
    if (on && overlay_state(app).capture_guard.load() != 0) return;
    auto& shell = app.shell();
    if (!shell.has_window(kOverlayWindow)) return;
    (void)shell.set_display_affinity(kOverlayWindow, affinity_for(on));
}

// Takes effect in memory and on the window first, so the choice holds for this run even if the
// store can't be opened.
void set_overlay_shareable(app::App& app, bool on) {
    overlay_state(app).overlay_shareable.store(on);
    apply_overlay_shareable(app, on);
    if (auto store = platform::open_settings_store(app.shell())) {
        (*store)->set(kShareableKey, on);
        (void)(*store)->save();
    }
}

CaptureBracket::CaptureBracket(app::App& app) : app_(app) {
    auto& state = overlay_state(app);
    // An overlay that isn't shareable is already excluded, so the bracket does nothing and
    // guarded_ stays as it was.
    if (!state.overlay_shareable.load()) return;
    // Counted before the affinity changes, so a request to share that arrives after this point
    // can't undo it. A count, not a flag, lets brackets overlap: with two open, the first to close
    // leaves 1 and the overlay stays excluded.
    state.capture_guard.fetch_add(1);
    guarded_ = true;
    apply_overlay_shareable(app, false);
}

CaptureBracket::~CaptureBracket() {
    if (!guarded_) return;
    auto& state = overlay_state(app_);
    // Has to come before the apply, which refuses to switch on while the count isn't zero. The
    // choice is then read afresh, so a user who switched sharing off during the capture keeps it
    // off.
    state.capture_guard.fetch_sub(1);
    apply_overlay_shareable(app_, state.overlay_shareable.load());
}

// Runs the capture inside a bracket, which is undone when the function leaves, also by an
// exception.
void capture_without_overlay(app::App& app, std::stop_token stop, const std::function<void()>& capture) {
    CaptureBracket bracket(app);
    // Gives the new affinity time to reach the screen; nothing changed without a guard, so there
    // is no wait then. A stop request can cut the wait short, but the capture still runs.
    if (bracket.guarded()) app.clock().sleep_for(std::chrono::milliseconds(60), std::move(stop));
    capture();
}

// --- the windows ------------------------------------------------------------

platform::WindowConfig layer_window_config(std::string_view label, std::string_view title) {
    platform::WindowConfig w;
    w.label = std::string(label);
    w.url = std::string(kOverlayPage);
    w.title = std::string(title);
    w.transparent = true;
    w.decorations = false;
    w.shadow = false;
    w.resizable = false;
    w.minimizable = false;
    w.maximizable = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    // Starts hidden, because the window has no monitor yet; the show functions place it before
    // they make it visible.
    w.visible = false;
    w.focus = false;
    return w;
}

platform::WindowConfig overlay_window_config() {
    auto w = layer_window_config(kOverlayWindow, "Qivo Overlay");
    // The deck gets the same browser arguments; the board is created without them.
    w.browser_args = std::string(kOverlayBrowserArgs);
    return w;
}

platform::WindowConfig board_window_config() { return layer_window_config(kBoardWindow, "Qivo Board"); }

platform::WindowConfig deck_window_config() {
    auto w = layer_window_config(kDeckWindow, "Qivo Deck");
    w.browser_args = std::string(kOverlayBrowserArgs);
    // Only a starting size: set_deck_bounds replaces it with what the page asks for.
    w.size = {360, 300};
    return w;
}

// Creates the overlay hidden. Only a failed creation is reported; the click-through, placement,
// style and affinity steps are tried once here and again on each show.
Status create_overlay_window(app::App& app) {
    auto& shell = app.shell();
    if (auto st = shell.create_window(overlay_window_config()); !st) return st;
    (void)shell.set_ignore_cursor_events(kOverlayWindow, true);
    (void)fit_window_to_monitor(app, kOverlayWindow);
    add_ex_style(shell, kOverlayWindow, kOverlayExStyle);
    (void)shell.set_display_affinity(kOverlayWindow, affinity_for(overlay_state(app).overlay_shareable.load()));
    return {};
}

// Set up like the overlay, but without a display affinity: the sharing choice does not reach the
// board.
Status create_board_window(app::App& app) {
    auto& shell = app.shell();
    if (auto st = shell.create_window(board_window_config()); !st) return st;
    (void)shell.set_ignore_cursor_events(kBoardWindow, true);
    (void)fit_window_to_monitor(app, kBoardWindow);
    add_ex_style(shell, kBoardWindow, kOverlayExStyle);
    return {};
}

// The listener holds app by reference, so app must outlive the deck window.
Status create_deck_window(app::App& app) {
    auto& shell = app.shell();
    if (auto st = shell.create_window(deck_window_config()); !st) return st;
    set_deck_ex_style(shell);
    // Losing the focus to a click elsewhere puts the deck away; the game is
    // not brought back here.
    shell.set_window_listener(kDeckWindow, [&app](std::string_view, platform::WindowEvent& ev) {
        if (ev.kind != platform::WindowEventKind::Unfocused) return;
        // Focus lost while the cursor is over the deck leaves it open, and so does a cursor whose
        // position can't be read.
        if (cursor_outside_window(app, kDeckWindow)) (void)app.shell().hide(kDeckWindow);
    });
    return {};
}

// True only if the window was placed and shown. The later steps don't affect the result.
bool show_overlay_window(app::App& app) {
    auto& state = overlay_state(app);
    auto& shell = app.shell();
    // Without compositing the see-through window would be a black screen.
    if (!shell.draws_transparent_windows()) return false;
    // Commands and the keeper can both get here; the lock, shared with the board, keeps one
    // placement from running into another.
    std::lock_guard lock(state.placement_lock);
    if (!fit_window_to_monitor(app, kOverlayWindow)) return false;
    if (!shell.show(kOverlayWindow)) return false;
    (void)shell.set_ignore_cursor_events(kOverlayWindow, true);
    // Put on again after each show, so a style lost since creation comes back.
    add_ex_style(shell, kOverlayWindow, kOverlayExStyle);
    (void)shell.set_display_affinity(kOverlayWindow, affinity_for(state.overlay_shareable.load()));
    (void)shell.raise_topmost(kOverlayWindow);
    return true;
}

// The board's counterpart to show_overlay_window. It reports nothing, so a caller that needs to
// know must ask is_window_visible.
void show_board_window(app::App& app) {
    auto& shell = app.shell();
    if (!shell.draws_transparent_windows()) return;
    std::lock_guard lock(overlay_state(app).placement_lock);
    if (!fit_window_to_monitor(app, kBoardWindow)) return;
    if (!shell.show(kBoardWindow)) return;
    (void)shell.set_ignore_cursor_events(kBoardWindow, true);
    add_ex_style(shell, kBoardWindow, kOverlayExStyle);
    (void)shell.raise_topmost(kBoardWindow);
}

// Shows the deck, gives it the focus and moves the cursor to its centre, so it is ready for input.
// Position and size are read after the show; if either is unknown the cursor stays put.
void present_deck_window(app::App& app) {
    auto& shell = app.shell();
    (void)shell.show(kDeckWindow);
    set_deck_ex_style(shell);
    (void)shell.raise_topmost(kDeckWindow);
    (void)shell.focus(kDeckWindow);
    auto pos = shell.position(kDeckWindow);
    auto size = shell.size(kDeckWindow);
    // Floored to whole pixels: a deck at (780, 700) sized 360x300 puts the cursor at (960, 850).
    if (pos && size)
        (void)shell.set_cursor_position(
            {std::floor(pos->x + std::floor(size->width / 2)), std::floor(pos->y + std::floor(size->height / 2))});
}

// Answers false when the cursor or the window's bounds can't be read, so the deck isn't hidden on
// a guess.
bool cursor_outside_window(app::App& app, std::string_view label) {
    auto& shell = app.shell();
    auto cursor = shell.cursor_position();
    if (!cursor) return false;
    auto pos = shell.position(label);
    auto size = shell.size(label);
    if (!pos || !size) return false;
    // The right and bottom edges are outside: with left 100 and width 360, x = 459 is inside and
    // 460 is not.
    return cursor->x < pos->x || cursor->x >= pos->x + size->width || cursor->y < pos->y ||
           cursor->y >= pos->y + size->height;
}

// --- what the front end calls ------------------------------------------------

bool is_window_visible(app::App& app, std::string_view label) {
    return app.shell().is_visible(label).value_or(false);
}

// Fails only when transparent windows can't be drawn. An OK status means the wish was recorded,
// not that the window is on screen.
Status set_overlay_visible(app::App& app, bool visible) {
    if (visible && !app.shell().draws_transparent_windows()) return fail(std::string(kNoCompositorText));
    // Stored even when there is no window yet; the keeper shows the overlay once it exists.
    overlay_state(app).overlay_wanted_visible.store(visible);
    if (!app.shell().has_window(kOverlayWindow)) return {};
    if (visible) (void)show_overlay_window(app);
    else (void)app.shell().hide(kOverlayWindow);
    return {};
}

// Returns whether the overlay is visible afterwards, going by the window's real state and not by
// the recorded wish.
bool toggle_overlay_cmd(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kOverlayWindow)) return false;
    auto& state = overlay_state(app);
    if (shell.is_visible(kOverlayWindow).value_or(false)) {
        // Cleared before hiding, or the keeper could see a wanted but hidden overlay and bring it
        // back.
        state.overlay_wanted_visible.store(false);
        (void)shell.hide(kOverlayWindow);
        return false;
    }
    // Checked before the wish is recorded, so the keeper isn't left retrying a window that can't
    // be drawn.
    if (!shell.draws_transparent_windows()) return false;
    state.overlay_wanted_visible.store(true);
    // If this fails the answer is false, but the wish stands and the keeper tries again.
    return show_overlay_window(app);
}

// Follows the same order as set_overlay_visible: the check, then the wish, then the window.
Status set_board_visible(app::App& app, bool visible) {
    if (visible && !app.shell().draws_transparent_windows()) return fail(std::string(kNoCompositorText));
    overlay_state(app).board_wanted_visible.store(visible);
    if (!app.shell().has_window(kBoardWindow)) return {};
    if (visible) show_board_window(app);
    else (void)app.shell().hide(kBoardWindow);
    return {};
}

// Hiding this way leaves the focus alone, unlike toggle_deck_cmd and dismiss_deck. The deck has no
// recorded wish, so the keeper never brings it back.
void set_deck_visible(app::App& app, bool visible) {
    if (!app.shell().has_window(kDeckWindow)) return;
    if (visible) present_deck_window(app);
    else (void)app.shell().hide(kDeckWindow);
}

bool toggle_deck_cmd(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kDeckWindow)) return false;
    if (shell.is_visible(kDeckWindow).value_or(false)) {
        (void)shell.hide(kDeckWindow);
        (void)focus_process_window(app, kGameProcess);
        return false;
    }
    present_deck_window(app);
    return true;
}

// Asks for the game's focus even if the deck was already hidden.
void dismiss_deck(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kDeckWindow)) return;
    (void)shell.hide(kDeckWindow);
    (void)focus_process_window(app, kGameProcess);
}

// Sizes and places the deck in logical pixels. Monitors are read anew on each call, so a changed
// layout is taken into account.
void set_deck_bounds(app::App& app, double width, double height, double x, double y) {
    auto& shell = app.shell();
    if (!shell.has_window(kDeckWindow)) return;
    // A side below the smallest one becomes the smallest.
    const double w = width >= kDeckMinSide ? width : kDeckMinSide;
    // Written as >= with the smallest side as the other case, so that NaN, which fails the
    // comparison, becomes the smallest side too.
    const double h = height >= kDeckMinSide ? height : kDeckMinSide;
    (void)shell.set_size(kDeckWindow, {w, h});
    auto place = deck_place(logical_monitor_rects(shell), overlay_state(app).overlay_monitor_index.load(), w, h, x, y);
    (void)shell.set_position(kDeckWindow, place);
}

// The deck's position in logical pixels, the unit set_deck_bounds takes: 1560 physical at scale
// 1.5 gives 1040. A missing window or an unreadable position gives (0, 0), which callers can't
// tell from a deck in the corner.
std::array<double, 2> get_deck_position(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kDeckWindow)) return {0, 0};
    double s = shell.scale_factor(kDeckWindow).value_or(1.0);
    auto pos = shell.position(kDeckWindow).value_or(platform::Position{0, 0});
    return {pos.x / s, pos.y / s};
}

// Hands on the stored value without checking its shape.
std::optional<nlohmann::json> get_active_hud(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    return (*store)->get(kHudKey);
}

std::optional<CrosshairConfig> get_active_config(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    auto read = platform::read_store_strict<CrosshairConfig>(**store, kCrosshairKey);
    // Two things can be absent here: the read may have failed, or it may have succeeded and found
    // no config. Both come out as nullopt.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

// --- the keeper ----------------------------------------------------------------

void overlay_keeper_cycle(app::App& app) {
    auto& shell = app.shell();
    auto& state = overlay_state(app);
    // Only a window that is wanted, exists and is hidden is shown again. A visibility that can't
    // be read counts as hidden, so the show is simply repeated.
    if (state.overlay_wanted_visible.load() && shell.has_window(kOverlayWindow) &&
        !shell.is_visible(kOverlayWindow).value_or(false))
        (void)show_overlay_window(app);
    if (state.board_wanted_visible.load() && shell.has_window(kBoardWindow) &&
        !shell.is_visible(kBoardWindow).value_or(false))
        show_board_window(app);
    // Raising goes in list order, so reordering the list changes which window is raised last.
    // Hidden windows are passed over.
    for (std::string_view label : {kOverlayWindow, kBoardWindow, kDeckWindow, std::string_view("livescout"),
                                   std::string_view("dossier")}) {
        if (!shell.has_window(label)) continue;
        if (!shell.is_visible(label).value_or(false)) continue;
        (void)shell.raise_topmost(label);
    }
}

// The worker waits before each cycle, so the first one comes about a second after the start, and
// it ends when the wait reports a stop. It uses app by reference, so app must outlive it.
Status spawn_overlay_tracker(app::App& app) {
    return app.workers().spawn("overlay-keeper", [&app](std::stop_token stop) {
        while (app.clock().sleep_for(std::chrono::seconds(1), stop)) overlay_keeper_cycle(app);
    });
}

// --- commands -------------------------------------------------------------------

void bind_overlay_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("get_overlay_shareable",
           [](CallContext& c) -> Reply { return Answer::boolean(overlay_state(c.app()).overlay_shareable.load()); });
    d.bind("set_overlay_shareable", [](CallContext& c) -> Reply {
        set_overlay_shareable(c.app(), c.arg<bool>("on"));
        return Answer::null();
    });
    d.bind("set_overlay_monitor", [](CallContext& c) -> Reply {
        set_overlay_monitor(c.app(), c.arg<std::uint64_t>("index"));
        return Answer::null();
    });
    d.bind("list_monitors", [](CallContext& c) -> Reply { return Answer::value(list_monitors(c.app())); });
    d.bind("get_deck_position", [](CallContext& c) -> Reply {
        auto p = get_deck_position(c.app());
        nlohmann::json out = nlohmann::json::array();
        // JSON has no NaN or infinity, so such a coordinate goes out as null and the array keeps
        // its two places.
        for (double v : p) out.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
        return Answer::of(out);
    });
    d.bind("set_deck_bounds", [](CallContext& c) -> Reply {
        // A negative x or y reaches deck_place as the request for the default place.
        set_deck_bounds(c.app(), c.arg<double>("width"), c.arg<double>("height"), c.arg<double>("x"),
                        c.arg<double>("y"));
        return Answer::null();
    });
    d.bind("is_deck_visible", [](CallContext& c) -> Reply { return Answer::boolean(is_window_visible(c.app(), kDeckWindow)); });
    d.bind("dismiss_deck", [](CallContext& c) -> Reply {
        dismiss_deck(c.app());
        return Answer::null();
    });
    d.bind("set_deck_visible", [](CallContext& c) -> Reply {
        set_deck_visible(c.app(), c.arg<bool>("visible"));
        return Answer::null();
    });
    d.bind("toggle_deck_cmd", [](CallContext& c) -> Reply { return Answer::boolean(toggle_deck_cmd(c.app())); });
    d.bind("is_board_visible",
           [](CallContext& c) -> Reply { return Answer::boolean(is_window_visible(c.app(), kBoardWindow)); });
    d.bind("set_board_visible", [](CallContext& c) -> Reply {
        // The missing compositor's text travels back to the caller as the command's error.
        if (auto st = set_board_visible(c.app(), c.arg<bool>("visible")); !st) return fail(st.error());
        return Answer::null();
    });
    d.bind("is_overlay_visible",
           [](CallContext& c) -> Reply { return Answer::boolean(is_window_visible(c.app(), kOverlayWindow)); });
    d.bind("set_overlay_visible", [](CallContext& c) -> Reply {
        if (auto st = set_overlay_visible(c.app(), c.arg<bool>("visible")); !st) return fail(st.error());
        return Answer::null();
    });
    d.bind("toggle_overlay_cmd", [](CallContext& c) -> Reply { return Answer::boolean(toggle_overlay_cmd(c.app())); });
    d.bind("get_active_hud", [](CallContext& c) -> Reply {
        auto hud = get_active_hud(c.app());
        // Null covers both a store that didn't open and a key that isn't set.
        return hud ? Answer::of(*hud) : Answer::null();
    });
    d.bind("get_active_config", [](CallContext& c) -> Reply {
        auto config = get_active_config(c.app());
        return config ? Answer::value(*config) : Answer::null();
    });
}

}  // namespace qivo::game
