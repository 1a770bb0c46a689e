// The scoreboard-hold trigger on a manual clock: a scripted Tab key, the
// game in front from the headless window and process tables, pictures from a
// capture that notes when it was asked, and the scout log in a temp folder.
#include "scout/tab_hold_trigger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "game/overlay.hpp"
#include "platform/headless/headless_key_state.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "stats/live_rating.hpp"
#include "scout/live_scout_loop.hpp"
#include "scout/roster_scan.hpp"
#include "scout/roster_state.hpp"
#include "scout/scoreboard_pass.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using qivo::testing::read_file;

constexpr std::uint32_t kGamePid = 7;
// The phase is "live" and the mode "premier", the state in which a hold may fire. TabHold starts
// from it, and the refusal cases go back to it before arranging their own.
constexpr const char* kLive = R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "live"}})";

// The search goes on one character after each hit, so overlapping matches count too.
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives a small picture each time, noting the clock's time and whether the
// overlay was kept out at that moment; runs `on_capture` after each.
class NotingCapture final : public platform::WindowCapture {
public:
    NotingCapture(Clock& clock, game::OverlayState& overlay) : clock_(clock), overlay_(overlay) {}
    // Runs on the thread that tick() starts. The hook is copied under the lock but called after it
    // is released, so a hook may call times() or guarded() without deadlocking on mu_. It gets the
    // 1-based number of the capture, and the picture is returned after it.
    std::optional<platform::CapturedImage> capture_game_window() override {
        std::function<void(std::size_t)> hook;
        std::size_t n = 0;
        {
            std::lock_guard lock(mu_);
            times_.push_back(clock_.now());
            // The guard is a count, so above zero means that someone holds it at the moment of the
            // capture.
            guarded_.push_back(overlay_.capture_guard.load() > 0);
            hook = on_capture;
            n = times_.size();
        }
        if (hook) hook(n);
        platform::CapturedImage p;
        p.width = 64;
        p.height = 48;
        // Four bytes per pixel: 64 * 48 * 4 = 12288 bytes, all of one value, so the picture holds
        // nothing to read.
        p.pixels.assign(64 * 48 * 4, 80);
        return p;
    }
    std::optional<platform::WindowRect> game_window_rect() override { return platform::WindowRect{0, 0, 64, 48}; }
    std::vector<Clock::Instant> times() const {
        std::lock_guard lock(mu_);
        return times_;
    }
    std::vector<bool> guarded() const {
        std::lock_guard lock(mu_);
        return guarded_;
    }
    // Not guarded by mu_: set it between ticks, when no trigger thread is running.
    std::function<void(std::size_t)> on_capture;

private:
    Clock& clock_;
    game::OverlayState& overlay_;
    mutable std::mutex mu_;
    std::vector<Clock::Instant> times_;
    std::vector<bool> guarded_;
};

class TabHold : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so trigger_ is constructed while none of
    // these states has been put yet.
    TabHold() {
        app_.states().put(gsi_);
        app_.states().put(live_);
        app_.states().put(roster_);
        app_.states().put(overlay_);
        // The casts register the headless objects under their interface types; without them put
        // would be handed the concrete class.
        app_.states().put(std::static_pointer_cast<platform::KeyState>(keys_));
        app_.states().put(std::static_pointer_cast<platform::ProcessTable>(processes_));
        app_.states().put(std::static_pointer_cast<platform::WindowCapture>(capture_));
        app_.states().put(std::static_pointer_cast<platform::TextRecognizer>(ocr_));
        overlay_->overlay_shareable.store(true);
        set_state(kLive);
        processes_->add(kGamePid, "C:\\Games\\cs2\\game\\bin\\win64\\cs2.exe");
        processes_->add(8, "C:\\Windows\\explorer.exe");
        in_front(true);
    }
    // The busy flag is reached through a free function and so outlives the fixture. Clearing it
    // keeps a test that stopped halfway from leaving it set for the next one.
    ~TabHold() override { rating_ocr_busy().store(false); }

    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    // The window stays the same and only its owner changes: pid 7 is cs2.exe in the process table,
    // pid 8 is explorer.exe.
    void in_front(bool game) { windows_->set_foreground_window(platform::WindowInfo{99, game ? kGamePid : 8, true, false}); }

    // One loop pass after its 100 ms sleep, on a thread of its own: the
    // clock moves on whenever the pass sleeps (the burst's pauses).
    void tick() {
        // Time moves before the pass, as it would after the loop's sleep. The pass then runs on
        // its own thread because it can sleep on the manual clock, which nobody but this thread
        // moves; called directly, it would never wake. Each time a sleeper is seen the clock goes
        // on 10 ms, so a pause of 120 ms takes twelve steps and is measured exactly.
        clock_.advance(kTabHoldTick);
        std::atomic<bool> done{false};
        std::thread t([&] {
            trigger_.tick();
            done = true;
        });
        while (!done)
            if (clock_.wait_for_sleepers(1, 2ms)) clock_.advance(10ms);
        t.join();
    }
    // Holds Tab through the passes at 0, 100, ... `ms` after the press.
    void hold(int ms) {
        keys_->set_down(kScoreboardKey, true);
        // Both ends count: hold(1300) makes 14 passes, the first seeing the press at 0 ms and the
        // last coming 1300 ms later. hold(1200) makes 13.
        for (int i = 0; i <= ms / 100; ++i) tick();
    }
    void release() {
        keys_->set_down(kScoreboardKey, false);
        // The pass is needed for the trigger to see the key up. Without it, a hold that follows at
        // once would look like the same one going on.
        tick();
    }
    // A log that was never created reads as empty, so comparing with "" means that nothing was
    // written.
    std::string log() const { return read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or(""); }
    std::vector<long long> capture_gaps_ms() const {
        std::vector<long long> out;
        const auto t = capture_->times();
        for (std::size_t i = 1; i < t.size(); ++i)
            out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t[i] - t[i - 1]).count());
        return out;
    }

    // The order of these members matters. The variable takes its path from tmp_, app_ needs shell_
    // and clock_, capture_ keeps references to clock_ and *overlay_, and trigger_ uses app_ and
    // windows_, so it comes last and is destroyed first.
    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<stats::LiveRatingState> live_ = std::make_shared<stats::LiveRatingState>();
    std::shared_ptr<RosterState> roster_ = std::make_shared<RosterState>();
    std::shared_ptr<game::OverlayState> overlay_ = std::make_shared<game::OverlayState>();
    std::shared_ptr<platform::HeadlessKeyState> keys_ = std::make_shared<platform::HeadlessKeyState>();
    std::shared_ptr<platform::HeadlessProcessTable> processes_ = std::make_shared<platform::HeadlessProcessTable>();
    std::shared_ptr<platform::HeadlessWindowTable> windows_ = std::make_shared<platform::HeadlessWindowTable>();
    std::shared_ptr<NotingCapture> capture_ = std::make_shared<NotingCapture>(clock_, *overlay_);
    std::shared_ptr<platform::HeadlessTextRecognizer> ocr_ = std::make_shared<platform::HeadlessTextRecognizer>();
    TabHoldTrigger trigger_{app_, windows_};
};

constexpr const char* kFired = "OCR TAB-hold FIRED \u2014 capturing 5-frame burst (phase=Some(\"live\")).";

TEST_F(TabHold, FiresOnceAfter1300MsOfOneHold) {
    hold(1200);
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(capture_->times().empty());
    release();

    bool busy_during_capture = true;
    // One capture with the flag down makes the result false for good. It starts out true, so the
    // check on the gaps below is what proves that captures took place.
    capture_->on_capture = [&](std::size_t) { busy_during_capture = busy_during_capture && rating_ocr_busy().load(); };
    hold(1300);
    EXPECT_EQ(count_of(log(), kFired), 1u) << log();
    // Five pictures leave four gaps, so this also checks the size of the burst.
    EXPECT_EQ(capture_gaps_ms(), (std::vector<long long>{120, 120, 120, 120}));
    EXPECT_EQ(capture_->guarded(), std::vector<bool>(5, true)) << "the overlay is kept out of every picture";
    EXPECT_TRUE(busy_during_capture);
    EXPECT_FALSE(rating_ocr_busy().load()) << "cleared once the pass is done";
    EXPECT_NE(log().find("OCR scan result \u2014 OCR ran but read nothing (scoreboard not open / unreadable). | "
                         "ratings=[] unranked=[] ratingColX=None ocrLines=0"),
              std::string::npos)
        << log();

    // Holding on does not fire again; a new hold does.
    for (int i = 0; i < 30; ++i) tick();
    // Thirty passes are 3000 ms, more than two further thresholds of 1300 ms, so a trigger that
    // started counting again would have fired.
    EXPECT_EQ(count_of(log(), kFired), 1u);
    release();
    hold(1300);
    EXPECT_EQ(count_of(log(), kFired), 2u);
}

TEST_F(TabHold, ReleasingTabEndsTheBurstAndThePicturesAreRead) {
    capture_->on_capture = [&](std::size_t n) {
        // The key goes up during the second capture, so the burst has to notice it before taking
        // the third picture.
        if (n == 2) keys_->set_down(kScoreboardKey, false);
    };
    hold(1300);
    EXPECT_EQ(capture_->times().size(), 2u);
    EXPECT_EQ(ocr_->calls(), 2u) << "both pictures were read";
}

TEST_F(TabHold, LeavingTheGameResetsTheHold) {
    // Tab stays down throughout. Were the hold not reset, it would count 1000 ms here, 1100 ms
    // while away, and reach 1300 ms on the second pass after the return.
    hold(1000);
    in_front(false);
    tick();
    in_front(true);
    for (int i = 0; i < 13; ++i) tick();  // 1200 ms into the new hold
    EXPECT_EQ(log(), "");
    tick();
    EXPECT_EQ(count_of(log(), kFired), 1u);
}

TEST_F(TabHold, RefusedHoldsWriteTheirReasonOnceAndCaptureNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* line;
    };
    const Case cases[] = {
        {"warmup", [&] { set_state(R"({"map": {"name": "de_mirage", "mode": "premier", "phase": "warmup"}})"); },
         "OCR TAB-hold ignored \u2014 waiting for the match to start (phase=Some(\"warmup\"))."},
        {"not a ranked match", [&] { set_state(R"({"map": {"name": "de_mirage", "mode": "casual"}})"); },
         "OCR TAB-hold ignored \u2014 waiting for the match to start (phase=None)."},
        {"three resolved readings",
         [&] {
             std::lock_guard lock(roster_->session_mu);
             roster_->session.ocr_resolved_attempts = 3;
         },
         "OCR TAB-hold \u2014 no scan (hold budgets spent)."},
        {"every rank and a confident own rating for this map",
         [&] {
             {
                 std::lock_guard lock(roster_->session_mu);
                 roster_->session.status_block.emplace();
             }
             {
                 std::lock_guard lock(roster_->published_mu);
                 // One player has a rating and the other is marked unranked; together they stand
                 // for a roster whose ranks are all known.
                 roster_->published_players.resize(2);
                 roster_->published_players[0].cs_rating = 15'000;
                 roster_->published_players[1].cs_unranked = true;
             }
             live_->vote(12'000, "de_mirage");
             live_->vote(12'010, "de_mirage");
         },
         "OCR TAB-hold \u2014 no scan (every rank + the self pre-read captured)."},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the log and everything a case may have changed are put
        // back first. Removing the folder makes the counts below start at zero.
        std::filesystem::remove_all(tmp_ / "qivo");
        set_state(kLive);
        {
            std::lock_guard lock(roster_->session_mu);
            roster_->session = RosterSession{};
        }
        {
            std::lock_guard lock(roster_->published_mu);
            roster_->published_players.clear();
        }
        (void)stats::take_live_rating(*live_);
        c.arrange();
        hold(1300);
        // Five more passes beyond the threshold show that the reason is not written again while
        // the key stays down.
        for (int i = 0; i < 5; ++i) tick();
        release();
        EXPECT_EQ(count_of(log(), c.line), 1u) << c.what << "\n" << log();
        // The shorter text also matches the FIRED line and the other refusals, so a count of one
        // means that nothing but the expected reason was logged.
        EXPECT_EQ(count_of(log(), "OCR TAB-hold"), 1u) << c.what << "\n" << log();
        EXPECT_TRUE(capture_->times().empty()) << c.what;
    }

    // Another map: the own rating held is not this map's, so it fires.
    set_state(R"({"map": {"name": "de_nuke", "mode": "premier", "phase": "live"}})");
    // Relies on the last case in the table: its roster and its votes for de_mirage still stand,
    // and the map name is all that changes. The five captures are the first of the whole test.
    hold(1300);
    EXPECT_EQ(capture_->times().size(), 5u);
}

TEST(TabHoldLine, RendersTheResult) {
    ScoreboardOcrDebug record;
    record.note = "n";
    record.rating_reads = {{"7656\u2026", 15'000}, {"2", 9'000}};
    record.unranked_reads = {"3"};
    record.rating_column_x = 812.5;
    record.ocr_line_count = 40;
    EXPECT_EQ(scan_result_line(record),
              "OCR scan result \u2014 n | ratings=[(\"7656\u2026\", 15000), (\"2\", 9000)] unranked=[\"3\"] "
              "ratingColX=Some(812.5) ocrLines=40");
    // A whole number keeps its decimal: 1000 is written as 1000.0.
    record.rating_column_x = 1000;
    EXPECT_NE(scan_result_line(record).find("ratingColX=Some(1000.0)"), std::string::npos);
}

}  // namespace
}  // namespace qivo::scout
