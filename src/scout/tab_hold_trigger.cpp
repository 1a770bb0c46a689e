/*
 * Watches for a long hold of the scoreboard key and turns it, at most once per hold, into a burst
 * of pictures and a rating pass. run paces the loop and checks that the game is running; tick
 * times the hold and applies the gates; fire captures, reads and logs the result. hold_start_ and
 * handled_ carry the hold between ticks and are reset together when the key is released, the game
 * leaves the front or it stops running. They have no lock, so run and tick belong on one thread.
 */
#include "scout/tab_hold_trigger.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "game/process.hpp"
#include "platform/key_state.hpp"
#include "scout/fullscreen_doctor.hpp"
#include "scout/game_capture.hpp"
#include "scout/game_state_readers.hpp"
#include "stats/live_rating.hpp"
#include "scout/live_scout_loop.hpp"
#include "scout/roster.hpp"
#include "scout/roster_scan.hpp"
#include "scout/roster_state.hpp"
#include "scout/scout_log.hpp"
#include "scout/scoreboard_pass.hpp"
#include "scout/scout_start.hpp"

namespace qivo::scout {

namespace {

std::string option_text(const std::optional<std::string>& s) {
    return s ? fmt::format("Some(\"{}\")", *s) : std::string("None");
}

std::string option_number(const std::optional<double>& v) {
    if (!v) return "None";
    std::string n = fmt::format("{}", *v);
    // Whole numbers gain a decimal part, so 412 becomes Some(412.0). A point, an exponent or the
    // letter n of "nan" and "inf" leaves the text as it is.
    if (n.find_first_of(".eEn") == std::string::npos) n += ".0";
    return "Some(" + n + ")";
}

// Marks the trigger's capture and reading for the live scout's scan, which
// waits while it is set; cleared on every way out.
class BusyGuard {
public:
    BusyGuard() { rating_ocr_busy().store(true); }
    ~BusyGuard() { rating_ocr_busy().store(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// More readings than the roster session allows were counted already; a
// missing roster counts as budgets not spent.
bool budgets_spent(app::App& app) {
    auto roster = app.states().get<RosterState>();
    if (!roster) return false;
    // The two counters are read under the session's mutex so that they belong to the same moment.
    std::lock_guard lock(roster->session_mu);
    return roster->session.ocr_resolved_attempts > kOcrResolvedBudget ||
           roster->session.ocr_unresolved_attempts > kOcrUnresolvedBudget;
}

// Every rank is read and a confident own rating is held for the map being
// played.
bool nothing_left_to_read(app::App& app) {
    if (!roster_ocr_done(app)) return false;
    auto live = app.states().get<stats::LiveRatingState>();
    if (!live) return false;
    const auto snap = stats::live_rating_snapshot(*live);
    if (!snap.rating || snap.confidence < stats::kLiveRatingStoreConfidence || snap.map.empty()) return false;
    // The rating must belong to the current map: one still held from the previous map does not
    // stop a new reading.
    return latest_map_name(app) == snap.map;
}

}  // namespace

std::string scan_result_line(const ScoreboardOcrDebug& record) {
    std::string ratings = "[";
    for (std::size_t i = 0; i < record.rating_reads.size(); ++i)
        ratings += fmt::format("{}(\"{}\", {})", i ? ", " : "", record.rating_reads[i].first,
                               record.rating_reads[i].second);
    ratings += "]";
    std::string unranked = "[";
    for (std::size_t i = 0; i < record.unranked_reads.size(); ++i)
        unranked += fmt::format("{}\"{}\"", i ? ", " : "", record.unranked_reads[i]);
    unranked += "]";
    return fmt::format("OCR scan result \u2014 {} | ratings={} unranked={} ratingColX={} ocrLines={}", record.note,
                       ratings, unranked, option_number(record.rating_column_x), record.ocr_line_count);
}

TabHoldTrigger::TabHoldTrigger(app::App& app, std::shared_ptr<platform::WindowTable> windows)
    : app_(app), windows_(std::move(windows)) {}

void TabHoldTrigger::run(std::stop_token stop) {
    // While no game runs there is no scoreboard to hold: the loop only looks
    // for the game, at the live scout's rate, and asks again now and then
    // while it runs.
    bool absent = false;
    std::uint64_t n = 0;
    while (app_.clock().sleep_for(absent ? kIdleTick : kTabHoldTick, stop)) {
        // While the game runs, the process check falls on ticks 0, 30, 60 and so on, about every
        // three seconds at 100 ms a tick. While it is absent, the check is made on each of the
        // idle ticks, so its return is noticed at the next one.
        if (absent || n++ % kTabHoldGameCheckTicks == 0) {
            absent = !game::game_running_shared(scout_process_table(app_), app_.clock());
            if (absent) {
                // Forgetting the hold means that a key still down when the game comes back is
                // timed from the start.
                hold_start_.reset();
                handled_ = false;
                continue;
            }
        }
        tick(stop);
    }
}

bool TabHoldTrigger::tab_held() { return platform::key_state(app_.states())->is_down(kScoreboardKey); }

void TabHoldTrigger::tick(std::stop_token stop) {
    if (!game_in_front(*windows_, scout_process_table(app_)) || !tab_held()) {
        hold_start_.reset();
        handled_ = false;
        return;
    }
    const auto now = app_.clock().now();
    if (!hold_start_) hold_start_ = now;
    if (handled_) return;
    // The clock decides, not a tick count: a hold first seen at 0 ms is still too short at 1299 ms
    // and goes on at the first tick from 1300 ms, however late that tick comes.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - *hold_start_) < kTabHoldFireAfter) return;
    // Set before the gates, so a hold that one of them turns down is neither tried nor logged
    // again on the next tick. A new attempt needs a new hold.
    handled_ = true;

    const auto phase = latest_map_phase(app_);
    if (!match_in_progress(app_) || phase == "warmup") {
        roster_log(fmt::format("OCR TAB-hold ignored \u2014 waiting for the match to start (phase={}).",
                               option_text(phase)),
                   app_.clock());
        return;
    }
    if (budgets_spent(app_)) {
        roster_log("OCR TAB-hold \u2014 no scan (hold budgets spent).", app_.clock());
        return;
    }
    if (nothing_left_to_read(app_)) {
        roster_log("OCR TAB-hold \u2014 no scan (every rank + the self pre-read captured).", app_.clock());
        return;
    }
    // The key is read again because the checks above take time, and pictures taken after its
    // release would not show the scoreboard.
    if (!tab_held()) return;
    roster_log(fmt::format("OCR TAB-hold FIRED \u2014 capturing {}-frame burst (phase={}).", kScoreboardBurstCount,
                           option_text(phase)),
               app_.clock());
    fire(std::move(stop));
}

void TabHoldTrigger::fire(std::stop_token stop) {
    ScoreboardOcrDebug record;
    {
        // The inner scope clears the busy mark as soon as the pass is over, before the result is
        // logged.
        BusyGuard busy;
        const auto pictures = capture_scoreboard_burst(app_, [&] { return tab_held(); }, stop);
        record = scoreboard_ocr_pass(app_, pictures, /*write_debug=*/true, /*count_attempt=*/true);
    }
    roster_log(scan_result_line(record), app_.clock());
}

Status spawn_tab_hold_trigger(app::App& app) {
    // A window table already registered in the app's states takes precedence over the desktop's
    // own.
    auto windows = app.states().get<platform::WindowTable>();
    if (!windows) windows = platform::desktop_window_table(app.shell());
    auto trigger = std::make_shared<TabHoldTrigger>(app, std::move(windows));
    // The captured shared pointer keeps the trigger alive as long as the worker's function. The
    // trigger holds the app by reference, so the app must outlive the worker.
    return app.workers().spawn("tab-hold-trigger", [trigger](std::stop_token stop) { trigger->run(std::move(stop)); });
}

}  // namespace qivo::scout
