/*
 * Places the strip beside the scoreboard and keeps its page supplied with rows.
 * present_strip_rows() turns the cached frame into a band in physical pixels, shows the window
 * there and pushes the rows under a new sequence number. live_scout_ack() settles that number,
 * while strip_watchdog() pushes again or rebuilds the window when no answer comes. Hiding the
 * strip clears the pending state, so the watchdog rests until the next push.
 */
#include "scout/live_scout_windows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "game/overlay.hpp"
#include "scout/scoreboard_numbers.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kScoutExStyle =
    platform::window_style::kNoActivate | platform::window_style::kLayered | platform::window_style::kToolWindow;
// An unanswered push is repeated after the first delay; after the second the window itself is
// replaced, once.
constexpr milliseconds kRepushAfter{600};
constexpr milliseconds kRebuildAfter{3000};

struct ScoutWindow {
    std::string_view label, title;
    double width, height;
};
constexpr ScoutWindow kStripSpec{kStripWindow, "Qivo Live Scout", 300, 400};
constexpr ScoutWindow kDossierSpec{kDossierWindow, "Qivo Dossier", 520, 720};

Status build(app::App& app, const ScoutWindow& w) { return build_scout_window(app, w.label, w.title, w.width, w.height); }

// No activation, no task-bar entry, out of every screen capture.
void apply_scout_styles(platform::Shell& shell, std::string_view label) {
    // The bits are added to the styles the window already has; if those cannot be read, they are
    // left untouched rather than overwritten.
    if (auto style = shell.ex_style(label)) (void)shell.set_ex_style(label, *style | kScoutExStyle);
    (void)shell.set_display_affinity(label, platform::display_affinity::kExcludeFromCapture);
}

// Right and bottom are the first pixels outside the monitor: left 1920 with width 2560 gives right
// 4480. Sums that leave the 32-bit range are saturated.
MonitorRect rect_of(const platform::Monitor& m) {
    const std::int32_t left = saturate_i32(m.position.x), top = saturate_i32(m.position.y);
    return MonitorRect{left, top, saturate_i32(static_cast<double>(left) + m.size.width),
                       saturate_i32(static_cast<double>(top) + m.size.height), m.scale_factor};
}

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// Negative sizes become 0; the result is a double because the shell takes sizes that way.
double clamp_u32(std::int64_t v) {
    return static_cast<double>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

void emit_rows(app::App& app, const StripState& strip) {
    (void)app.shell().emit_to(kStripWindow, kRowsEvent, write_json_text(strip));
}

}  // namespace

Status build_scout_window(app::App& app, std::string_view label, std::string_view title, double width,
                          double height) {
    auto config = game::layer_window_config(label, title);
    config.size = {width, height};
    auto& shell = app.shell();
    if (auto st = shell.create_window(config); !st) return st;
    apply_scout_styles(shell, label);
    return {};
}

// Windows that already exist are kept, so a repeated call creates only what is absent. A failure
// is logged and does not stop the other window.
void create_live_scout_windows(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kStripWindow))
        if (auto st = build(app, kStripSpec); !st) diag_line("[livescout] strip window creation failed: " + st.error());
    if (!shell.has_window(kDossierWindow))
        if (auto st = build(app, kDossierSpec); !st)
            diag_line("[livescout] dossier window creation failed: " + st.error());
}

void rebuild_strip_window(app::App& app) {
    auto& shell = app.shell();
    if (shell.has_window(kStripWindow)) (void)shell.destroy(kStripWindow);
    if (auto st = build(app, kStripSpec); !st) diag_line("[livescout] strip window rebuild failed: " + st.error());
}

// Also withdraws the wait for an acknowledgement. The empty state is sent without raising
// pushed_seq, so the watchdog does not wait for an answer to it.
void live_scout_hide_strip(app::App& app) {
    auto& shell = app.shell();
    if (shell.has_window(kStripWindow)) (void)shell.hide(kStripWindow);
    if (auto state = app.states().get<LiveScoutState>()) {
        std::lock_guard lock(state->ack_mu);
        state->ack.pending_since.reset();
        state->ack.last_present.reset();
    }
    emit_rows(app, StripState{});
}

std::optional<MonitorRect> monitor_at_point(app::App& app, std::int32_t x, std::int32_t y) {
    auto& shell = app.shell();
    if (!shell.has_window(kStripWindow)) return std::nullopt;
    for (const auto& m : shell.monitors()) {
        const MonitorRect r = rect_of(m);
        // The far edges are excluded, so with monitors at 0–1920 and 1920–3840 the point x = 1920
        // belongs to the second one only.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return r;
    }
    return std::nullopt;
}

std::optional<MonitorRect> primary_monitor_rect(app::App& app) {
    auto& shell = app.shell();
    if (!shell.has_window(kStripWindow)) return std::nullopt;
    auto primary = shell.primary_monitor();
    if (!primary) return std::nullopt;
    return rect_of(*primary);
}

// Returns true only when the window was sized, moved and shown. A failed size or move hides it, so
// it does not stay visible with a wrong band.
bool place_scout_window(app::App& app, std::string_view label, std::int64_t width, std::int64_t height,
                        std::int32_t x, std::int32_t y) {
    auto& shell = app.shell();
    // Where the desktop draws no see-through windows the window would be an
    // opaque box over the game: it stays hidden.
    if (!shell.draws_transparent_windows()) {
        (void)shell.hide(label);
        return false;
    }
    const platform::Position at{static_cast<double>(x), static_cast<double>(y)};
    if (!shell.set_physical_size(label, {clamp_u32(width), clamp_u32(height)}) ||
        !shell.set_physical_position(label, at)) {
        (void)shell.hide(label);
        return false;
    }
    if (!shell.show(label)) return false;
    // Applied again after showing, in addition to the time of creation, so the window has these
    // styles whenever it is placed.
    apply_scout_styles(shell, label);
    (void)shell.raise_topmost(label);
    // One further attempt if the window did not end up where it was put; its result does not
    // change the outcome.
    if (auto pos = shell.position(label); pos && *pos != at) (void)shell.set_physical_position(label, at);
    return true;
}

// Shows the cached frame for the press `generation` belongs to. Does nothing without a frame or a
// monitor. The geometry is worked out before present_lock is taken.
void present_strip_rows(app::App& app, std::uint64_t generation) {
    auto state = app.states().get<LiveScoutState>();
    if (!state) return;
    std::optional<ScoreboardFrame> frame;
    {
        std::lock_guard lock(state->frame_cache_mu);
        frame = state->frame_cache;
    }
    if (!frame) return;

    const auto& wr = frame->window_rect;
    // The centre of the game window selects the monitor. The sum is made in 64 bits because two
    // large 32-bit edges could overflow.
    const auto cx = static_cast<std::int32_t>((static_cast<std::int64_t>(wr.left) + wr.right) / 2);
    const auto cy = static_cast<std::int32_t>((static_cast<std::int64_t>(wr.top) + wr.bottom) / 2);
    auto monitor = monitor_at_point(app, cx, cy);
    if (!monitor) monitor = primary_monitor_rect(app);
    if (!monitor) return;
    const double s = monitor->scale;

    // Logical sizes scaled to physical pixels: at scale 1.5 the band is 450 wide and the margin
    // 18.
    const std::int64_t band_w = round_i32(300 * s), margin = round_i32(12 * s);
    // The band reaches 1.2 row pitches beyond the outer rows: first_y 400, last_y 700 and pitch 30
    // give top 364 and bottom 736, a height of 372.
    std::int64_t top = round_i32(frame->first_y - 1.2f * frame->pitch);
    const std::int64_t bottom = round_i32(frame->last_y + 1.2f * frame->pitch);
    top = std::max<std::int64_t>(top, monitor->top);
    const std::int64_t h = std::max<std::int64_t>(bottom - top, saturate_i32(40 * s));
    std::int64_t room = monitor->bottom - top;
    if (room < 2) room = 1;
    const std::int64_t height = std::min(h, room);

    const std::int64_t x0 = round_i32(frame->panel_x0), x1 = round_i32(frame->panel_x1);
    const std::int64_t room_right = monitor->right - (x1 + margin);
    const std::int64_t room_left = x0 - margin - monitor->left;
    const std::int64_t right_free = std::max<std::int64_t>(room_right, 0);
    std::int64_t x, width;
    // The left side is taken only if the right is too narrow and the left has more room. At scale
    // 1, a panel from 500 to 1700 on a 1920 monitor leaves 208 on the right and 488 on the left,
    // so the strip goes left with x = 0 and width 488. Equal room stays right.
    if (right_free < band_w && room_left > right_free) {
        x = monitor->left;
        width = std::max<std::int64_t>(room_left, 0);
    } else {
        x = std::max<std::int64_t>(x1 + margin, monitor->left);
        // The window takes all the room up to the monitor's edge; band_w only decides the side.
        // The width never falls below 1 here.
        width = room_right < 2 ? 1 : room_right;
    }
    const StripPlacement placement{clamp_i32(x), clamp_i32(top), clamp_i32(width), clamp_i32(height)};
    {
        std::lock_guard lock(state->placement_mu);
        state->placement = placement;
    }

    if (!app.shell().has_window(kStripWindow)) return;
    std::lock_guard present(state->present_lock);
    // Compared once the lock is held, since the press may have ended while another presentation
    // was finishing.
    if (state->press_generation.load() != generation) return;
    if (!place_scout_window(app, kStripWindow, width, height, placement.x, placement.y)) return;

    StripState strip;
    {
        std::lock_guard lock(state->ack_mu);
        auto& ack = state->ack;
        const auto now = app.clock().now();
        strip.seq = ++ack.pushed_seq;
        // Keeps the time of the oldest unanswered push. If each repeat restarted it, the wait
        // could not grow to the 3 seconds that trigger a rebuild.
        if (!ack.pending_since) ack.pending_since = now;
        ack.last_present = now;
    }
    strip.visible = true;
    strip.band_w = static_cast<double>(width) / s;
    strip.band_h = static_cast<double>(height) / s;
    strip.side_left = x < x0;
    strip.rows.reserve(frame->rows.size());
    // Row positions are measured from the band's final top and returned to logical units: y 436
    // with top 364 at scale 1.5 becomes 48.
    const auto band_top = static_cast<float>(placement.y);
    for (const auto& r : frame->rows)
        strip.rows.push_back(StripRow{r.steam_id64, r.label, static_cast<double>(r.y - band_top) / s,
                                      r.steam_id64.has_value(), r.top});
    emit_rows(app, strip);
}

void strip_watchdog(app::App& app, LiveScoutState& state, bool& unacked_logged) {
    // Copied out so that ack_mu is free again before present_strip_rows(), which locks it itself;
    // holding it across that call would deadlock.
    std::optional<Clock::Instant> pending, last;
    {
        std::lock_guard lock(state.ack_mu);
        pending = state.ack.pending_since;
        last = state.ack.last_present;
    }
    if (!pending) return;
    const auto now = app.clock().now();
    const auto waited = std::chrono::duration_cast<milliseconds>(now - *pending);
    // The exchange is reached only after the full wait, so the single rebuild is not used up
    // early. Once it has been used, longer waits fall through to pushing again.
    if (waited >= kRebuildAfter && !state.strip_rebuilt.exchange(true)) {
        roster_log(fmt::format("Live Scout strip webview unresponsive ({} ms without a rows ACK) \u2014 rebuilding "
                               "the strip window.",
                               waited.count()),
                   app.clock());
        // pending_since stays set, so later ticks push the rows again for the new window.
        app.shell().post([&app] { rebuild_strip_window(app); });
        return;
    }
    // Both times must reach 600 ms: with a first push at 0 and a repeat at 600, the next repeat
    // waits until 1200.
    if (waited < kRepushAfter || (last && now - *last < kRepushAfter)) return;
    if (!unacked_logged) {
        unacked_logged = true;
        roster_log(fmt::format("Live Scout strip rows un-acknowledged after {} ms \u2014 re-presenting (webview "
                               "slow or dead).",
                               waited.count()),
                   app.clock());
    }
    present_strip_rows(app, state.press_generation.load());
}

void live_scout_ack(app::App& app, std::string_view window, std::uint64_t seq) {
    if (window != kStripWindow) return;
    auto state = app.states().get<LiveScoutState>();
    if (!state) return;
    std::lock_guard lock(state->ack_mu);
    auto& ack = state->ack;
    // A late, lower number cannot take back a higher one. Acknowledging 5 covers all earlier
    // pushes, while 4 after a push of 5 leaves the wait running.
    ack.acked_seq = std::max(ack.acked_seq, seq);
    if (ack.acked_seq >= ack.pushed_seq) ack.pending_since.reset();
}

}  // namespace qivo::scout
