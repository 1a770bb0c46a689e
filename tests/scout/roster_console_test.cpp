// The roster's inputs: console status listings, scoreboard readings and
// game-state teammates, on an application with the headless shell. A
// rebuild of the roster shows as one "roster:updated" event.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster.hpp"
#include "scout/roster_console.hpp"
#include "scout/roster_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

// A listing of `rows` players named "<prefix>0", "<prefix>1", ...
game::ConsoleStatus listing(std::size_t rows, std::optional<std::uint32_t> count, std::string prefix = "P",
                            std::optional<std::string> map = std::nullopt) {
    game::ConsoleStatus s;
    for (std::size_t i = 0; i < rows; ++i)
        s.rows.push_back({prefix + std::to_string(i), 60, static_cast<std::uint32_t>(i + 2)});
    // Set apart from the rows, so a listing can announce more players than it shows.
    s.player_count = count;
    s.map = std::move(map);
    return s;
}

// app_ is built from shell_ and clock_, so both must stay declared before it. The two states are
// created after it and are registered in the constructor's body, once all members exist.
class RosterConsoleTest : public ::testing::Test {
protected:
    RosterConsoleTest() : app_(shell_, *web::generate_context(), clock_) {
        app_.states().put(gsi_);
        app_.states().put(roster_);
        // A map must be in play from the start, because without one a listing is not taken.
        set_state(R"({"map": {"name": "de_nuke"}})");
    }

    void set_state(const char* json) {
        std::lock_guard lock(gsi_->state_mu);
        *gsi_->state = nlohmann::json::parse(json);
    }
    RosterSession session() {
        std::lock_guard lock(roster_->session_mu);
        return roster_->session;
    }
    // Runs the callback under session_mu; it should touch only the session it is given.
    template <class F>
    void change_session(F&& change) {
        std::lock_guard lock(roster_->session_mu);
        change(roster_->session);
    }
    // Counts from the start of the test, so a step is judged by the difference before and after
    // it.
    std::size_t updates() const {
        std::size_t n = 0;
        for (const auto& e : shell_.events()) n += e.event == "roster:updated";
        return n;
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_;
    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
    std::shared_ptr<RosterState> roster_ = std::make_shared<RosterState>();
};

// The name is used only if the state is an object, its map is an object and the name is a string.
// Anything else gives an empty text and no error, just like an application without game state.
TEST_F(RosterConsoleTest, MapNameComesFromTheLatestGameStateOnlyAsText) {
    struct Case {
        const char* state;
        const char* map;
    } cases[] = {
        {R"({"map": {"name": "de_ancient", "round": 3}})", "de_ancient"},
        {R"({})", ""},
        {R"({"map": "de_ancient"})", ""},
        {R"({"map": {"name": 7}})", ""},
        {R"({"map": {"mode": "competitive"}})", ""},
        {R"([1, 2])", ""},
    };
    for (const auto& c : cases) {
        set_state(c.state);
        EXPECT_EQ(current_map_name(app_), c.map) << c.state;
    }

    platform::HeadlessShell other_shell;
    app::App without_game_state(other_shell, *web::generate_context());
    EXPECT_EQ(current_map_name(without_game_state), "");
}

// A listing that names no map is taken for the map in play, but one is refused when no map is in
// play at all. A refused listing leaves the stored one, the generation and the published roster
// untouched.
TEST_F(RosterConsoleTest, AListingIsTakenOnlyForTheMapInPlay) {
    struct Case {
        const char* what;
        const char* state;
        game::ConsoleStatus status;
        bool taken;
    } cases[] = {
        {"same map", R"({"map": {"name": "de_nuke"}})", listing(2, 2, "a", "de_nuke"), true},
        {"no map in the listing", R"({"map": {"name": "de_nuke"}})", listing(2, 2, "b"), true},
        {"another map", R"({"map": {"name": "de_nuke"}})", listing(2, 2, "c", "de_dust2"), false},
        {"map differing in case", R"({"map": {"name": "de_nuke"}})", listing(2, 2, "d", "DE_NUKE"), false},
        {"no rows", R"({"map": {"name": "de_nuke"}})", listing(0, 0, "e", "de_nuke"), false},
        {"no map in play", R"({"map": {}})", listing(2, 2, "f"), false},
    };
    for (auto& c : cases) {
        set_state(c.state);
        const auto before = updates();
        const auto generation = roster_->generation.load();
        roster_apply_console_status(app_, c.status);
        EXPECT_EQ(updates() - before, c.taken ? 1u : 0u) << c.what;
        EXPECT_EQ(roster_->generation.load() - generation, c.taken ? 1u : 0u) << c.what;
        // Each case uses its own name prefix, so a refused listing cannot equal one stored by an
        // earlier case.
        EXPECT_EQ(session().status_block == c.status, c.taken) << c.what;
    }
}

// Being counted and being rebuilt are separate. The count compares players regardless of order,
// the rebuild compares the listing itself, so a repeat raises only the count and a reordered one
// does both. The third match confirms, and from then on only a listing with more rows is looked
// at.
TEST_F(RosterConsoleTest, ThreeEqualFullListingsConfirmAndThenOnlyLongerOnesCount) {
    // Two teams of five make 10 the full size, which the last step's 11 rows exceed. That listing
    // is stored but is no candidate, so count, signature and confirmation all start over.
    change_session([](RosterSession& s) { s.team_size = 5; });
    const auto full = listing(10, 10);
    auto reordered = full;
    std::swap(reordered.rows[0], reordered.rows[9]);
    struct Step {
        const char* what;
        game::ConsoleStatus status;
        std::uint32_t repeats;
        bool confirmed;
        bool rebuilt;
    } steps[] = {
        {"9 rows announcing 10: no candidate, yet stored", listing(9, 10), 0, false, true},
        {"full listing", full, 1, false, true},
        {"the same again: counted, not rebuilt", full, 2, false, false},
        {"the same rows in another order: counted and rebuilt", reordered, 3, true, true},
        {"equal length once confirmed: ignored", listing(10, 10, "Q"), 3, true, false},
        {"shorter once confirmed: ignored", listing(8, 10), 3, true, false},
        {"longer: processed (11 rows exceed two teams)", listing(11, 11), 0, false, true},
    };
    for (auto& step : steps) {
        const auto before = updates();
        roster_apply_console_status(app_, step.status);
        const auto s = session();
        EXPECT_EQ(s.status_repeat_count, step.repeats) << step.what;
        EXPECT_EQ(s.confirmed, step.confirmed) << step.what;
        EXPECT_EQ(s.status_signature.has_value(), step.repeats > 0) << step.what;
        EXPECT_EQ(updates() - before, step.rebuilt ? 1u : 0u) << step.what;
        // Where nothing is rebuilt the stored listing may be an earlier one, so it is compared
        // only after a rebuild.
        if (step.rebuilt) {
            EXPECT_EQ(s.status_block, step.status) << step.what;
        }
    }
}

// With a count, the rows must reach it, and a known team size sets bounds as well: two of two is
// complete but too few for teams of two. Without a count, ten rows suffice for teams of five. With
// neither there is nothing to measure against, so even twelve rows do not count.
TEST_F(RosterConsoleTest, WhatCountsAsACandidate) {
    struct Case {
        std::uint32_t team_size;
        game::ConsoleStatus status;
        bool candidate;
    } cases[] = {
        {0, listing(3, 3), true},     // no team size: the announced count decides
        {0, listing(3, 4), false},
        {2, listing(4, 4), true},     // wingman: 3 to 4 players
        {2, listing(2, 2), false},
        {5, listing(10, std::nullopt), true},  // without a count: at least two teams
        {5, listing(9, std::nullopt), false},
        {0, listing(12, std::nullopt), false},
    };
    for (auto& c : cases) {
        change_session([&](RosterSession& s) {
            // A fresh session makes a count of 1 mean that this very listing was a candidate, not
            // a repeat of the last.
            s = RosterSession{};
            s.team_size = c.team_size;
        });
        roster_apply_console_status(app_, c.status);
        EXPECT_EQ(session().status_repeat_count, c.candidate ? 1u : 0u)
            << c.team_size << " / " << c.status.rows.size();
    }
}

// The first reading of a player wins across both kinds: a rated player is not made unranked later,
// nor an unranked one rated. A call that brings nothing new does not publish, which spares the
// front end a rebuild on each repeated scan.
TEST_F(RosterConsoleTest, ScoreboardReadingsAreFinalAndPublishOnlyWhenNew) {
    const std::string a = "76561198000000001", b = "76561198000000002";
    roster_apply_scoreboard_ocr(app_, {{a, 15'000}}, {b});
    EXPECT_EQ(updates(), 1u);

    // A later rating of either player changes nothing and publishes nothing.
    roster_apply_scoreboard_ocr(app_, {{a, 16'000}, {b, 9'000}}, {a});
    EXPECT_EQ(updates(), 1u);
    const auto s = session();
    EXPECT_EQ(s.ocr_ratings, (std::unordered_map<std::string, std::int64_t>{{a, 15'000}}));
    EXPECT_EQ(s.ocr_unranked, std::unordered_set<std::string>{b});

    // Clearing them is what lets the same players be read afresh.
    scoreboard_rescan(app_);
    EXPECT_TRUE(session().ocr_ratings.empty()) << "a rescan forgets the readings";
}

// A step publishes if it adds a teammate or changes whom a name belongs to. The first does so for
// the new id alone, as its name is blank; the fourth repeats a known pair and stays silent.
TEST_F(RosterConsoleTest, TeammatesAndTheirNames) {
    const std::string a = "76561198000000001", b = "76561198000000002";
    struct Step {
        const char* what;
        std::string id;
        std::optional<std::string> name;
        bool published;
    } steps[] = {
        {"new teammate, blank name", a, "  \t", true},
        {"known teammate without a name", a, std::nullopt, false},
        {"a name for them", a, " Ann ", true},
        {"the same again", a, " Ann ", false},
        {"the name moves to another player", b, " Ann ", true},
    };
    for (auto& step : steps) {
        const auto before = updates();
        roster_note_teammate(app_, step.id, step.name);
        EXPECT_EQ(updates() - before, step.published ? 1u : 0u) << step.what;
    }
    const auto s = session();
    EXPECT_EQ(s.gsi_teammates, (std::set<std::string>{a, b}));
    // The map is keyed by name, so a name has one owner: the last step replaces the first player's
    // id with the second's, while both remain teammates.
    EXPECT_EQ(s.gsi_name_ids, (std::unordered_map<std::string, std::string>{{" Ann ", b}}))
        << "kept as given; blank names are not kept";
}

}  // namespace
}  // namespace qivo::scout
