// The highlight log on real files: one line per multi-kill level per round,
// manual highlights, and what a failed write leaves behind.
#include "game/highlight_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "support/dispatch_fixture.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/clip_jobs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using testing::ScopedEnv;

// Feeds round kill counts and manual requests to the highlight code and checks its three outputs:
// lines in highlights.jsonl, highlight:saved events on the headless shell, and triggers, seen as
// clip jobs queued in the streaming state. The fixture points XDG_DATA_HOME at a temp folder and
// sets a streamer account and a config that clips every event, so that fired triggers become
// visible. The best level of a round lives in the shared HighlightState and lasts until
// reset_round_highlight, so the order of calls within a test matters. A manual clock keeps the
// timestamps exact.
class HighlightLog : public ::testing::Test {
protected:
    HighlightLog() : data_home_("XDG_DATA_HOME", tmp_.path().c_str()), app_(shell_, *web::generate_context(), clock_) {
        program::wire_game(app_);
        app_.states().put(highlights_);
        app_.states().put(streaming_);
        testing::store_streamer_account(shell_);
        streaming::config::StreamingConfig config;
        testing::clip_every_event(config);
        // The config is complete before the lock is taken, so the cache mutex is held just for the
        // move.
        std::lock_guard lock(streaming_->config_cache.mu);
        streaming_->config_cache.value = std::move(config);
    }

    std::filesystem::path folder() const { return tmp_.path() / "app.qivo"; }
    std::filesystem::path file() const { return folder() / "highlights.jsonl"; }

    // A missing file gives an empty list, since getline fails at once on a stream that did not
    // open.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(file());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    std::vector<std::string> saved_events() const {
        std::vector<std::string> out;
        for (auto& e : shell_.events())
            if (e.event == "highlight:saved") out.push_back(e.payload);
        return out;
    }

    // The trigger names fired through the engine, in order (seen as the
    // clips its clip hook queued); their contexts are kept in fired_.
    std::vector<std::string> triggers() {
        // Jobs are moved into fired_, so the result covers the whole test so far. To see new
        // triggers alone, call this once and then clear fired_.
        for (auto& job : testing::take_clip_jobs(*streaming_)) fired_.push_back(std::move(job));
        std::vector<std::string> out;
        for (const auto& [name, context] : fired_) out.push_back(name);
        return out;
    }

    // The 20 match kills differ from every round count used, so a test can tell which of the two
    // ended up in a context.
    static json state(std::int64_t round = 12) {
        return json{{"map", {{"name", "de_inferno"}, {"round", round}}},
                    {"player", {{"team", "T"}, {"match_stats", {{"kills", 20}, {"deaths", 10}}}}}};
    }

    // Members are built in this order: the folder before the variable that names it, the clock and
    // shell before the app that uses them. Destruction runs the other way, so the app goes before
    // both.
    testing::TempDir tmp_;
    ScopedEnv data_home_;
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
    std::shared_ptr<HighlightState> highlights_ = std::make_shared<HighlightState>();
    std::shared_ptr<streaming::engine::StreamingState> streaming_ = streaming::engine::streaming_state_new();
    std::vector<std::pair<std::string, std::string>> fired_;  // trigger, context JSON
};

// Traced: 1 and 2 are too low, the first 3 is a triple and its repeat adds nothing, the first 4 is
// a quad, 7 is recorded as an ace with 5 kills, and 6 is no higher than that ace.
TEST_F(HighlightLog, OneLinePerLevelReachedInARound) {
    // Round kill counts as the post handler reports them, across two rounds.
    for (std::int64_t kills : {1, 2, 3, 3, 4, 4, 7, 6}) highlight_on_round_kills(app_, kills, state());
    // Clears the best level; the triple that follows is logged although the round before reached
    // an ace.
    reset_round_highlight(app_);
    highlight_on_round_kills(app_, 3, state(13));

    // Compared as text, so the order of the members is checked along with their values.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"ts":1700000000,"map":"de_inferno","round":12,"situation":"triple","kills":3,"manual":false})",
                           R"({"ts":1700000000,"map":"de_inferno","round":12,"situation":"quad","kills":4,"manual":false})",
                           R"({"ts":1700000000,"map":"de_inferno","round":12,"situation":"ace","kills":5,"manual":false})",
                           R"({"ts":1700000000,"map":"de_inferno","round":13,"situation":"triple","kills":3,"manual":false})",
                       }));
    EXPECT_EQ(saved_events(), (std::vector<std::string>{
                                  R"({"killCount":3,"situation":"triple","map":"de_inferno"})",
                                  R"({"killCount":4,"situation":"quad","map":"de_inferno"})",
                                  R"({"killCount":5,"situation":"ace","map":"de_inferno"})",
                                  R"({"killCount":3,"situation":"triple","map":"de_inferno"})",
                              }));
    EXPECT_EQ(triggers(), (std::vector<std::string>{"triple_kill", "quad_kill", "ace", "triple_kill"}));
}

TEST_F(HighlightLog, AJumpRecordsOnlyTheLevelReached) {
    highlight_on_round_kills(app_, 2, state());
    highlight_on_round_kills(app_, 5, state());
    // Must be an ASSERT, because the next line indexes the first element.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(json::parse(lines()[0])["situation"], "ace");
    EXPECT_EQ(triggers(), std::vector<std::string>{"ace"});

    // The context carries the level and the situation over the game's values.
    const json fired = json::parse(fired_.back().second);
    // The round's 5 replaces the 20 from match_stats, while deaths, which the highlight does not
    // set, keeps the game's 10.
    EXPECT_EQ(fired["kills"], 5);
    EXPECT_EQ(fired["situation"], "ace");
    EXPECT_EQ(fired["deaths"], 10);
    EXPECT_EQ(fired["side"], "T");
}

TEST_F(HighlightLog, FileIsCreatedPrivateAndOnlyAppendedTo) {
    std::filesystem::create_directories(folder());
    std::ofstream(file()) << "{\"kept\":true}\n";
    ::chmod(file().c_str(), 0644);
    highlight_on_round_kills(app_, 3, json::object());
    auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], R"({"kept":true})");
    EXPECT_EQ(got[1], R"({"ts":1700000000,"map":"","round":0,"situation":"triple","kills":3,"manual":false})")
        << "no map in the state: an empty name and round 0";

    // With the file gone, the next highlight has to create it, which is when the 0600 mode is
    // checked.
    std::filesystem::remove(file());
    clock_.advance(90s);
    // Four kills rather than three: the round was not reset, so another triple would write
    // nothing.
    highlight_on_round_kills(app_, 4, json::object());
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(json::parse(lines()[0])["ts"], 1700000090);
}

TEST_F(HighlightLog, NothingWithoutTheStateOrBelowThree) {
    highlight_on_round_kills(app_, 2, state());
    highlight_on_round_kills(app_, -4, state());
    // This app has no HighlightState but shares the data home, so a line it wrote would show up in
    // file().
    platform::HeadlessShell shell;
    app::App bare(shell, *web::generate_context(), clock_);
    highlight_on_round_kills(bare, 5, state());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(saved_events().empty());
    EXPECT_TRUE(triggers().empty());
}

TEST_F(HighlightLog, AFailedWriteIsReportedAndTheTriggerStillFires) {
    struct Case {
        const char* name;
        std::function<void()> break_it;
        const char* message;
    };
    // The tests run as root, so permissions cannot stop a write; things in
    // the way can.
    const Case cases[] = {
        {"highlights.jsonl is a folder", [&] { std::filesystem::create_directories(file()); },
         "Qivo highlights: write failed: Is a directory (os error 21)\n"},
        {"the data folder is a file",
         [&] {
             // Clears the folder left by the case before, so that a plain file can take its name
             // and mkdir fails.
             std::filesystem::remove_all(folder());
             std::ofstream(folder()) << "x";
         },
         "Qivo highlights: mkdir failed: "},
    };
    for (const auto& c : cases) {
        // Both cases report 3 kills; without the reset the second would not be a new level and
        // would reach neither the write nor the trigger.
        reset_round_highlight(app_);
        // Drains the jobs of the previous case so that clearing fired_ really starts from nothing.
        triggers();
        fired_.clear();
        c.break_it();
        ::testing::internal::CaptureStderr();
        highlight_on_round_kills(app_, 3, state());
        std::string err = ::testing::internal::GetCapturedStderr();
        // rfind from position 0 tests for a prefix, so the second message can stop before the
        // system's own error text.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.name << ": " << err;
        EXPECT_TRUE(saved_events().empty()) << c.name;
        EXPECT_EQ(triggers(), std::vector<std::string>{"triple_kill"}) << c.name;
    }

    // No data folder at all.
    ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
    // Both variables have to be unset for the folder lookup to fail with "unknown path".
    ScopedEnv no_home("HOME", nullptr);
    ::testing::internal::CaptureStderr();
    append_highlight(app_, "de_nuke", 1, "manual", 0, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Qivo highlights: no app data dir: unknown path\n");
    EXPECT_EQ(highlight_get_folder(app_), Result<std::string>(fail("unknown path")));
}

TEST_F(HighlightLog, ManualHighlightsAndTheFolder) {
    auto folder_text = highlight_get_folder(app_);
    ASSERT_TRUE(folder_text.has_value());
    EXPECT_EQ(*folder_text, folder().string());
    EXPECT_FALSE(std::filesystem::exists(folder())) << "the folder is named, not created";

    GsiShared gsi("token", 42775, false);
    highlight_log_manual(app_, gsi);  // main menu: no map
    {
        std::lock_guard lock(gsi.state_mu);
        *gsi.state = state(9);
    }
    highlight_on_round_kills(app_, 3, state(9));
    highlight_log_manual(app_, gsi);
    // Writes nothing: the triple is already this round's best. Had the manual highlight with its 0
    // kills reset the level, a fourth line would appear.
    highlight_on_round_kills(app_, 3, state(9));

    // A manual highlight without a map is logged as "unknown", whereas a kill highlight without
    // one gets an empty name.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           R"({"ts":1700000000,"map":"unknown","round":0,"situation":"manual","kills":0,"manual":true})",
                           R"({"ts":1700000000,"map":"de_inferno","round":9,"situation":"triple","kills":3,"manual":false})",
                           R"({"ts":1700000000,"map":"de_inferno","round":9,"situation":"manual","kills":0,"manual":true})",
                       }))
        << "a manual highlight leaves the round's best level alone";
    EXPECT_EQ(saved_events().front(), R"({"killCount":0,"situation":"manual","map":"unknown"})");
    EXPECT_EQ(triggers(), std::vector<std::string>{"triple_kill"}) << "manual highlights fire nothing";
}

// The two commands as the front end calls them.
TEST(HighlightCommands, ThroughTheDispatcher) {
    testing::TempDir tmp;
    ScopedEnv data_home("XDG_DATA_HOME", tmp.path().c_str());
    testing::DispatchFixture f;
    f.install();

    auto folder = f.shell.invoke("highlight_get_folder");
    ASSERT_TRUE(folder.ok) << folder.text();
    EXPECT_EQ(folder.text(), (tmp.path() / "app.qivo").string());

    // No GsiShared is registered yet, so the command fails with an error naming the missing state;
    // the same call succeeds once it is put.
    auto missing = f.shell.invoke("highlight_log_manual");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.text().find("GsiShared"), std::string::npos) << missing.text();

    f.app->states().put(std::make_shared<GsiShared>("token", 42775, false));
    auto manual = f.shell.invoke("highlight_log_manual");
    ASSERT_TRUE(manual.ok) << manual.text();
    EXPECT_EQ(manual.json, "null");
    std::ifstream in(tmp.path() / "app.qivo" / "highlights.jsonl");
    std::string line;
    std::getline(in, line);
    // The text searched for begins after ts, so the time of the call does not matter.
    EXPECT_NE(line.find(R"("map":"unknown","round":0,"situation":"manual","kills":0,"manual":true})"), std::string::npos)
        << line;
}

}  // namespace
}  // namespace qivo::game
