// The roster's commands as the front end calls them, and the queries other
// subsystems read it through.
#include <gtest/gtest.h>

#include "../game/steam_tree.hpp"
#include "game/steam_locate.hpp"
#include "platform/registry.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/roster.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_players.hpp"
#include "scout/roster_state.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;
using qivo::testing::read_file;
using qivo::testing::write_file;

const std::string kA = "76561198000000001", kB = "76561198000000002", kC = "76561198000000003";

// The persona is built from the member, as the id parameter has already been moved from. Being
// derived from the id, it differs between players.
RosterPlayer player(std::string id, bool friendly = false, bool side_confirmed = false) {
    RosterPlayer p;
    p.steam_id64 = std::move(id);
    p.persona = "p" + p.steam_id64;
    p.is_friendly = friendly;
    p.side_confirmed = side_confirmed;
    return p;
}

// There are two rows whatever the count says, so a test can tell the announced number from the
// number of rows.
game::ConsoleStatus listing(std::optional<std::uint32_t> count) {
    game::ConsoleStatus s;
    s.rows = {{"Ann", 10, 2}, {"Bob", 10, 3}};
    s.player_count = count;
    return s;
}

// The environment overrides take the path of tmp_, so they must stay declared after it. The roster
// state is shared with the application, which lets a test set it up and see what a command
// changed.
class RosterCommands : public ::testing::Test {
protected:
    RosterCommands() {
        fx_.app = std::make_unique<app::App>(fx_.shell, web::AppContext{}, clock_);
        fx_.app->states().put(roster_);
        fx_.install();
    }

    app::App& app() { return *fx_.app; }
    // The callback runs with session_mu held, so it should work only on the session it is given
    // and not call session() or change_session() again.
    template <class F>
    void change_session(F&& change) {
        std::lock_guard lock(roster_->session_mu);
        change(roster_->session);
    }
    // Returns a copy made under the lock. It does not follow later changes, so a test fetches it
    // again after each command.
    RosterSession session() {
        std::lock_guard lock(roster_->session_mu);
        return roster_->session;
    }
    // Writes the published list directly, without going through the merge that normally builds it.
    // A command that publishes again therefore replaces these players with what the session
    // yields.
    void publish(std::vector<RosterPlayer> players) {
        std::lock_guard lock(roster_->published_mu);
        roster_->published_players = std::move(players);
    }
    // A session as the inputs leave it mid-match: an accepted, confirmed
    // listing, teammates and scoreboard readings.
    void fill_session() {
        change_session([](RosterSession& s) {
            s.map_name = "de_mirage";
            s.team_size = 5;
            s.status_block = listing(10);
            s.status_signature = "Ann\x01" "Bob";
            s.status_repeat_count = 3;
            s.confirmed = true;
            s.own_team = std::set<std::string>{kA};
            s.gsi_teammates = {kA};
            s.gsi_name_ids = {{"Ann", kA}};
            s.ocr_ratings = {{kB, 15'000}};
            s.ocr_unranked = {kC};
            s.ocr_resolved_attempts = 2;
            s.ocr_unresolved_attempts = 4;
        });
    }
    // A command without a result answers JSON null, which the tests compare with nullptr.
    nlohmann::json invoke(const char* command) {
        auto answer = fx_.shell.invoke(command, "{}");
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
        return nlohmann::json::parse(answer.json);
    }
    // The shell's event list only grows here, so callers note its size first and pass it as the
    // start.
    std::vector<std::string> event_names(std::size_t from) const {
        std::vector<std::string> out;
        const auto events = fx_.shell.events();
        for (std::size_t i = from; i < events.size(); ++i) out.push_back(events[i].event);
        return out;
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    qivo::testing::ScopedEnv data_{"XDG_DATA_HOME", tmp_.path().c_str()};
    ManualClock clock_;
    qivo::testing::DispatchFixture fx_;
    std::shared_ptr<RosterState> roster_ = std::make_shared<RosterState>();
};

// A rescan drops the scoreboard readings and the progress towards confirmation but keeps the
// listing and the teammates; a reset drops those as well. Both raise the generation by exactly
// one.
TEST_F(RosterCommands, RescanKeepsTheListingAndResetForgetsIt) {
    fill_session();
    publish({player(kA, true)});
    // XDG_DATA_HOME points at tmp_, so this is the settings file the application reads; the answer
    // reports only that a key is present.
    write_file(tmp_ / "app.qivo" / "qivo.json", R"({"steam":{"apiKey":"KEY"}})");

    auto live = invoke("roster_get_live");
    EXPECT_EQ(live["confirmed"], true);
    EXPECT_EQ(live["hasApiKey"], true);
    ASSERT_EQ(live["players"].size(), 1u);
    // The key is absent, not present with a null value.
    EXPECT_FALSE(live.contains("fetchedAt"));

    const auto generation = roster_->generation.load();
    EXPECT_EQ(invoke("scoreboard_rescan"), nullptr);
    EXPECT_EQ(roster_->generation.load(), generation + 1);
    auto s = session();
    EXPECT_TRUE(s.ocr_ratings.empty());
    EXPECT_TRUE(s.ocr_unranked.empty());
    // Both counters are unsigned, so a zero sum means that each was cleared.
    EXPECT_EQ(s.ocr_resolved_attempts + s.ocr_unresolved_attempts, 0u);
    EXPECT_FALSE(s.status_signature);
    EXPECT_EQ(s.status_repeat_count, 0u);
    EXPECT_FALSE(s.confirmed);
    EXPECT_TRUE(s.status_block) << "kept by a rescan";
    EXPECT_TRUE(s.own_team);
    EXPECT_EQ(s.gsi_teammates.size(), 1u);
    EXPECT_EQ(s.gsi_name_ids.size(), 1u);
    // The session's own flag was just cleared, yet the answer still says confirmed while the
    // listing is kept. It turns false below, once the reset has dropped the listing.
    EXPECT_EQ(invoke("roster_get_live")["confirmed"], true);

    EXPECT_EQ(invoke("scout_reset"), nullptr);
    EXPECT_EQ(roster_->generation.load(), generation + 2);
    s = session();
    EXPECT_FALSE(s.status_block);
    EXPECT_FALSE(s.own_team);
    EXPECT_TRUE(s.gsi_teammates.empty());
    EXPECT_TRUE(s.gsi_name_ids.empty());
    EXPECT_EQ(s.map_name, "de_mirage") << "what game state set stays";
    EXPECT_EQ(s.team_size, 5u);
    live = invoke("roster_get_live");
    EXPECT_EQ(live["confirmed"], false);
    EXPECT_TRUE(live["players"].empty()) << "published again from the merged players";
}

// A reset moves the console log floor to the file's present size, 1234 bytes, so that what was
// logged before is not read again; a rescan leaves the floor alone.
TEST_F(RosterCommands, ResetSkipsTheConsoleLogAndLogsWhereRescanDoesNot) {
    const fs::path steam = tmp_ / "Steam";
    const fs::path cfg = qivo::testing::install_game(steam, game::kCs2DefaultInstallDir);
    // Only the length matters, and it is odd enough not to be mistaken for a default.
    write_file(cfg.parent_path() / "console.log", std::string(1234, 'x'));
    auto reg = std::make_shared<platform::HeadlessRegistry>();
    reg->set(platform::Hive::CurrentUser, game::kSteamRegistryKey, game::kSteamPathValue, steam.string());
    // The explicit type files the object under the interface, not under HeadlessRegistry, the type
    // of the pointer.
    app().states().put<platform::Registry>(reg);
    const fs::path log = tmp_ / "qivo" / "qivo_scout_roster.log";
    const std::string line = "RESET \u2014 roster cleared; holding the awaiting-TAB screen until the next scoreboard TAB.";

    // A value other than 0 tells a floor left alone from one set back to zero.
    console_log_floor().store(7);
    invoke("scoreboard_rescan");
    EXPECT_EQ(console_log_floor().load(), 7u);
    EXPECT_EQ(read_file(log).value_or("").find(line), std::string::npos);

    invoke("scout_reset");
    EXPECT_EQ(console_log_floor().load(), 1234u);
    // Comparing the whole file also shows that the reset wrote a single line. The stamp comes from
    // the manual clock, which this test does not advance.
    EXPECT_EQ(read_file(log), "[1700000000] " + line + "\n");
    // The floor belongs to the process and not to the fixture, so it is put back for the tests
    // that follow.
    console_log_floor().store(0);
}

TEST_F(RosterCommands, BothCommandsClearTheLiveScoutBeforePublishing) {
    auto live = std::make_shared<LiveScoutState>();
    app().states().put(live);
    for (const char* command : {"scoreboard_rescan", "scout_reset"}) {
        SCOPED_TRACE(command);
        {
            std::lock_guard lock(live->frame_cache_mu);
            // Filled anew on each pass, so that the second command also has a cached frame to
            // drop.
            live->frame_cache.emplace();
        }
        const auto invalidations = live->invalidation_generation.load();
        const auto presses = live->press_generation.load();
        const auto seen = fx_.shell.events().size();
        invoke(command);
        EXPECT_EQ(live->invalidation_generation.load(), invalidations + 1);
        EXPECT_FALSE(live->frame_cache);
        EXPECT_EQ(live->press_generation.load(), presses + 1) << "rows of an older scan are not pushed";
        // The strip is emptied and the dossier cleared, then the roster is
        // published again.
        EXPECT_EQ(event_names(seen),
                  (std::vector<std::string>{"livescout:rows", "dossier:player", "roster:status", "roster:updated"}));
    }
}

// Three resolved or ten unresolved readings spend the budget, with or without a session. Below
// that, reading is done only if a session is active and each published player is rated or
// unranked. An empty list does not count as everyone read, or scanning would stop before the first
// player appears.
TEST_F(RosterCommands, ScoreboardReadingIsDoneWhenTheBudgetIsSpentOrEveryoneIsRead) {
    struct Case {
        const char* what;
        std::uint32_t resolved, unresolved;
        bool active;
        std::vector<RosterPlayer> players;
        bool done;
    };
    auto rated = player(kA);
    rated.cs_rating = 15'000;
    auto unranked = player(kB);
    unranked.cs_unranked = true;
    const Case cases[] = {
        {"3 resolved readings, no session", 3, 0, false, {}, true},
        {"2 resolved and 10 unresolved", 2, 10, false, {}, true},
        {"2 and 9, one player unread", 2, 9, true, {rated, player(kC)}, false},
        {"everyone rated or unranked", 0, 0, true, {rated, unranked}, true},
        {"active session without players", 0, 0, true, {}, false},
        {"everyone read but no session", 0, 0, false, {rated}, false},
    };
    for (const auto& c : cases) {
        change_session([&](RosterSession& s) {
            // Starts from an empty session so that counters and listing do not carry over between
            // cases.
            s = RosterSession{};
            s.ocr_resolved_attempts = c.resolved;
            s.ocr_unresolved_attempts = c.unresolved;
            // The listing alone makes the session active, which the second check below relies on.
            if (c.active) s.status_block = listing(2);
        });
        publish(c.players);
        EXPECT_EQ(roster_ocr_done(app()), c.done) << c.what;
        EXPECT_EQ(roster_has_session(app()), c.active) << c.what;
    }
}

// Any player not marked friendly counts as an enemy, even with an unconfirmed side. Players
// without a value stay out of the divisor too: (15000 + 16001) / 2 = 15500.5 gives 15500, though a
// third enemy has no rating.
TEST_F(RosterCommands, EnemyAveragesLeaveTeammatesOut) {
    EXPECT_EQ(roster_enemy_avg_rating(app()), std::nullopt);
    auto rated = [](std::string id, bool friendly, std::int64_t rating) {
        auto p = player(std::move(id), friendly);
        p.cs_rating = rating;
        return p;
    };
    auto side_unknown = player(kC);
    side_unknown.faceit = FaceitStats{};  // FACEIT data without an elo
    publish({rated(kA, false, 15'000), rated(kB, false, 16'001), rated("3", true, 30'000), rated("4", true, 1),
             side_unknown});
    EXPECT_EQ(roster_enemy_avg_rating(app()), 15'500);
    EXPECT_EQ(roster_enemy_avg_faceit_elo(app()), std::nullopt) << "no enemy has an elo";

    auto with_elo = [](std::string id, bool friendly, std::int64_t elo) {
        auto p = player(std::move(id), friendly);
        p.faceit = FaceitStats{};
        p.faceit->elo = elo;
        return p;
    };
    // Zero is a value and counts: (−3 + 0) / 2 = −1.5, which becomes −1 and not −2.
    publish({with_elo(kA, false, -3), with_elo(kB, false, 0), with_elo(kC, true, 4000)});
    EXPECT_EQ(roster_enemy_avg_faceit_elo(app()), -1) << "truncated toward zero";
}

TEST_F(RosterCommands, PlayersForTheMapOnlyWithAnAcceptedListing) {
    auto self = player("76561198000000009", true);
    self.is_self = true;
    auto mate = player(kA, true);
    mate.avatar = "https://avatars.example/a.jpg";
    // Three of these seven remain. The player themself is left out, as are ids that are not plain
    // digits: a name in place of an id, a leading plus sign and an empty id.
    publish({self, mate, player(kB, false, true), player(kC), player("name:Dan"), player("+76561198000000004"),
             player("")});
    change_session([](RosterSession& s) { s.map_name = "de_mirage"; });
    EXPECT_TRUE(roster_players_for_map(app(), "de_mirage").empty()) << "no listing accepted";

    change_session([](RosterSession& s) { s.status_block = listing(10); });
    EXPECT_TRUE(roster_players_for_map(app(), "de_mirag").empty());
    // The view is ten characters long and includes the zero byte, so a comparison that stopped
    // there would wrongly match.
    EXPECT_TRUE(roster_players_for_map(app(), std::string_view("de_mirage\0", 10)).empty());

    const auto rows = roster_players_for_map(app(), "de_mirage");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].steam_id64, kA);
    EXPECT_EQ(rows[0].avatar, mate.avatar);
    EXPECT_EQ(rows[0].persona, mate.persona);
    // Friendly is enough for a definite answer, although this teammate's side is not confirmed; an
    // enemy is reported only with a confirmed side.
    EXPECT_EQ(rows[0].was_enemy, false);
    EXPECT_EQ(rows[1].steam_id64, kB);
    EXPECT_EQ(rows[1].was_enemy, true);
    EXPECT_EQ(rows[2].steam_id64, kC);
    EXPECT_EQ(rows[2].was_enemy, std::nullopt) << "side unknown";
}

// The announced count wins, even 9 against two teams of five. Without it the answer is twice the
// team size, 2 · 2 = 4, also when a listing exists, whose two rows are not counted.
TEST_F(RosterCommands, ExpectedPlayersFromTheListingElseTheTeams) {
    struct Case {
        std::uint32_t team_size;
        std::optional<game::ConsoleStatus> block;
        std::uint64_t expected;
    } cases[] = {
        {5, listing(10), 10},
        {5, listing(9), 9},
        {2, std::nullopt, 4},
        {2, listing(std::nullopt), 4},
        {0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        change_session([&](RosterSession& s) {
            s.team_size = c.team_size;
            s.status_block = c.block;
        });
        EXPECT_EQ(roster_expected_players(app()), c.expected) << c.team_size;
    }
}

}  // namespace
}  // namespace qivo::scout
