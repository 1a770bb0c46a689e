/*
 * Turns the held scoreboard key into a strip on screen, one tick at a time. Each tick() first
 * refreshes the slow facts (map, game process, fullscreen status) at their own intervals, then
 * passes control to active_tick() or inactive_tick(). Scans run on separate workers and carry a
 * ScanTicket; their frames come back through accept_scan_frame(), which compares the ticket with
 * the generations in LiveScoutState. Loop and scans meet only in that shared state: raising a
 * generation is how the loop disowns a running scan, without waiting for it.
 */
#include "scout/live_scout_loop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "game/process.hpp"
#include "platform/fullscreen_probe.hpp"
#include "platform/key_state.hpp"
#include "platform/window_capture.hpp"
#include "scout/dossier.hpp"
#include "scout/fullscreen_doctor.hpp"
#include "scout/game_state_readers.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/live_scout_windows.hpp"
#include "scout/roster_scan.hpp"
#include "scout/scout_log.hpp"

namespace qivo::scout {

namespace {

using std::chrono::milliseconds;

// Upper limit on the matched rows a cached frame needs to make a scan unnecessary: 12 personas ask
// for 10 rows, 6 personas for 6.
constexpr std::size_t kEnoughRows = 10;
// How often a held press whose scan lacked players looks at the roster again.
constexpr std::uint64_t kRosterRecheckTicks = 25;

long long whole_ms(Clock::Duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

// Whether a window of ours exists and says it is visible; a failed query
// counts as not visible.
bool window_visible(app::App& app, std::string_view label) {
    auto& shell = app.shell();
    if (!shell.has_window(label)) return false;
    auto visible = shell.is_visible(label);
    return visible && *visible;
}

}  // namespace

LiveScoutLoop::LiveScoutLoop(app::App& app, bool timing, std::shared_ptr<platform::WindowTable> windows)
    : app_(app), timing_(timing), windows_(std::move(windows)) {}

// The sleep comes first, so the first tick follows one interval after the start. The interval is
// chosen anew on each pass, so a change of game_absent_ counts from the next sleep.
void LiveScoutLoop::run(std::stop_token stop) {
    // While no game runs there is nothing to read: the loop only looks for
    // the game, at its own rate of process checks.
    while (app_.clock().sleep_for(game_absent_ ? kIdleTick : kLoopTick, stop)) tick();
}

void LiveScoutLoop::tick() {
    auto state = app_.states().get<LiveScoutState>();
    if (!state) return;
    const auto& processes = scout_process_table(app_);
    if (game_absent_) {
        if (!game::game_running_shared(processes, app_.clock())) return;
        // The game is back: the ticks start again as at the loop's start.
        game_absent_ = false;
        // The increment below then makes n equal 1, so the process check and the fullscreen
        // refresh run in this same pass instead of 128 ticks later.
        ticks_ = 0;
    }
    const std::uint64_t n = ++ticks_;

    // Every 320 ms. A missing map name counts as the empty one, so leaving a map drops the cached
    // frame just as changing maps does.
    if (n % 8 == 0) {
        std::string map = latest_map_name(app_).value_or("");
        if (map != last_map_) {
            last_map_ = std::move(map);
            live_scout_invalidate(*state);
            dossier_close(app_);
        }
    }
    // On the first tick and then about every 5 seconds (128 × 40 ms). When the game is gone the
    // rest of this pass still runs; the slow interval begins with the next sleep.
    if (n == 1 || n % 128 == 0) {
        if (!game::game_running_shared(processes, app_.clock())) {
            dossier_close(app_);
            live_scout_invalidate(*state);
            game_absent_ = true;
        }
        refresh_fullscreen_status(app_, *state, processes);
    }

    const bool wanted = state->config().enabled && app::feature_flag(kLiveScoutFlag, true);
    const bool in_front = game_in_front(*windows_, processes);
    if (in_front && n % 8 == 0) probe_exclusive_fullscreen(app_, *state);

    const bool held = platform::key_state(app_.states())->is_down(kScoreboardKey);
    bool active = false;
    if (held && wanted && in_front) {
        // Asked only while the key is held, the scout is wanted and the game is in front.
        // Exclusive fullscreen keeps the pass inactive, so nothing is presented or scanned.
        const bool exclusive = platform::fullscreen_probe(app_.states())->exclusive_fullscreen_running();
        const bool in_match = match_in_progress(app_);
        if (exclusive && in_match && !warned_) {
            roster_log(kExclusiveSuppressedLine, app_.clock());
            warned_ = true;
        }
        active = in_match && !exclusive;
    }
    // Releasing the key allows the warning again, which limits it to one line per hold.
    if (!held) warned_ = false;
    state->scoreboard_active.store(active);

    if (active)
        active_tick(*state, n);
    else
        inactive_tick(*state, n);
}

bool game_in_front(platform::WindowTable& windows, const platform::ProcessTable& processes) {
    auto window = windows.foreground_window();
    if (!window) return false;
    auto name = game::process_exe_name(processes, window->pid);
    return name && name->find("cs2") != std::string::npos;
}

// Ends the press, if there was one. The generation rises only when press_start_ is set, so idle
// ticks leave it alone, while a scan of the ended press no longer passes scan_still_current().
void LiveScoutLoop::inactive_tick(LiveScoutState& state, std::uint64_t n) {
    if (press_start_) state.press_generation.fetch_add(1);
    unacked_logged_ = false;
    press_start_.reset();
    armed_ = false;
    scan_started_ = false;
    // Only the first inactive tick after an engaged press hides the windows; a tap shorter than
    // 100 ms never engaged and skips this.
    if (std::exchange(engaged_, false)) {
        live_scout_hide_strip(app_);
        dossier_close(app_);
        return;
    }
    // A window left visible by some other path goes within a second.
    if (n % 25 != 0) return;
    for (std::string_view label : {kStripWindow, kDossierWindow})
        if (window_visible(app_, label)) {
            live_scout_hide_strip(app_);
            dossier_close(app_);
            return;
        }
}

// Remembers the round this press belongs to. The separate armed_ flag is needed because the round
// itself may be empty: going from no known round to round 3 must count as a change.
void LiveScoutLoop::arm(const std::optional<std::uint64_t>& round) {
    armed_ = true;
    armed_round_ = round;
}

// Moves a press through its stages by the time held: below 100 ms nothing is shown, from 100 ms a
// valid cached frame may be presented, and from 350 ms a scan may start. Each stage arms the round
// before it returns, so the next tick can notice a new one.
void LiveScoutLoop::active_tick(LiveScoutState& state, std::uint64_t n) {
    const auto round = latest_map_round(app_);
    const auto now = app_.clock().now();
    if (armed_ && round != armed_round_) {
        // A new round while the key is held: a new press.
        state.press_generation.fetch_add(1);
        if (engaged_) live_scout_hide_strip(app_);
        unacked_logged_ = false;
        press_start_ = now;
        arm(round);
        engaged_ = false;
        scan_started_ = false;
        return;
    }
    if (engaged_)
        strip_watchdog(app_, state, unacked_logged_);
    else if (n % 5 == 0 && window_visible(app_, kStripWindow))
        live_scout_hide_strip(app_);

    // Time counts from the first active tick, not from the key going down: a key already held when
    // the game comes to the front starts at zero here.
    if (!press_start_) press_start_ = now;
    const auto held_for = now - *press_start_;
    if (held_for < kPresentFromCacheAfter) {
        arm(round);
        return;
    }

    std::optional<ScoreboardFrame> cached;
    {
        std::lock_guard lock(state.frame_cache_mu);
        cached = state.frame_cache;
    }
    // Two grades of cached frame: `usable` means same map and same window rectangle, enough to
    // hand to a scan as its previous frame; `valid` also needs the same round, and only then may
    // it be presented.
    bool usable = false, valid = false;
    if (cached && cached->map == latest_map_name(app_).value_or("")) {
        auto rect = platform::window_capture(app_.states())->game_window_rect();
        if (rect && *rect == cached->window_rect) {
            usable = true;
            valid = cached->round == round;
        }
    }
    // Setting engaged_ keeps the following ticks from presenting the same rows again; from then on
    // the watchdog handles repeats.
    if (valid && !engaged_) {
        if (timing_) diag_line(fmt::format("[livescout] present-from-cache +{}ms after TAB", whole_ms(held_for)));
        present_strip_rows(app_, state.press_generation.load());
        engaged_ = true;
    }
    if (held_for < kScanAfter) {
        arm(round);
        return;
    }
    // Moves `cached` away when it is usable, so nothing may read the frame after this has been
    // called.
    const auto scan = [&] {
        auto st = spawn_live_scout_scan(app_, state.press_generation.load(), state.invalidation_generation.load(),
                                        usable ? std::move(cached) : std::nullopt, timing_);
        if (!st) diag_line("[livescout] scan not started: " + st.error());
    };
    if (!scan_started_) {
        scan_personas_ = roster_personas(app_).size();
        // With an empty roster this is 0, so a valid, complete frame suffices without a matched
        // row.
        const std::size_t needed = std::min(scan_personas_, kEnoughRows);
        const bool satisfied = valid && cached->complete && matched_rows(*cached) >= needed;
        if (!satisfied) scan();
    } else if (scan_personas_ < kMinScanPersonas && n % kRosterRecheckTicks == 0) {
        // The scan of this press had too few players to match; once the
        // roster has enough (the listing this press printed was read), scan
        // again so the press shows its strip.
        if (roster_personas(app_).size() >= kMinScanPersonas) {
            // Raising the count to the minimum closes this branch, so a press gets at most one
            // repeated scan.
            scan_personas_ = kMinScanPersonas;
            scan();
        }
    }
    arm(round);
    engaged_ = true;
    scan_started_ = true;
}

bool timing_flag_from(std::optional<std::string_view> value) { return value && utf8_valid(*value); }

bool live_scout_timing_enabled() {
    static const bool enabled = [] {
        auto value = env_var("QIVO_LIVESCOUT_TIMING");
        return timing_flag_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
    }();
    return enabled;
}

std::size_t matched_rows(const ScoreboardFrame& frame) {
    return static_cast<std::size_t>(std::count_if(frame.rows.begin(), frame.rows.end(),
                                                  [](const ScanRow& r) { return r.steam_id64.has_value(); }));
}

Status spawn_live_scout(app::App& app, bool timing) {
    auto windows = app.states().get<platform::WindowTable>();
    if (!windows) windows = platform::desktop_window_table(app.shell());
    // The worker's lambda shares ownership of the loop, which therefore lives as long as the
    // worker's function; the application is held by reference and must outlive both.
    auto loop = std::make_shared<LiveScoutLoop>(app, timing, std::move(windows));
    return app.workers().spawn("live-scout", [loop](std::stop_token stop) { loop->run(std::move(stop)); });
}

bool scan_still_current(app::App& app, const ScanTicket& ticket) {
    auto state = app.states().get<LiveScoutState>();
    return state && state->press_generation.load() == ticket.press_generation &&
           state->invalidation_generation.load() == ticket.invalidation_generation;
}

bool accept_scan_frame(app::App& app, const ScanTicket& ticket, const ScoreboardFrame& frame) {
    if (ticket.timing)
        diag_line(fmt::format("[livescout] frame cached +{}ms (rows={}, complete={})",
                              whole_ms(app.clock().now() - ticket.started), frame.rows.size(), frame.complete));
    auto state = app.states().get<LiveScoutState>();
    if (!state) return false;
    {
        std::lock_guard lock(state->frame_cache_mu);
        // Checked under the same lock that live_scout_invalidate() holds while raising the
        // generation, so no invalidation can fall between this check and the store below.
        if (state->invalidation_generation.load() != ticket.invalidation_generation) return false;
        auto& cached = state->frame_cache;
        // Within one situation a complete frame with 9 matched rows survives a new one with 7. On
        // a tie the new frame wins, and an incomplete cached frame is always replaced.
        const bool keep_cached = cached && cached->complete && cached->map == frame.map &&
                                 cached->window_rect == frame.window_rect && cached->round == frame.round &&
                                 matched_rows(*cached) > matched_rows(frame);
        if (!keep_cached) cached = frame;
    }
    // Checked only after storing: a frame that arrives once the key is released is not shown but
    // stays cached for the next press.
    if (state->press_generation.load() != ticket.press_generation) return false;
    if (!state->strip_event_sent.exchange(true)) app::track_event(app, "live_scout_strip");
    // Presents what the cache holds, which is the older frame when that one was kept.
    present_strip_rows(app, ticket.press_generation);
    return true;
}

Status spawn_live_scout_scan(app::App& app, std::uint64_t press_generation, std::uint64_t invalidation_generation,
                             std::optional<ScoreboardFrame> previous, bool timing) {
    const ScanTicket ticket{press_generation, invalidation_generation, app.clock().now(), timing};
    return app.workers().spawn("live-scout-scan", [&app, ticket, previous = std::move(previous)](std::stop_token stop) {
        live_scout_scan(
            app, previous, [&] { return scan_still_current(app, ticket); },
            [&](const ScoreboardFrame& frame) { return accept_scan_frame(app, ticket, frame); }, std::move(stop));
    });
}

}  // namespace qivo::scout
