// The roster publish on an application with the headless shell: what it
// stores as the published roster and what the front end receives.
#include "scout/roster_publish.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

RosterPlayer roster_player(std::string id, std::int64_t ago = 0) {
    RosterPlayer p;
    p.steam_id64 = std::move(id);
    // Uses the member, because the parameter was moved from on the line above.
    p.persona = "p" + p.steam_id64;
    p.seconds_ago = ago;
    return p;
}

RosterPlayer self_player(std::string id) {
    auto p = roster_player(std::move(id));
    p.is_self = true;
    return p;
}

// Each test puts players straight into the merged list and sets the session by hand, so no merge
// runs. roster_publish then reads both from state_, and its result is checked in two places: the
// stored published players and the events in the shell.
class RosterPublish : public ::testing::Test {
protected:
    RosterPublish() : app_(shell_, web::AppContext{}, clock_) { app_.states().put(state_); }

    void set_players(std::vector<RosterPlayer> players) {
        std::lock_guard lock(state_->merged_mu);
        state_->merged_players = std::move(players);
    }
    template <class F>
    void session(F&& change) {
        std::lock_guard lock(state_->session_mu);
        change(state_->session);
    }
    void friends_of(const std::string& id, std::unordered_set<std::string> friends) {
        std::lock_guard lock(state_->profile_cache_mu);
        // Indexing creates the cache entry when the player has none yet. The list counts for this
        // one player only; the other side's entry is not touched.
        state_->profile_cache[id].friend_set = std::make_shared<const std::unordered_set<std::string>>(std::move(friends));
    }
    std::vector<RosterPlayer> published() {
        std::lock_guard lock(state_->published_mu);
        return state_->published_players;
    }
    std::vector<std::string> published_ids() {
        std::vector<std::string> ids;
        for (const auto& p : published()) ids.push_back(p.steam_id64);
        return ids;
    }
    RosterPlayer published_player(const std::string& id) {
        for (auto& p : published())
            if (p.steam_id64 == id) return p;
        // Records the failure but does not end the test: the caller gets a default player, and the
        // checks after it still run.
        ADD_FAILURE() << id << " not published";
        return {};
    }
    // The last payload of `event`.
    nlohmann::json last(std::string_view event) {
        auto events = shell_.events();
        // Searched from the back, because each publish adds its events behind those of earlier
        // calls.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->event == event) return nlohmann::json::parse(it->payload);
        ADD_FAILURE() << event << " not emitted";
        return {};
    }

    qivo::testing::TempDir tmp_;
    qivo::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", tmp_.path().c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_;
    std::shared_ptr<RosterState> state_ = std::make_shared<RosterState>();
};

TEST_F(RosterPublish, StatusFollowsWhetherAnybodyButTheUserIsKnown) {
    roster_publish(app_);
    auto events = shell_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "roster:status");
    // Compared as raw text, so the order of the keys and the explicit null are part of what is
    // checked.
    EXPECT_EQ(events[0].payload, R"({"status":"populating","message":null})");
    EXPECT_EQ(events[1].event, "roster:updated");
    EXPECT_EQ(events[1].payload, R"({"players":[],"hasApiKey":false,"fetchedAt":1700000000,"confirmed":false})");

    // The user alone does not count as a known roster, so the status stays as it was for the empty
    // one.
    set_players({self_player("1")});
    roster_publish(app_);
    EXPECT_EQ(last("roster:status")["status"], "populating");

    set_players({self_player("1"), roster_player("2")});
    session([](RosterSession& s) {
        s.has_api_key = true;
        // Even an empty listing is enough to turn confirmed to true in the payload.
        s.status_block = StatusBlock{};
    });
    roster_publish(app_);
    EXPECT_EQ(last("roster:status")["status"], "ready");
    const auto updated = last("roster:updated");
    EXPECT_EQ(updated["players"].size(), 2u);
    EXPECT_EQ(updated["hasApiKey"], true);
    EXPECT_EQ(updated["confirmed"], true);
    EXPECT_EQ(updated["players"][1]["steamId64"], "2");
    EXPECT_EQ(published_ids(), (std::vector<std::string>{"1", "2"}));
    // Three calls with two events each make six.
    EXPECT_EQ(shell_.events().size(), 6u) << "every call emits both events";
}

TEST_F(RosterPublish, NothingHappensWithoutARegisteredRoster) {
    platform::HeadlessShell other_shell;
    // No roster state is registered with this application, so the publish has to return quietly,
    // without even a status event.
    app::App bare(other_shell, web::AppContext{}, clock_);
    roster_publish(bare);
    EXPECT_TRUE(other_shell.events().empty());
}

TEST_F(RosterPublish, CompetitiveSideKeepsTheFiveHighestRanks) {
    // All seven on the user's side "T" through a trusted own team.
    const std::int64_t ago[] = {20, 10, 20, 5, 20, 10, 20};
    std::vector<RosterPlayer> players;
    std::set<std::string> team;
    for (int i = 0; i < 7; ++i) {
        players.push_back(roster_player(std::to_string(i), ago[i]));
        team.insert(std::to_string(i));
    }
    set_players(players);
    session([&](RosterSession& s) {
        s.team_mode = true;
        s.team_size = 5;
        s.own_side = "T";
        s.own_team = team;
    });
    roster_publish(app_);
    // Of equal players the one seen more recently ranks higher, so a smaller seconds_ago wins.
    // Player 3 with 5 and players 1 and 5 with 10 are in; two places remain for the four players
    // at 20, and 0 and 2 come first in the list. The result keeps the list's order and is not
    // sorted by rank.
    EXPECT_EQ(published_ids(), (std::vector<std::string>{"0", "1", "2", "3", "5"})) << "ties keep list order";
    for (const auto& p : published()) EXPECT_EQ(p.side, "T");

    // Team mode, size and own team stay set, so the listing alone is what lifts the limit.
    session([](RosterSession& s) { s.status_block = StatusBlock{}; });
    roster_publish(app_);
    EXPECT_EQ(published().size(), 7u) << "a console listing keeps everybody";

    session([](RosterSession& s) {
        // The listing has to go first, or it would keep all seven by itself and the check on team
        // mode would prove nothing.
        s.status_block.reset();
        s.team_mode = false;
    });
    roster_publish(app_);
    EXPECT_EQ(published().size(), 7u) << "outside a ranked team mode nobody is dropped";
}

TEST_F(RosterPublish, WingmanTrimBySideThenOverall) {
    // Trusted own team {1, 2}: they are "T", the four others "CT".
    set_players({self_player("1"), roster_player("2", 50), roster_player("3", 40), roster_player("4", 10),
                 roster_player("5", 30), roster_player("6", 20)});
    session([](RosterSession& s) {
        s.team_mode = true;
        s.team_size = 2;
        s.own_side = "T";
        s.own_team = std::set<std::string>{"1", "2"};
    });
    roster_publish(app_);
    // The T side has just its two players and keeps both, although 2 has the largest time of all.
    // The CT side has four, with 40, 10, 30 and 20, and keeps the two smallest: 4 and 6.
    EXPECT_EQ(published_ids(), (std::vector<std::string>{"1", "2", "4", "6"}));

    // Two per side and two without a side: the two lowest of all six go.
    auto ranked = [](const char* id, std::optional<std::string> side, std::int64_t rank) {
        auto p = roster_player(id);
        p.side = std::move(side);
        return PublishedPlayer{p, rank};
    };
    std::vector<PublishedPlayer> six{ranked("a", "CT", 50), ranked("b", "T", 10), ranked("c", std::nullopt, 40),
                                     ranked("d", "CT", 30), ranked("e", "T", 60), ranked("f", std::nullopt, 20)};
    // Neither side is over two, so the trim by side removes nobody. Six players are still more
    // than two teams of two, so the lowest ranks go whatever their side: b with 10 and f with 20.
    trim_to_team_size(six, 2);
    std::vector<std::string> kept;
    for (const auto& p : six) kept.push_back(p.player.steam_id64);
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "c", "d", "e"}));
}

TEST_F(RosterPublish, OwnTeamIsTrustedOnlyWithEveryRosterTeammateInIt) {
    set_players({self_player("1"), roster_player("2"), roster_player("3")});
    session([](RosterSession& s) {
        s.team_mode = true;
        s.own_side = "T";
        s.own_team = std::set<std::string>{"1", "2"};
        // A teammate who is not in the roster says nothing against the own team, so it is still
        // trusted, and 3, who is outside it, becomes an enemy.
        s.gsi_teammates = {"1", "9"};  // 9 is not in the roster
    });
    roster_publish(app_);
    EXPECT_EQ(published_player("2").side, "T");
    EXPECT_TRUE(published_player("2").is_friendly);
    EXPECT_EQ(published_player("3").side, "CT");

    // 3 is in the roster but not in the own team, and this one contradiction drops the whole team,
    // not just the entry for 3. Player 2 loses the side that only the own team gave.
    session([](RosterSession& s) { s.gsi_teammates.insert("3"); });
    roster_publish(app_);
    // Not trusted: the teammate 3 is friendly on the own side, 2 is a stranger.
    EXPECT_EQ(published_player("3").side, "T");
    EXPECT_TRUE(published_player("3").is_friendly);
    EXPECT_EQ(published_player("2").side, std::nullopt);
    EXPECT_FALSE(published_player("2").is_friendly);
}

TEST_F(RosterPublish, StacksJoinSameTeamFriendsTransitively) {
    // 1..3 and 5 on the user's team through game state, 4, 6 and 7 enemies.
    set_players({self_player("1"), roster_player("2"), roster_player("3"), roster_player("4"), roster_player("5"),
                 roster_player("6"), roster_player("7")});
    session([](RosterSession& s) {
        s.team_mode = true;
        s.own_side = "CT";
        s.gsi_teammates = {"2", "3", "5"};
    });
    // The lists go one way only, and one direction is enough. 1 and 3 are not linked directly;
    // they share a group because both are linked to 2.
    friends_of("1", {"2"});
    friends_of("2", {"3", "4"});  // 4 is on the other team
    friends_of("6", {"7"});
    roster_publish(app_);
    const auto group = [&](const char* id) { return published_player(id).stack_group; };
    EXPECT_EQ(group("1"), 1u);
    EXPECT_EQ(group("2"), 1u);
    EXPECT_EQ(group("3"), 1u);
    EXPECT_EQ(group("4"), std::nullopt);
    EXPECT_EQ(group("5"), std::nullopt);
    // Enemies whose side rests on nothing confirmed stay apart.
    EXPECT_FALSE(published_player("6").side_confirmed);
    EXPECT_EQ(group("6"), std::nullopt);

    // With four game-state teammates the enemies' side is confirmed.
    session([](RosterSession& s) { s.gsi_teammates.insert("8"); });
    roster_publish(app_);
    EXPECT_EQ(group("6"), 2u);
    EXPECT_EQ(group("7"), 2u);
    EXPECT_EQ(published_player("6").party_group, 2u) << "friends are a party too";
}

TEST_F(RosterPublish, LeetifyTeammatesMakeAPartyNotAStack) {
    auto a = self_player("1");
    auto b = roster_player("2");
    b.stack_group = 7;  // from an earlier publish; replaced
    b.leetify = LeetifyStats{};
    // Only 2 names 1, and nothing is set the other way round; the party forms all the same.
    b.leetify->recent_teammates = {{"1", 12}};
    // 0 comes first and belongs to no party, which shows that group numbers count the groups found
    // and not the places in the list: the first group is still 1.
    set_players({roster_player("0"), a, b});
    session([](RosterSession& s) { s.gsi_teammates = {"2"}; });
    roster_publish(app_);
    EXPECT_EQ(published_player("1").party_group, 1u);
    EXPECT_EQ(published_player("2").party_group, 1u);
    EXPECT_EQ(published_player("0").party_group, std::nullopt);
    // The old 7 must be gone: stack groups are worked out anew on each publish, and with no friend
    // lists there is none.
    EXPECT_EQ(published_player("2").stack_group, std::nullopt);
    EXPECT_EQ(published_player("1").stack_group, std::nullopt);
}

}  // namespace
}  // namespace qivo::scout
