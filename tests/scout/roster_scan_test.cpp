/*
 * Runs the live scoreboard scan against scripted captures and scripted text lines, and judges it
 * by the frames it hands out, the times of its captures and the line it logs. The scan works on
 * its own thread and sleeps on a manual clock, which the test thread moves on, so the expected
 * times are exact. Roster, game state and services reach the scan through the app's shared states,
 * which the fixture fills before a scan starts. A test sets the roster and the scripts, runs the
 * scan to its end and then reads the results. The last test checks the game-state readers on their
 * own, without a scan.
 */
#include "scout/roster_scan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_text_recognizer.hpp"
#include "scout/game_state_readers.hpp"
#include "scout/panel_detect.hpp"
#include "support/published_roster.hpp"
#include "support/scoreboard_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
using qivo::testing::read_file;

using qivo::testing::kBoardH;
using qivo::testing::kBoardW;
constexpr std::int32_t kW = kBoardW, kH = kBoardH;
// The window is off the screen's origin on purpose. Frames carry screen positions, so the tests
// add 100 to x and 50 to y, and a scan that forgot the offset would fail.
const platform::WindowRect kWindowRect{100, 50, 100 + kW, 50 + kH};

// Built on first use and then shared by all tests; a script takes its own copy.
const CapturedImage& scoreboard_picture() {
    static const CapturedImage picture = qivo::testing::scoreboard_picture(kWindowRect);
    return picture;
}

// Captures from a script (nothing once it is used up), noting the clock's
// time of each and running an optional hook first.
class ScriptedCapture final : public platform::WindowCapture {
public:
    explicit ScriptedCapture(Clock& clock) : clock_(clock) {}
    // The hook is copied under the lock and run after it is released, so a hook may take other
    // locks or call times() without a deadlock. The time is noted before the answer is known, so a
    // capture that finds nothing counts as an attempt too.
    std::optional<CapturedImage> capture_game_window() override {
        std::function<void()> hook;
        std::optional<CapturedImage> answer;
        {
            std::lock_guard lock(mu_);
            times_.push_back(clock_.now());
            hook = on_capture;
            if (!script_.empty()) {
                answer = std::move(script_.front());
                script_.pop_front();
            }
        }
        if (hook) hook();
        return answer;
    }
    std::optional<platform::WindowRect> game_window_rect() override { return kWindowRect; }
    void script(std::deque<std::optional<CapturedImage>> s) {
        std::lock_guard lock(mu_);
        script_ = std::move(s);
    }
    std::vector<Clock::Instant> times() const {
        std::lock_guard lock(mu_);
        return times_;
    }
    // Set it before the scan starts. It runs on the scan's thread.
    std::function<void()> on_capture;

private:
    Clock& clock_;
    mutable std::mutex mu_;
    std::deque<std::optional<CapturedImage>> script_;
    std::vector<Clock::Instant> times_;
};

using Persona = qivo::testing::BoardPlayer;
constexpr auto& kTeams = qivo::testing::kBoardTeams;

// Holds an app with game state, capture and text recognizer in place, on de_inferno in round 3
// unless a test changes it.
class RosterScan : public ::testing::Test {
protected:
    RosterScan() {
        app_.states().put(gsi_);
        app_.states().put(std::static_pointer_cast<platform::WindowCapture>(capture_));
        app_.states().put(std::static_pointer_cast<platform::TextRecognizer>(ocr_));
        set_state(R"({"map": {"name": "de_inferno", "round": 3}})");
        // This flag is shared by the whole process. It is cleared before and after each test, or
        // one that leaves it set would make the scans of later tests wait.
        rating_ocr_busy().store(false);
        start_ = clock_.now();
    }
    ~RosterScan() override { rating_ocr_busy().store(false); }

    // Takes the lock because a capture hook may call this from the scan's thread.
    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    void set_persona_json(const nlohmann::json& list) { qivo::testing::set_published_players(app_, list); }
    // The extra entries come after the listed players and may leave out fields, such as the side.
    void set_personas(std::span<const Persona> list, std::vector<nlohmann::json> extra = {}) {
        auto j = nlohmann::json::array();
        for (const auto& p : list) j.push_back({{"steamId64", p.id}, {"persona", p.name}, {"side", p.side}});
        for (auto& e : extra) j.push_back(std::move(e));
        set_persona_json(j);
    }

    static std::vector<platform::RecognizedLine> names(std::span<const Persona> list) {
        return qivo::testing::board_name_lines(list);
    }

    // Runs a scan on its own thread and moves the clock on whenever it sleeps.
    std::vector<ScoreboardFrame> scan(const std::optional<ScoreboardFrame>& previous = std::nullopt,
                                      std::function<bool()> keep_going = [] { return true; },
                                      std::function<void()> on_tick = {}) {
        // Written by the worker without a lock, which is fine because it is read only after the
        // join.
        std::vector<ScoreboardFrame> frames;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            live_scout_scan(
                app_, previous, [&] { return keep_going(); },
                [&](const ScoreboardFrame& f) {
                    frames.push_back(f);
                    return true;
                });
            done = true;
        });
        while (!done) {
            // The clock moves only while the scan sleeps, so its own work takes no time on it and
            // capture times do not depend on the machine's speed. The 20 ms is real time and just
            // bounds one look, so that a finished scan is noticed.
            if (clock_.wait_for_sleepers(1, 20ms)) {
                clock_.advance(10ms);
                // Runs on the test's thread after each 10 ms step, so a test can act at a chosen
                // time.
                if (on_tick) on_tick();
            }
        }
        worker.join();
        return frames;
    }

    std::string log_text() const { return read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or(""); }
    std::string last_log_line() const {
        const auto text = log_text();
        // The search starts before the final newline, which would otherwise be the one found. For
        // "a\nb\n" it starts at index 2, finds the newline at 1 and returns "b\n".
        const auto start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
        return start == std::string::npos ? text : text.substr(start + 1);
    }
    std::vector<long long> capture_ms() const {
        std::vector<long long> out;
        for (auto t : capture_->times()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count());
        return out;
    }

    qivo::testing::TempDir tmp_;
    // Members are built in this order: the runtime directory is redirected before the app exists,
    // and the clock comes before the app and the capture that refer to it.
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<ScriptedCapture> capture_ = std::make_shared<ScriptedCapture>(clock_);
    std::shared_ptr<platform::HeadlessTextRecognizer> ocr_ = std::make_shared<platform::HeadlessTextRecognizer>();
    Clock::Instant start_;
};

TEST_F(RosterScan, TheWholeScoreboardAtTheFirstAttempt) {
    // These columns are relative to the picture, which is why 100 is added before they are
    // compared with the frame's.
    auto panel = find_panel_columns(scoreboard_picture());
    ASSERT_TRUE(panel);
    set_personas(kTeams);
    capture_->script({scoreboard_picture()});
    ocr_->script({names(kTeams)});

    auto frames = scan();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.map, "de_inferno");
    EXPECT_EQ(f.round, 3u);
    EXPECT_EQ(f.window_rect, kWindowRect);
    EXPECT_EQ(f.pitch, 40);
    EXPECT_EQ(f.panel_x0, panel->first + 100);
    EXPECT_EQ(f.panel_x1, panel->second + 100);
    ASSERT_EQ(f.rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(f.rows[i].steam_id64, kTeams[i].id);
        EXPECT_EQ(f.rows[i].y, kTeams[i].window_y + 50);
        EXPECT_EQ(f.rows[i].top, i < 5);
    }
    // A complete frame ends the scan; the remaining attempts are not used.
    EXPECT_EQ(capture_->times().size(), 1u);
    EXPECT_EQ(log_text(),
              "[1700000000] Live Scout scan ended \u2014 10 located + 0 vacant of 10 personas (1 frames: 1 resolved, "
              "0 capture-miss, 0 no-panel, 0 ocr-err, 0 no-rows).\n");
}

TEST_F(RosterScan, NamesAPersonaNeverSeen) {
    // The second extra has an empty name and is not counted, hence 11 personas and not 12. The
    // quotes in the first one must come out escaped in the log.
    set_personas(kTeams, {{{"steamId64", "11"}, {"persona", "Kor \"Ace\""}, {"side", "T"}},
                          {{"steamId64", "12"}, {"persona", ""}}});
    capture_->script({scoreboard_picture()});
    ocr_->script({names(kTeams)});
    EXPECT_EQ(scan().size(), 1u);
    EXPECT_NE(log_text().find("10 located + 0 vacant of 11 personas (1 frames: 1 resolved, 0 capture-miss, 0 "
                              "no-panel, 0 ocr-err, 0 no-rows); never matched: [\"Kor \\\"Ace\\\"\"].\n"),
              std::string::npos)
        << log_text();
}

TEST_F(RosterScan, WithoutAGameWindowTenAttempts90MsApart) {
    set_personas(kTeams);
    EXPECT_TRUE(scan().empty());
    // Ten attempts have nine pauses between them, 9 x 90 = 810 ms, and none follows the last one.
    EXPECT_EQ(capture_ms(), (std::vector<long long>{0, 90, 180, 270, 360, 450, 540, 630, 720, 810}));
    EXPECT_NE(log_text().find("0 located + 0 vacant of 10 personas (10 frames: 0 resolved, 10 capture-miss, 0 "
                              "no-panel, 0 ocr-err, 0 no-rows); never matched: [\"Alpha\", \"Bravo\""),
              std::string::npos)
        << log_text();
}

TEST_F(RosterScan, ARoundChangeEndsTheScanBeforeTheNextCapture) {
    set_personas(kTeams);
    // The round moves from 3 to 4 during the first capture. That attempt is still counted as a
    // miss, and the scan stops before a second.
    capture_->on_capture = [this] { set_state(R"({"map": {"name": "de_inferno", "round": 4}})"); };
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(capture_->times().size(), 1u);
    EXPECT_NE(log_text().find("(1 frames: 0 resolved, 1 capture-miss,"), std::string::npos) << log_text();
}

TEST_F(RosterScan, AMissingRoundStaysMissing) {
    set_state(R"({"map": {"name": "de_inferno"}})");
    set_personas(kTeams);
    std::size_t asked = 0;
    // No round at the start and none later is not a change, so the scan has to be stopped from
    // outside. The callback is asked once before each attempt and says yes three times, for 0, 1
    // and 2.
    EXPECT_TRUE(scan(std::nullopt, [&] { return asked++ < 3; }).empty());
    EXPECT_EQ(capture_->times().size(), 3u);
}

TEST_F(RosterScan, SkipsARosterOfThreeNamedPersonas) {
    // Four entries, but the unnamed one does not count towards the four needed, and the scan gives
    // up before taking a picture.
    set_personas(std::span(kTeams, 3), {{{"steamId64", "99"}, {"persona", ""}}});
    EXPECT_TRUE(scan().empty());
    EXPECT_TRUE(capture_->times().empty());
    EXPECT_EQ(log_text(), "[1700000000] Live Scout scan skipped \u2014 only 3 roster personas (need 4+).\n");
}

TEST_F(RosterScan, WaitsAtMostTwoSecondsForTheRatingReader) {
    set_personas(kTeams);
    rating_ocr_busy().store(true);
    std::size_t asked = 0;
    scan(std::nullopt, [&] { return asked++ < 3; },
         [&] {
             if (clock_.now() - start_ >= 5s) rating_ocr_busy().store(false);
         });
    // Held for 5 s: two full waits, then the first look after it ends.
    EXPECT_EQ(capture_ms(), (std::vector<long long>{2000, 4090, 5030}));
}

// A previous frame of the same map: its complete pitch is used as it is, and
// of the same round its rows are where the scan starts.
TEST_F(RosterScan, APreviousFrameOfTheMap) {
    set_personas(kTeams);
    ScoreboardFrame previous;
    previous.map = "de_inferno";
    previous.window_rect = kWindowRect;
    previous.complete = true;
    previous.pitch = 40;
    for (std::size_t i = 0; i < 10; ++i)
        previous.rows.push_back({kTeams[i].name, kTeams[i].id, kTeams[i].window_y + 50, 18, i < 5});
    // Three of one team and one of the other are read.
    const Persona read[] = {kTeams[0], kTeams[1], kTeams[2], kTeams[5]};

    struct Case {
        const char* what;
        std::optional<std::uint64_t> round;
        bool complete;
        const char* summary;
    };
    const Case cases[] = {
        {"same round: its rows", 3, true, "10 located + 0 vacant of 10 personas (1 frames: 1 resolved,"},
        {"other round: carried over where two of a side agree", 2, false, "6 located"},
    };
    for (const auto& c : cases) {
        previous.round = c.round;
        capture_->script({scoreboard_picture()});
        ocr_->script({names(read)});
        // One attempt is allowed, since an incomplete frame would otherwise lead to more.
        std::size_t asked = 0;
        auto frames = scan(previous, [&] { return asked++ < 1; });
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0].complete, c.complete) << c.what;
        // The log grows with each pass of the loop, so only its newest line is looked at.
        EXPECT_NE(last_log_line().find(c.summary), std::string::npos) << c.what << "\n" << last_log_line();
    }

    // The previous pitch decides the carry-over's tolerance: rows 30 px off
    // come back with a pitch of 100 (tolerance 50), not with one measured
    // at 40 when the previous frame was incomplete (tolerance 20).
    for (auto& r : previous.rows) r.y += 30;
    previous.round = 2;
    // Two read on each side are enough to carry both over, so the tolerance alone decides: 30 is
    // within 50 and all ten come back, but it is beyond 20 and just the four that were read
    // remain.
    const Persona two_each[] = {kTeams[0], kTeams[1], kTeams[5], kTeams[6]};
    for (bool complete : {true, false}) {
        previous.complete = complete;
        previous.pitch = 100;
        capture_->script({scoreboard_picture()});
        ocr_->script({names(two_each)});
        std::size_t asked = 0;
        scan(previous, [&] { return asked++ < 1; });
        EXPECT_NE(last_log_line().find(complete ? "] Live Scout scan ended \u2014 10 located" : "4 located"),
                  std::string::npos)
            << last_log_line();
    }
}

TEST_F(RosterScan, GameStateReaders) {
    // A match needs a map name, a mode such as premier or competitive, a phase other than
    // gameover, and a player who is not in the menu; a missing phase or activity does not rule it
    // out. A round must be a whole number from 0 up: -1 and 2.0 read as missing, while 0 is a real
    // round. An empty name is returned as it is, but is no match.
    struct Case {
        const char* state;
        std::optional<std::uint64_t> round;
        std::optional<std::string> name, phase;
        bool in_match;
    };
    const Case cases[] = {
        {R"({"map": {"name": "de_nuke", "round": 5, "phase": "live", "mode": "premier"}})", 5, "de_nuke", "live",
         true},
        {R"({"map": {"name": "de_nuke", "mode": "competitive"}, "player": {"activity": "playing"}})", {}, "de_nuke",
         {}, true},
        {R"({"map": {"name": "de_nuke", "mode": "casual"}})", {}, "de_nuke", {}, false},
        {R"({"map": {"name": "", "mode": "premier"}})", {}, "", {}, false},
        {R"({"map": {"name": "de_nuke", "mode": "premier"}, "player": {"activity": "menu"}})", {}, "de_nuke", {},
         false},
        {R"({"map": {"name": "de_nuke", "mode": "premier", "phase": "gameover"}})", {}, "de_nuke", "gameover", false},
        {R"({"map": {"round": -1, "name": 3}})", {}, {}, {}, false},
        {R"({"map": {"round": 2.0}})", {}, {}, {}, false},
        {R"({"map": {"round": 0}})", 0, {}, {}, false},
        {R"({"map": 1})", {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        set_state(c.state);
        EXPECT_EQ(latest_map_round(app_), c.round) << c.state;
        EXPECT_EQ(latest_map_name(app_), c.name) << c.state;
        EXPECT_EQ(latest_map_phase(app_), c.phase) << c.state;
        EXPECT_EQ(match_in_progress(app_), c.in_match) << c.state;
    }

    platform::HeadlessShell other_shell;
    // This app has no game state registered at all; the readers must answer with nothing and not
    // fail.
    app::App without_game_state(other_shell, web::AppContext{});
    EXPECT_EQ(latest_map_round(without_game_state), std::nullopt);
    EXPECT_EQ(latest_map_name(without_game_state), std::nullopt);
    EXPECT_FALSE(match_in_progress(without_game_state));
}

}  // namespace
}  // namespace qivo::scout
