/*
 * Drives the loop that watches the scoreboard key, tick by tick on a manual clock. A press goes
 * through fixed stages: it becomes active at once, cached rows are shown at the first tick past
 * 100 ms, and a scan on a worker thread begins at 360 ms unless the cache already covers the whole
 * roster. Frames from a scan come back through accept_scan_frame() with a ticket that holds the
 * generation counters of its start, so frames of an ended press or an earlier match can be told
 * apart. Game state, configuration and frame cache are shared with the workers, and the fixture
 * takes their locks for each access.
 */
#include "scout/live_scout_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_fullscreen_probe.hpp"
#include "platform/headless/headless_key_state.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "scout/dossier.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/live_scout_windows.hpp"
#include "support/published_roster.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoreboard_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using qivo::testing::kBoardTeams;
using qivo::testing::read_file;

// Ties the process table to the foreground window: the game counts as being in front because both
// name this process.
constexpr std::uint32_t kGamePid = 7;
// The game window is 1920 x 1080 with its corner at (100, 50): 2020 - 100 and 1130 - 50.
const platform::WindowRect kRect{100, 50, 2020, 1130};
constexpr const char* kMatch =
    R"({"map": {"name": "de_inferno", "mode": "premier", "phase": "live", "round": 3},
        "player": {"activity": "playing"}})";

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A frame of the current situation (de_inferno, round 3, the game window at
// kRect) with the first `matched` players on their rows and the rest vacant.
ScoreboardFrame board(std::size_t matched, bool complete = true) {
    ScoreboardFrame f;
    for (std::size_t i = 0; i < 10; ++i) {
        const auto& p = kBoardTeams[i];
        // The name positions are relative to the window; adding 50, the top of kRect, makes them
        // screen positions.
        const float y = p.window_y + 50;
        // Vacant rows keep their place and their team, so a frame has ten rows however few players
        // are matched. The first five belong to one team.
        if (i < matched)
            f.rows.push_back(ScanRow{p.name, std::string(p.id), y, 18, i < 5});
        else
            f.rows.push_back(ScanRow{"", std::nullopt, y, 18, i < 5});
    }
    f.map = "de_inferno";
    f.window_rect = kRect;
    f.round = 3;
    f.panel_x0 = 657;
    f.panel_x1 = 1463;
    f.first_y = f.rows.front().y;
    f.last_y = f.rows.back().y;
    f.pitch = 40;
    f.complete = complete;
    return f;
}

// The loop on a manual clock, one tick per call, with the game in front in a
// premier match, a roster of ten and the strip and dossier windows built.
class LiveScoutLoopTest : public ::testing::Test {
protected:
    // The fixture's own application is replaced by one on the manual clock. That has to come
    // first, since the states, the commands and the windows after it all go to this application.
    LiveScoutLoopTest() {
        fx_.app = std::make_unique<app::App>(fx_.shell, web::AppContext{}, clock_);
        auto& app = *fx_.app;
        app.states().put(state_);
        app.states().put(gsi_);
        app.states().put(std::static_pointer_cast<platform::KeyState>(keys_));
        app.states().put(std::static_pointer_cast<platform::ProcessTable>(processes_));
        app.states().put(std::static_pointer_cast<platform::FullscreenProbe>(probe_));
        app.states().put(std::static_pointer_cast<platform::WindowCapture>(capture_));
        app.states().put(std::static_pointer_cast<platform::TextRecognizer>(ocr_));
        fx_.install();
        set_game_state(kMatch);
        processes_->add(kGamePid, "C:\\Games\\cs2\\game\\bin\\win64\\cs2.exe");
        windows_->set_foreground_window(platform::WindowInfo{99, kGamePid, true, false});
        capture_->set_game_window_rect(kRect);
        auto personas = nlohmann::json::array();
        for (const auto& p : kBoardTeams) personas.push_back({{"steamId64", p.id}, {"persona", p.name}, {"side", p.side}});
        qivo::testing::set_published_players(app, personas);
        const platform::Monitor screen{"screen", {0, 0}, {2560, 1440}, 1.0};
        fx_.shell.set_monitors({screen});
        fx_.shell.set_primary_monitor(screen);
        create_live_scout_windows(app);
    }
    // A test that stopped at a failed assertion may have left the key down; it is let go before
    // the members are destroyed.
    ~LiveScoutLoopTest() override { keys_->set_down(kScoreboardKey, false); }

    // The loop, past its first map check (which drops any cache of an
    // unseen map).
    void start(bool timing = false) {
        // Each call builds a fresh loop over the same shared state, so a test may start several
        // times to run its variants. The 8 ticks take 320 ms of the manual clock.
        loop_ = std::make_unique<LiveScoutLoop>(*fx_.app, timing, windows_);
        ticks(8);
    }
    // Time moves before the loop looks, so the first tick after the key goes down is the one that
    // sees the press and counts as 0 ms.
    void tick() {
        clock_.advance(kLoopTick);
        loop_->tick();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Holds the key for ticks at 0, 40, ... `ms` after the press.
    void hold(int ms) {
        // hold(80) makes 80 / 40 + 1 = 3 ticks, at 0, 40 and 80 ms. The key stays down afterwards,
        // so a test can go on ticking within the same press.
        keys_->set_down(kScoreboardKey, true);
        ticks(ms / 40 + 1);
    }
    // The loop learns of the key by looking at it, so letting go takes effect only with the tick
    // that follows.
    void release() {
        keys_->set_down(kScoreboardKey, false);
        tick();
    }
    // Lets every scan end, moving the clock on while one waits.
    void drain() {
        // The deadline is real time, because the manual clock stands still unless someone moves
        // it. A scan that sleeps on that clock is waited for up to 5 ms and then gets 10 ms more,
        // until no worker runs. The loop itself does not tick meanwhile, so the press stays at the
        // stage it had reached.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (fx_.app->workers().running() > 0 && std::chrono::steady_clock::now() < deadline)
            if (clock_.wait_for_sleepers(1, 5ms)) clock_.advance(10ms);
        ASSERT_EQ(fx_.app->workers().running(), 0u) << "a scan did not end";
    }

    void set_game_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    // Changes the round inside the existing state, so the map and the mode stay and the loop sees
    // a new round of the same match.
    void set_round(int round) {
        std::lock_guard lock(gsi_->state_mu);
        (*gsi_->state)["map"]["round"] = round;
    }
    // Puts a frame where an earlier scan would have left it, without any capture or text
    // recognition.
    void cache(ScoreboardFrame f) {
        std::lock_guard lock(state_->frame_cache_mu);
        state_->frame_cache = std::move(f);
    }
    // Returns a copy made under the lock, so the checks do not race with a scan that replaces the
    // frame.
    std::optional<ScoreboardFrame> cached() {
        std::lock_guard lock(state_->frame_cache_mu);
        return state_->frame_cache;
    }
    // The visible rows pushes so far.
    std::vector<nlohmann::json> shown_rows() const {
        std::vector<nlohmann::json> out;
        for (const auto& e : fx_.shell.events_to("livescout"))
            if (e.event == "livescout:rows")
                if (auto j = nlohmann::json::parse(e.payload); j["visible"] == true) out.push_back(j);
        return out;
    }
    bool strip_visible() const { return fx_.shell.window("livescout")->visible; }
    // Counts the messages that empty the dossier. Other steps send them too, so the tests compare
    // with an earlier count instead of expecting a fixed number.
    std::size_t dossier_closes() const {
        std::size_t n = 0;
        for (const auto& e : fx_.shell.events_to("dossier")) n += e.payload == R"({"steamId64":null})";
        return n;
    }
    // The list of names still has workers that have ended, so this stays true for the rest of a
    // test once a scan has run.
    bool scan_ever_started() const {
        auto names = fx_.app->workers().names();
        return std::find(names.begin(), names.end(), "live-scout-scan") != names.end();
    }
    std::string log() const { return read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or(""); }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    qivo::testing::ScopedEnv data_{"XDG_DATA_HOME", tmp_.path().c_str()};
    ManualClock clock_;
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<LiveScoutState> state_ = std::make_shared<LiveScoutState>();
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<platform::HeadlessKeyState> keys_ = std::make_shared<platform::HeadlessKeyState>();
    std::shared_ptr<platform::HeadlessProcessTable> processes_ = std::make_shared<platform::HeadlessProcessTable>();
    std::shared_ptr<platform::HeadlessWindowTable> windows_ = std::make_shared<platform::HeadlessWindowTable>();
    std::shared_ptr<platform::HeadlessFullscreenProbe> probe_ = std::make_shared<platform::HeadlessFullscreenProbe>();
    std::shared_ptr<platform::HeadlessWindowCapture> capture_ = std::make_shared<platform::HeadlessWindowCapture>();
    std::shared_ptr<platform::HeadlessTextRecognizer> ocr_ = std::make_shared<platform::HeadlessTextRecognizer>();
    // Declared last and so destroyed first, while the application and the states it works on still
    // exist.
    std::unique_ptr<LiveScoutLoop> loop_;
};

TEST_F(LiveScoutLoopTest, ATapShorterThan100MsShowsNothingButEndsThePress) {
    start();
    cache(board(10));
    const auto generation = state_->press_generation.load();
    hold(80);
    EXPECT_TRUE(state_->scoreboard_active.load());
    release();
    EXPECT_FALSE(state_->scoreboard_active.load());
    // The counter moves on at the end of a press even when nothing was shown, which makes tickets
    // taken during that press outdated.
    EXPECT_EQ(state_->press_generation.load(), generation + 1);
    EXPECT_TRUE(shown_rows().empty());
    EXPECT_FALSE(strip_visible());
    EXPECT_FALSE(scan_ever_started());
}

TEST_F(LiveScoutLoopTest, CachedRowsShowAtTheFirstTickPast100MsAndGoOnRelease) {
    start();
    // An incomplete frame is good enough to be shown; whether it is complete only matters for
    // sparing the scan.
    cache(board(10, /*complete=*/false));
    keys_->set_down(kScoreboardKey, true);
    ticks(3);  // 0, 40, 80 ms
    EXPECT_TRUE(shown_rows().empty());
    tick();  // 120 ms
    ASSERT_EQ(shown_rows().size(), 1u);
    EXPECT_EQ(shown_rows()[0]["rows"].size(), 10u);
    EXPECT_TRUE(strip_visible());
    ticks(2);  // 200 ms
    EXPECT_EQ(shown_rows().size(), 1u) << "presented once";
    const auto closes = dossier_closes();
    release();
    EXPECT_FALSE(strip_visible());
    EXPECT_EQ(dossier_closes(), closes + 1);
    // The release is seen at 240 ms, before the 360 ms at which a scan would have started.
    EXPECT_FALSE(scan_ever_started());
}

TEST_F(LiveScoutLoopTest, ACompleteCacheOfTheWholeRosterSparesTheScan) {
    struct Case {
        std::size_t matched;
        bool scan;
    } cases[] = {{10, false}, {9, true}};
    // The case without a scan has to come first: scan_ever_started() looks back over the whole
    // test and could not turn false again after the other one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matched);
        start();
        cache(board(c.matched));
        // 360 ms is the first tick at which a scan can start, so this hold is just long enough to
        // tell the cases apart.
        hold(360);
        release();
        drain();
        EXPECT_EQ(scan_ever_started(), c.scan);
        // The scan began from the cached frame's rows.
        if (c.scan) {
            EXPECT_NE(log().find("scan ended \u2014 9 located"), std::string::npos) << log();
        }
    }
}

TEST_F(LiveScoutLoopTest, AMovedGameWindowMakesTheCacheUnusable) {
    start();
    cache(board(10));
    // The cached frame still carries kRect. Its rows would be drawn at the old place, so it may
    // neither be shown nor used as the start of a scan.
    capture_->set_game_window_rect(platform::WindowRect{0, 0, 1920, 1080});
    // Nine ticks, the last at 320 ms, still bring no scan; the single tick after them does.
    hold(320);
    EXPECT_FALSE(scan_ever_started());
    tick();  // 360 ms
    EXPECT_TRUE(scan_ever_started());
    release();
    drain();
    EXPECT_TRUE(shown_rows().empty());
    EXPECT_NE(log().find("scan ended \u2014 0 located"), std::string::npos) << "no previous frame: " << log();
}

// The first press of a match prints the listing that fills the roster: its
// scan finds too few players to match, and once the roster has them the
// press scans again instead of showing no strip until the next one.
TEST_F(LiveScoutLoopTest, APressWhoseScanLackedPlayersScansAgainOnceTheRosterHasThem) {
    qivo::testing::set_published_players(*fx_.app, nlohmann::json::array());
    start();
    hold(360);
    drain();
    EXPECT_NE(log().find("scan skipped"), std::string::npos) << log();
    EXPECT_EQ(log().find("scan ended"), std::string::npos) << log();
    // The key is still down: 30 ticks are 1.2 seconds in which an empty roster must not set off
    // another scan.
    ticks(30);
    drain();
    EXPECT_EQ(log().find("scan ended"), std::string::npos) << "no roster yet, no new scan: " << log();

    auto personas = nlohmann::json::array();
    for (const auto& p : kBoardTeams) personas.push_back({{"steamId64", p.id}, {"persona", p.name}, {"side", p.side}});
    qivo::testing::set_published_players(*fx_.app, personas);
    ticks(30);
    drain();
    EXPECT_NE(log().find("scan ended"), std::string::npos) << log();
    // Once: the press does not go on scanning while the key stays down.
    const auto first = log().find("scan ended");
    // Another 2.4 seconds of the same press, twice as long as it took to notice the filled roster.
    ticks(60);
    drain();
    EXPECT_EQ(log().find("scan ended", first + 1), std::string::npos) << log();
    release();
}

TEST_F(LiveScoutLoopTest, ANewRoundWhileHeldStartsANewCycle) {
    start();
    cache(board(10));
    hold(120);
    ASSERT_TRUE(strip_visible());
    const auto generation = state_->press_generation.load();
    set_round(4);
    // This tick sees round 4 and ends the cycle as a release would. It is also the 0 ms of the new
    // cycle, so the 8 ticks below reach 320 ms and the one after them 360 ms.
    tick();
    EXPECT_FALSE(strip_visible());
    EXPECT_EQ(state_->press_generation.load(), generation + 1);
    ticks(8);  // 320 ms after the restart: the round-3 rows are not shown again
    // Still the one push from before the restart: the cached frame says round 3 and no longer fits
    // the situation.
    EXPECT_EQ(shown_rows().size(), 1u);
    EXPECT_FALSE(scan_ever_started());
    tick();  // 360 ms
    EXPECT_TRUE(scan_ever_started());
    release();
    drain();
}

TEST_F(LiveScoutLoopTest, ExclusiveFullscreenNeverShowsAndWarnsOncePerHold) {
    start();
    cache(board(10));
    probe_->set_exclusive(true);
    hold(600);
    EXPECT_FALSE(state_->scoreboard_active.load());
    release();
    // The second hold is there for the count at the end. The first one has 16 ticks and still
    // writes a single line; only letting go and pressing again allows the next.
    hold(200);
    release();
    EXPECT_TRUE(shown_rows().empty());
    EXPECT_FALSE(scan_ever_started());
    EXPECT_EQ(count_of(log(), std::string(kExclusiveSuppressedLine)), 2u) << log();
}

TEST_F(LiveScoutLoopTest, SwitchedOffAStrayWindowIsHiddenWithinASecond) {
    // Either switch alone has to be enough: the first variant turns off the setting, the second
    // turns it on again and takes away the feature flag.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "settings off" : "feature flag off");
        if (variant == 0) {
            std::lock_guard lock(state_->cfg_mu);
            state_->cfg.enabled = false;
        } else {
            std::lock_guard lock(state_->cfg_mu);
            state_->cfg.enabled = true;
            app::load_feature_flags(nlohmann::json{{"feature_flags", {{"live_scout", false}}}});
        }
        start();
        cache(board(10));
        // Shown by hand, as if left over from before the switch. The loop has to hide a window
        // that it did not show itself.
        ASSERT_TRUE(fx_.shell.show(kStripWindow));
        hold(1000);  // 26 ticks
        EXPECT_FALSE(state_->scoreboard_active.load());
        EXPECT_FALSE(strip_visible());
        EXPECT_TRUE(shown_rows().empty());
        EXPECT_FALSE(scan_ever_started());
        release();
    }
    // The flags belong to the process and not to this application, so the feature is switched on
    // again for the tests that follow.
    app::load_feature_flags(nlohmann::json{{"feature_flags", {{"live_scout", true}}}});
}

TEST_F(LiveScoutLoopTest, AMapChangeOrTheGameEndingDropsTheCacheAndRefusesLateFrames) {
    for (bool map_change : {true, false}) {
        SCOPED_TRACE(map_change ? "map change" : "game exit");
        start();
        cache(board(10));
        // Taken before the change, as by a scan that is already running when the match goes away.
        const ScanTicket ticket{state_->press_generation.load(), state_->invalidation_generation.load(),
                                clock_.now(), false};
        const auto closes = dossier_closes();
        if (map_change) {
            set_game_state(R"({"map": {"name": "de_nuke", "mode": "premier", "phase": "live", "round": 0}})");
            ticks(8);
        } else {
            ASSERT_TRUE(processes_->terminate(kGamePid, 0));
            // The end of the game is given 128 ticks, 5.12 seconds, to be noticed; the map change
            // above gets by with 8 ticks, or 320 ms.
            ticks(128);
        }
        EXPECT_FALSE(cached());
        EXPECT_GT(dossier_closes(), closes);
        // The refusal alone would prove little, since a frame of an ended press is also answered
        // with false and is cached nevertheless. What counts is that the cache stays empty.
        EXPECT_FALSE(accept_scan_frame(*fx_.app, ticket, board(10)));
        EXPECT_FALSE(cached()) << "a frame of a scan started before is not kept";
        // Just the game state is restored, not the ended process, so the exit of the game has to
        // be the last variant.
        set_game_state(kMatch);
    }
}

TEST_F(LiveScoutLoopTest, AScansFramesAreCachedAndPresentedWhileThePressLasts) {
    // One picture and one set of recognised name lines are enough for the scan to match all ten
    // players.
    capture_->script({qivo::testing::scoreboard_picture(kRect)});
    ocr_->script({qivo::testing::board_name_lines(kBoardTeams)});
    start();
    hold(360);
    drain();
    ASSERT_EQ(shown_rows().size(), 1u);
    EXPECT_EQ(shown_rows()[0]["rows"].size(), 10u);
    auto frame = cached();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->complete);
    EXPECT_EQ(matched_rows(*frame), 10u);
    EXPECT_TRUE(state_->strip_event_sent.load());

    // A poorer frame of the same situation leaves the better one cached, but
    // the rows are presented again.
    const ScanTicket ticket{state_->press_generation.load(), state_->invalidation_generation.load(), clock_.now(),
                            false};
    // Nine matched rows do not replace ten in the cache. The frame is accepted all the same,
    // because the press is still on and its ticket is current.
    EXPECT_TRUE(accept_scan_frame(*fx_.app, ticket, board(9)));
    EXPECT_EQ(matched_rows(*cached()), 10u);
    EXPECT_EQ(shown_rows().size(), 2u);

    // After the release the frames of that press are kept but not shown.
    release();
    EXPECT_FALSE(accept_scan_frame(*fx_.app, ticket, board(10, false)));
    EXPECT_EQ(shown_rows().size(), 2u);
    // The late frame matches ten players like the cached one, and on equal numbers the newer frame
    // wins, although it is incomplete. The flag shows that the exchange took place.
    EXPECT_FALSE(cached()->complete);
}

TEST_F(LiveScoutLoopTest, TimingLinesOnlyWhenAskedFor) {
    for (bool timing : {true, false}) {
        start(timing);
        cache(board(10));
        ::testing::internal::CaptureStderr();
        // The 120 ms are those in the expected line, as cached rows are presented at that tick.
        // The output is collected around the hold alone, so the release adds nothing to it.
        hold(120);
        const std::string err = ::testing::internal::GetCapturedStderr();
        release();
        EXPECT_EQ(err.find("[livescout] present-from-cache +120ms after TAB\n") != std::string::npos, timing) << err;
    }
}

TEST(LiveScoutTimingFlag, SetToAnyValidTextEvenEmpty) {
    EXPECT_TRUE(timing_flag_from(""));
    EXPECT_TRUE(timing_flag_from("1"));
    EXPECT_FALSE(timing_flag_from(std::nullopt));
    // The byte 0xFF never occurs in UTF-8, so this value is not valid text and counts as not set.
    EXPECT_FALSE(timing_flag_from("\xff"));
    // Read once per process: this is the only reader in this program.
    qivo::testing::ScopedEnv timing("QIVO_LIVESCOUT_TIMING", "");
    // The variable has to be set before this first call, because the answer is kept for the rest
    // of the process. The other tests hand the flag to the loop's constructor instead and so do
    // not use it up.
    EXPECT_TRUE(live_scout_timing_enabled());
}

}  // namespace
}  // namespace qivo::scout
