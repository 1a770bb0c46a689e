// The roster scanner on a manual clock with the real co-play child (this
// program on the fake Steam client library) and a process named like the
// game. The clock only moves while the scanner sleeps, so every step below
// is one sleep of the scanner.
#include "scout/roster_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/registry.hpp"
#include "scout/coplay_collect.hpp"
#include "game/coplay_scan.hpp"
#include "scout/roster_state.hpp"
#include "support/named_process.hpp"
#include "support/roster_services.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::scout {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qivo::testing::read_file;
using qivo::testing::ScopedEnv;
using qivo::testing::write_file;

constexpr std::uint32_t kScannerSelf = 12345;
const std::string kMate = std::to_string(kSteamId64Base + 1001);

// The scanner works on a thread of its own while the test thread drives it: start() returns once
// it sleeps, step() wakes it by moving the clock and returns when it sleeps again. Between those
// calls the scanner stands still, so events, record file and shared roster can be checked without
// a race. The fake Steam library takes its input from the script file and leaves its trace in the
// record file, both named through the environment.
class RosterScanner : public ::testing::Test {
protected:
    RosterScanner() : app_(shell_, *web::generate_context(), clock_) {
        write_file(script_, "coplay " + kMate + " 730 now-100\nname " + kMate + " Alice\nself_name Me\n");
        registry_->set(platform::Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "ActiveUser", kScannerSelf);
        // The scanner is given the app and two paths, so whatever else it shares with the test has
        // to be in the app's states before start() spawns it.
        app_.states().put<platform::Registry>(registry_);
        app_.states().put(gsi_);
        app_.states().put(roster_);
        set_map(std::nullopt);
        // This flag belongs to the process, not to the fixture, so a value left by an earlier test
        // is cleared here.
        game::coplay_scan_running().store(false);
    }
    // The destructor body runs before the members are destroyed, so the app shuts down while the
    // clock, the temp directory and the environment overrides still exist.
    ~RosterScanner() override { app_.shutdown(); }

    // The first pass needs no clock step: with a game and a map already set, its events are out
    // when this returns. The default library is the working fake; a test can pass a path that does
    // not exist.
    void start(fs::path library = fs::path(QIVO_FAKE_STEAM_DIR) / "full" / "steam_api64.dll") {
        ASSERT_TRUE(spawn_roster_scanner(app_, RosterScannerPaths{fs::path(QIVO_EXE), std::move(library)}));
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }
    void set_map(std::optional<std::string> map) {
        // No map is an empty object rather than a null name; that is how the tests say that the
        // game is in the menus.
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = map ? nlohmann::json{{"map", {{"name", *map}}}} : nlohmann::json::object();
    }
    // Moves the clock past the scanner's sleep and waits until it sleeps
    // again (a pass runs the child for real meanwhile).
    void step(Clock::Duration d = 1s) {
        clock_.advance(d);
        ASSERT_TRUE(clock_.wait_for_sleepers(1, 60s));
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    // The "roster:status" values since the last call, and the number of
    // "roster:updated" events among them.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        const auto events = shell_.events();
        // seen_ stays where the last call stopped, so an empty result proves silence since that
        // call, not since the start.
        for (; seen_ < events.size(); ++seen_) {
            const auto& e = events[seen_];
            if (e.event == "roster:updated") {
                out.push_back("updated");
                // Kept for the tests, which must therefore call statuses() before they look at
                // last_update_.
                last_update_ = nlohmann::json::parse(e.payload);
            } else if (e.event == "roster:status") {
                auto j = nlohmann::json::parse(e.payload);
                std::string status = j["status"].get<std::string>();
                // Whether anybody but the user is known depends on the merge.
                if (status == "populating" || status == "ready") status = "published";
                out.push_back(status +
                              (j["message"].is_string() ? ": " + j["message"].get<std::string>() : ""));
            }
        }
        return out;
    }
    std::vector<std::string> record() {
        std::vector<std::string> out;
        // A record file that does not exist yet reads as no lines.
        std::istringstream in(read_file(record_).value_or(""));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The children add to one record file, so this is a running total for the test, with one
    // "init" line for one child.
    long children() {
        auto r = record();
        return std::count(r.begin(), r.end(), "init");
    }
    std::vector<std::string> started_lines() {
        std::vector<std::string> out;
        for (auto& l : record())
            if (l.starts_with("coplay_started ")) out.push_back(l);
        return out;
    }
    // Runs one pass that a clock step starts, checking that the co-play flag
    // is up while the child runs and down afterwards.
    void pass_step() {
        // step() would not do here: it returns when the scanner sleeps again, and by then the flag
        // is down. The loop polls instead, for at least 6000 x 1 ms = 6 s of real time.
        clock_.advance(1s);
        bool seen_up = false;
        for (int i = 0; i < 6000 && !seen_up; ++i) {
            seen_up = game::coplay_scan_running().load();
            if (!seen_up) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(seen_up) << "the flag is set while the child runs";
        ASSERT_TRUE(clock_.wait_for_sleepers(1, 60s));
        EXPECT_FALSE(game::coplay_scan_running().load());
    }

    // Declaration order matters: the directory comes first because the variables and paths below
    // use it, and the variables are set before app_ is built and restored after it is destroyed.
    qivo::testing::TempDir tmp_;
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    ScopedEnv data_{"XDG_DATA_HOME", tmp_.path().c_str()};
    fs::path script_ = tmp_ / "script.txt";
    fs::path record_ = tmp_ / "record.txt";
    ScopedEnv script_env_{"QIVO_FAKE_STEAM_SCRIPT", script_.c_str()};
    ScopedEnv record_env_{"QIVO_FAKE_STEAM_RECORD", record_.c_str()};
    ScopedEnv appid_{"QIVO_COPLAY_APPID", nullptr};
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
    // Built after app_, so this and the two members below can be handed to it from the
    // constructor's body but not from its initializer list.
    std::shared_ptr<platform::HeadlessRegistry> registry_ = std::make_shared<platform::HeadlessRegistry>();
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<RosterState> roster_ = std::make_shared<RosterState>();
    std::size_t seen_ = 0;
    nlohmann::json last_update_;
};

TEST_F(RosterScanner, FollowsTheGameFromMenusThroughMapsToItsEnd) {
    start();
    // Without a game the scanner sleeps 3 s at a time, with one 1 s. The process below starts
    // during such a 3 s sleep, so it is noticed one more 3 s step later.
    step(3s);
    EXPECT_TRUE(statuses().empty()) << "no game: not a word";

    qivo::testing::NamedProcess game("cs2.exe");
    step(3s);
    EXPECT_EQ(statuses(), std::vector<std::string>{"idle"}) << "in the menus";
    steps(19);
    EXPECT_TRUE(statuses().empty());
    step();
    EXPECT_EQ(statuses(), std::vector<std::string>{"idle"}) << "again after 20 polls";

    // The first map: read without a start time.
    set_map("de_mirage");
    pass_step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "published", "updated"}));
    EXPECT_EQ(last_update_["hasApiKey"], false) << "no Steam Web API key stored";
    EXPECT_EQ(children(), 1);
    EXPECT_TRUE(started_lines().empty());
    {
        std::lock_guard lock(roster_->coplay_entries_mu);
        ASSERT_EQ(roster_->coplay_entries.size(), 2u) << "the player and the user";
    }
    const std::string log = read_file(tmp_ / "qivo" / "qivo_scout_roster.log").value_or("");
    EXPECT_NE(log.find(" map=de_mirage team_size=0 expected=0 candidates=2 "), std::string::npos) << log;
    EXPECT_NE(log.find("id=" + kMate), std::string::npos) << log;

    // Incomplete (not confirmed): read again after 20 polls.
    steps(19);
    EXPECT_TRUE(statuses().empty());
    pass_step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "published", "updated"}));
    EXPECT_EQ(children(), 2);

    // The next map carries the time it began, and a complete roster is read
    // again only after 240 polls.
    {
        std::lock_guard lock(roster_->session_mu);
        roster_->session.confirmed = true;
    }
    set_map("de_inferno");
    // Taken before the step: pass_step() moves the clock by 1 s, and the scanner sees the new map
    // at that moment.
    const auto changed_at = unix_now_secs(clock_) + 1;
    pass_step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "published", "updated"}));
    EXPECT_EQ(started_lines(), std::vector<std::string>{"coplay_started " + std::to_string(changed_at)});
    steps(239);
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(children(), 3);

    // A player known only by name (a listed player nobody else knows) makes
    // it incomplete again.
    {
        std::lock_guard lock(roster_->session_mu);
        roster_->session.status_block.emplace();
        roster_->session.status_block->rows.push_back({"Dan", 60, 2});
    }
    {
        std::lock_guard lock(roster_->merged_mu);
        RosterPlayer named;
        named.steam_id64 = "name:Dan";
        roster_->merged_players = {named};
    }
    // This is poll 240 since the last read, so child 4 would run for a complete roster too. The
    // unresolved name shows in the wait that follows: 20 polls instead of 240, then child 5.
    pass_step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "published", "updated"}));
    steps(19);
    EXPECT_TRUE(statuses().empty());
    pass_step();
    EXPECT_EQ(children(), 5);
    (void)statuses();

    // The game ends during the wait: everything goes.
    game.stop();
    // One poll is enough: the end of the game is noticed inside the 20-poll wait, not after it.
    step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"idle", "updated"}));
    EXPECT_EQ(last_update_, nlohmann::json::parse(
                                R"({"players":[],"hasApiKey":false,"fetchedAt":)" +
                                std::to_string(unix_now_secs(clock_)) + R"(,"confirmed":false})"));
    {
        std::lock_guard lock(roster_->coplay_entries_mu);
        EXPECT_TRUE(roster_->coplay_entries.empty());
    }
    {
        std::lock_guard lock(roster_->session_mu);
        EXPECT_FALSE(roster_->session.confirmed);
    }
    EXPECT_EQ(app_.workers().names(), std::vector<std::string>{"roster-scanner"});
}

TEST_F(RosterScanner, AStoredKeyPublishesEnrichedPlayers) {
    write_file(tmp_ / "app.qivo" / "qivo.json", R"({"steam":{"apiKey":"KEY"}})");
    qivo::testing::FakeRosterServices services;
    services.set_known({kMate});
    qivo::testing::NamedProcess game("cs2.exe");
    set_map("de_mirage");
    start();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "published", "updated"}));
    EXPECT_EQ(last_update_["hasApiKey"], true);
    // A reference into last_update_: the statuses() call further down parses a new payload into
    // it, so neither this nor mate may be used after that.
    const auto& players = last_update_["players"];
    const auto mate = std::find_if(players.begin(), players.end(),
                                   [](const nlohmann::json& p) { return p["steamId64"] == kMate; });
    ASSERT_NE(mate, players.end()) << last_update_.dump();
    EXPECT_EQ((*mate)["enriched"], true) << mate->dump();
    EXPECT_GT(services.count(qivo::testing::FakeRosterServices::Kind::Summaries), 0u) << "the key reached Steam";

    // The game ends: the roster goes out empty, and still says a key is set.
    game.stop();
    step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"idle", "updated"}));
    EXPECT_EQ(last_update_["players"], nlohmann::json::array());
    EXPECT_EQ(last_update_["hasApiKey"], true) << "an empty roster is no reason for the missing-key notice";
}

TEST_F(RosterScanner, AChildErrorIsReportedAndRetriedAfterTheWait) {
    // Nothing creates this directory, so the library is missing; the error text names the full
    // path.
    const fs::path missing = tmp_ / "binaries" / "steam_api64.dll";
    qivo::testing::NamedProcess game("cs2.exe");
    set_map("de_nuke");
    start(missing);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "error: steam_api64.dll not found at " +
                                                                   missing.string()}));
    EXPECT_FALSE(game::coplay_scan_running().load());
    steps(19);
    EXPECT_TRUE(statuses().empty());
    step();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"scanning", "error: steam_api64.dll not found at " +
                                                                   missing.string()}))
        << "no publish, a retry after 20 polls";
    // Held to the end of the body while the scanner sleeps, and released before the fixture's
    // destructor shuts the app down.
    std::lock_guard lock(roster_->coplay_entries_mu);
    EXPECT_TRUE(roster_->coplay_entries.empty());
}

}  // namespace
}  // namespace qivo::scout
