// The roster merge on a real roster state: which candidates a console
// listing or the co-play data give, in which order and under which identity,
// and which team the listing says the user is on.
#include "scout/roster_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

using Ids = std::set<std::string>;

constexpr const char* kSelf = "76561198000000001";
constexpr const char* kAlice = "76561198000000010";
constexpr const char* kBob = "76561198000000020";
constexpr const char* kCarl = "76561198000000030";
constexpr const char* kEve = "76561198000000050";
constexpr const char* kFinn = "76561198000000060";

// Builds a co-play entry whose account id always fits its SteamID. The account id is the SteamID
// minus 76561197960265728, so kAlice gives 39734282, the number the expected rows use.
CoplayEntry entry(std::string id, std::string persona, std::int64_t ago = 0) {
    CoplayEntry e;
    // Must come before the next line, which moves the id away.
    e.account_id = account_id_from_steam_id(id);
    e.steam_id64 = std::move(id);
    e.persona = std::move(persona);
    e.coplay_time = 1'699'999'000;
    e.seconds_ago = ago;
    return e;
}

CoplayEntry self_entry(std::string persona) {
    // The time of -5 marks the source: a merged self row with -5 took its data from this entry,
    // while one with 0 was built from the listing alone.
    auto e = entry(kSelf, std::move(persona), -5);
    e.is_self = true;
    return e;
}

// Builds a console listing from pairs of name and row id. own_slot is matched against these ids,
// not against the position in the list; without it the listing does not say which row is the
// user's.
StatusBlock listing(const std::vector<std::pair<std::string, std::uint32_t>>& rows,
                    std::optional<std::uint32_t> own_slot = std::nullopt) {
    StatusBlock b;
    for (const auto& [name, id] : rows) b.rows.push_back({name, 60, id});
    b.map = "de_mirage";
    b.slot = own_slot;
    b.player_count = static_cast<std::uint32_t>(rows.size());
    return b;
}

// What the merge decides of a player (the rest is the enrichment's).
struct Merged {
    std::string id;
    std::string persona;
    bool self = false;
    bool party = false;
    std::int64_t ago = 0;
    std::uint32_t account = 0;
    // Lets whole lists be compared at once, so a wrong order fails just like a wrong field.
    bool operator==(const Merged&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Merged; otherwise a failed comparison would not print the fields in this form.
void PrintTo(const Merged& m, std::ostream* os) {
    *os << "{" << m.id << ", \"" << m.persona << "\", self=" << m.self << ", party=" << m.party << ", ago=" << m.ago
        << ", account=" << m.account << "}";
}

// Each test fills the co-play lists and the session, runs roster_merge once or more, and reads
// back the merged players and the session's own team. The merge takes its input from the
// registered state_, so nothing is passed to it directly.
class RosterMerge : public ::testing::Test {
protected:
    RosterMerge() : app_(shell_, web::AppContext{}, clock_) { app_.states().put(state_); }

    template <class F>
    void session(F&& change) {
        std::lock_guard lock(state_->session_mu);
        change(state_->session);
    }
    void coplay(std::vector<CoplayEntry> entries, std::vector<CoplayFriend> friends = {}) {
        {
            // Each list has its own mutex. The block releases the first before the second is
            // taken, so the two are never held together.
            std::lock_guard lock(state_->coplay_entries_mu);
            state_->coplay_entries = std::move(entries);
        }
        std::lock_guard lock(state_->coplay_friends_mu);
        // Replaces the friends even when the caller gives none, so a call with entries alone also
        // clears friends set earlier.
        state_->coplay_friends = std::move(friends);
    }
    std::vector<Merged> merged() {
        std::vector<Merged> out;
        for (const auto& p : copy_locked(state_->merged_mu, state_->merged_players))
            out.push_back({p.steam_id64, p.persona, p.is_self, p.from_party, p.seconds_ago, p.account_id});
        return out;
    }
    std::optional<Ids> own_team() {
        std::lock_guard lock(state_->session_mu);
        return state_->session.own_team;
    }

    qivo::testing::TempDir tmp_;
    // Follows tmp_, whose path it needs, and precedes app_, so the application is built with its
    // data directory inside the temporary one.
    qivo::testing::ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_;
    std::shared_ptr<RosterState> state_ = std::make_shared<RosterState>();
};

TEST_F(RosterMerge, ListingDecidesWhoPlaysAndLendsIdentities) {
    auto alice = entry(kAlice, "Alice", 42);
    // Set so that the result can show the listing clearing it; without a listing the flag
    // survives, as WithoutListingCoplayEntriesThenTeammates checks.
    alice.from_party = true;
    alice.server_endpoint = "10.0.0.1:27015";
    // The names overlap on purpose. Eve is both a co-play entry and a friend, and the time of 7 in
    // the result proves that the entry won. Two friends are called Bob, and the first one's id is
    // taken.
    coplay({self_entry(" Me "), alice, entry(kEve, "Eve", 7)},
           {{kBob, "Bob"}, {kEve, "Eve"}, {kFinn, "Finn"}, {"76561198000000099", "Bob"}});
    session([](RosterSession& s) {
        // The padded " Carl " must still match the listed "Carl". Finn's id here must lose to the
        // friend's, and the blank name must not lend its id to the blank row, which ends up with a
        // placeholder.
        s.gsi_name_ids = {{" Carl ", kCarl}, {"Finn", "76561198000000098"}, {"   ", "76561198000000097"}};
        s.team_size = 5;
        // A leftover value, so that the final check shows the merge clearing the team and not
        // merely leaving it unset.
        s.own_team = Ids{"stale"};
        // Ten rows with the ids 1 to 10 and a team size of 5 could be split into two teams, but
        // the second Dave is dropped and only nine players remain. No slot is given, so the user
        // is found by persona alone.
        s.status_block = listing({{"  Alice  ", 1},
                                  {"Me", 2},
                                  {"Bob", 3},
                                  {"Carl", 4},
                                  {"Dave", 5},
                                  {"Eve", 6},
                                  {"Finn", 7},
                                  {"Dave", 8},
                                  {"Me", 9},
                                  {"   ", 10}});
    });

    roster_merge(app_);

    const std::vector<Merged> want = {
        // A padded name matches the co-play persona and keeps its spaces;
        // the party flag goes, the co-play time stays.
        {kAlice, "  Alice  ", false, false, 42, 39734282},
        // The user's own co-play entry, as it stands.
        {kSelf, " Me ", true, false, -5, 39734273},
        {kBob, "Bob", false, false, 0, 39734292},
        {kCarl, "Carl", false, false, 0, 39734302},
        {"name:Dave", "Dave", false, false, 0, 0},
        // Co-play names come before friends, friends before game state.
        {kEve, "Eve", false, false, 7, 39734322},
        {kFinn, "Finn", false, false, 0, 39734332},
        // The second Dave has the first one's placeholder and is dropped; a
        // second "Me" is nobody special.
        {"name:Me", "Me", false, false, 0, 0},
        {"name:   ", "   ", false, false, 0, 0},
    };
    EXPECT_EQ(merged(), want);
    EXPECT_EQ(own_team(), std::nullopt) << "a dropped row leaves the team unknown";
}

TEST_F(RosterMerge, SelfRow) {
    struct Case {
        const char* what;
        std::vector<CoplayEntry> entries;
        std::optional<std::string> self_steam_id;
        std::optional<std::uint32_t> own_slot;
        std::vector<Merged> want;
        // The user's name in the game's posts, the row listed at the loopback
        // address, and names the spectated posts gave ids.
        std::optional<std::string> self_name = std::nullopt;
        std::optional<std::size_t> local_row = std::nullopt;
        std::unordered_map<std::string, std::string> gsi_names = {};
    };
    // Gives the account id 4000000001, which is above 2147483647: it fits an unsigned 32-bit
    // number but would turn negative in a signed one.
    constexpr const char* kPosted = "76561201960265729";
    // The listing is always A, B, C with the ids 1, 2, 3, so slot 2 means B. A name from the posts
    // outranks the other hints, and when no row carries it, no row is marked at all. The loopback
    // row outranks the slot. A known SteamID alone marks nobody; it only gives its id to a row
    // found in another way.
    const Case cases[] = {
        {"by slot, the id from game state", {}, kSelf, 2,
         {{"name:A", "A", false, false, 0, 0}, {kSelf, "B", true, false, 0, 39734273}, {"name:C", "C", false, false, 0, 0}}},
        {"by slot, no id known", {}, std::nullopt, 3,
         {{"name:A", "A", false, false, 0, 0}, {"name:B", "B", false, false, 0, 0}, {"name:C", "C", true, false, 0, 0}}},
        {"a blank co-play persona takes the listed name", {self_entry("  ")}, std::nullopt, 1,
         {{kSelf, "A", true, false, -5, 39734273}, {"name:B", "B", false, false, 0, 0}, {"name:C", "C", false, false, 0, 0}}},
        {"the first row that qualifies: by persona before the slot", {self_entry("B")}, std::nullopt, 3,
         {{"name:A", "A", false, false, 0, 0}, {kSelf, "B", true, false, -5, 39734273}, {"name:C", "C", false, false, 0, 0}}},
        {"no persona, no slot: no self row", {self_entry("Zed")}, kSelf, std::nullopt,
         {{"name:A", "A", false, false, 0, 0}, {"name:B", "B", false, false, 0, 0}, {"name:C", "C", false, false, 0, 0}}},
        // A listen game: the header's "slot 3" is the row of id 3, the user
        // is the row at the loopback address.
        {"the loopback row, not the row of the header's slot", {}, kSelf, 3,
         {{kSelf, "A", true, false, 0, 39734273}, {"name:B", "B", false, false, 0, 0}, {"name:C", "C", false, false, 0, 0}},
         std::nullopt, 0},
        {"the posts' name before the co-play persona, the slot and the loopback row; their SteamID wins",
         {self_entry("B")}, kPosted, 2,
         {{"name:A", "A", false, false, 0, 0}, {"name:B", "B", false, false, 0, 0}, {kPosted, "C", true, false, -5, 4000000001}},
         "C", 0},
        {"the posts name a user the listing does not show: no guess by the slot", {}, kSelf, 2,
         {{"name:A", "A", false, false, 0, 0}, {"name:B", "B", false, false, 0, 0}, {"name:C", "C", false, false, 0, 0}},
         "Zed"},
        {"another row the tables would give the user's id keeps its name", {}, kSelf, std::nullopt,
         {{"name:A", "A", false, false, 0, 0}, {kSelf, "B", true, false, 0, 39734273}, {"name:C", "C", false, false, 0, 0}},
         "B", std::nullopt, {{"A", kSelf}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        coplay(c.entries);
        // The cases share one state, so every input a case can vary is set again here, including
        // the empty ones; otherwise a name or id would leak into the next case.
        session([&](RosterSession& s) {
            s.self_steam_id = c.self_steam_id;
            s.self_name = c.self_name;
            s.gsi_name_ids = c.gsi_names;
            s.status_block = listing({{"A", 1}, {"B", 2}, {"C", 3}}, c.own_slot);
            // An index from 0, unlike the slot, which is a row id: local_row 0 and slot 1 both
            // mean A.
            if (c.local_row) s.status_block->rows[*c.local_row].local = true;
        });
        roster_merge(app_);
        EXPECT_EQ(merged(), c.want);
    }
}

// Rows "p0".."pN" (placeholders "name:p0"...) with the given ids; the user's
// row is found by its slot.
TEST_F(RosterMerge, OwnTeamFromTheListing) {
    // Turns row positions into the placeholder ids the merge gives to names it cannot identify: 1
    // becomes "name:p1".
    const auto names = [](std::initializer_list<int> rows) {
        Ids out;
        for (int i : rows) out.insert("name:p" + std::to_string(i));
        return out;
    };
    struct Case {
        const char* what;
        std::uint32_t team_size;
        std::vector<std::uint32_t> ids;
        std::optional<std::uint32_t> own_slot;
        std::optional<Ids> want;
    };
    // Positions p1, p3, p4, p6 and p8 hold the ids below 65285, the others those from 65285 up.
    // The mix shows that the id decides the team and not the place in the list.
    const std::vector<std::uint32_t> shuffled = {65287, 65281, 65289, 65283, 65280, 65285, 65282, 65288, 65284, 65286};
    // For ids from 65280 on, the teams part at 65280 plus the team size: 65285 for five, 65282 for
    // two. That works with a player missing, so nine rows give four and five. Other ids are split
    // by position, which needs both teams full: ten rows split, nine do not. When one side would
    // be empty, or the user's row or the team size is unknown, the team stays unset.
    const Case cases[] = {
        {"slot ids in any order, the user below 65285", 5, shuffled, 65283, names({1, 3, 4, 6, 8})},
        {"slot ids in any order, the user above", 5, shuffled, 65288, names({0, 2, 5, 7, 9})},
        {"other ids, the user in the first five", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, names({0, 1, 2, 3, 4})},
        {"other ids, the user in the last five", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8, names({5, 6, 7, 8, 9})},
        {"nine slot ids still split", 5, {65280, 65281, 65282, 65283, 65285, 65286, 65287, 65288, 65289}, 65286,
         names({4, 5, 6, 7, 8})},
        {"nine other ids do not", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, std::nullopt},
        {"slot ids with everybody on the user's side", 2, {65280, 65281}, 65280, std::nullopt},
        {"wingman by slot", 2, {65281, 65283, 65280, 65282}, 65282, names({1, 3})},
        {"no team size", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, std::nullopt},
        {"no user row", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::uint32_t>> rows;
        for (std::size_t i = 0; i < c.ids.size(); ++i) rows.emplace_back("p" + std::to_string(i), c.ids[i]);
        session([&](RosterSession& s) {
            s.team_size = c.team_size;
            // Put back for every case, so a team left by the case before cannot pass for a result,
            // and an expected nullopt proves that the merge cleared it.
            s.own_team = Ids{"stale"};
            s.status_block = listing(rows, c.own_slot);
        });
        roster_merge(app_);
        EXPECT_EQ(merged().size(), c.ids.size());
        EXPECT_EQ(own_team(), c.want);
    }
}

TEST_F(RosterMerge, WithoutListingCoplayEntriesThenTeammates) {
    auto alice = entry(kAlice, "Alice", 42);
    alice.from_party = true;
    // Alice's friend name "Al" must lose to her co-play entry. Bob is listed twice under one id,
    // and the later name is the one used.
    coplay({self_entry("Me"), alice}, {{kBob, "Bobby"}, {kAlice, "Al"}, {kBob, "Bob"}});
    session([](RosterSession& s) {
        s.gsi_teammates = {kAlice, kBob, kCarl};
        // Must come through unchanged: with no listing the merge does not touch the team.
        s.own_team = Ids{kSelf};
    });

    roster_merge(app_);

    auto got = merged();
    // Stops the test here if the count is wrong, since the indexes and the begin() + 2 below need
    // at least four players.
    ASSERT_EQ(got.size(), 4u);
    // The co-play entries as reported, a teammate among them only once.
    EXPECT_EQ(got[0], (Merged{kSelf, "Me", true, false, -5, 39734273}));
    EXPECT_EQ(got[1], (Merged{kAlice, "Alice", false, true, 42, 39734282}));
    // The others by the co-play friends' (last) names, or none.
    std::sort(got.begin() + 2, got.end(), [](const Merged& a, const Merged& b) { return a.id < b.id; });
    EXPECT_EQ(got[2], (Merged{kBob, "Bob", false, false, 0, 39734292}));
    EXPECT_EQ(got[3], (Merged{kCarl, "", false, false, 0, 39734302}));
    EXPECT_EQ(own_team(), Ids{kSelf}) << "only a listing tells the team";
}

TEST_F(RosterMerge, NothingToMergeStoresAnEmptyRoster) {
    {
        std::lock_guard lock(state_->merged_mu);
        // Three default players, so an empty result proves that the merge stored a roster and did
        // not just return early.
        state_->merged_players.resize(3);
    }
    roster_merge(app_);
    EXPECT_TRUE(merged().empty());
}

}  // namespace
}  // namespace qivo::scout
