// The per-player rules of the roster: new ids, look-up jobs, the publish
// rule with its side table, and the ranking key.
#include "scout/roster_rules.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qivo::scout {
namespace {

// Each pass gets this fixed time as its present, so account ages come out the same on every run.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

// Fields not set here stay at their defaults, so what a test sees comes from the fields it changes
// itself.
RosterPlayer rules_player(std::string id, std::int64_t ago = 0) {
    RosterPlayer p;
    p.steam_id64 = std::move(id);
    p.seconds_ago = ago;
    return p;
}

// Owns what PublishInputs points at.
struct Pass {
    std::set<std::string> teammates;
    std::unordered_map<std::string, SideSightings> sightings;
    std::unordered_map<std::string, std::int64_t> ratings;
    std::unordered_set<std::string> unranked;
    std::unordered_set<std::string> confirmed_set;
    std::unordered_map<std::string, std::int64_t> confirmed_map;
    // Unset and "a set without the player" are different inputs. Unset becomes a null pointer in
    // inputs() and says nothing about his side, while a set that lacks him puts him on the other
    // side in team mode.
    std::optional<std::set<std::string>> team_set;
    bool team_mode = false;
    std::optional<std::int64_t> cutoff;
    std::optional<std::string> own_side;

    // The result points into this Pass, so it must not outlive it. publish() builds a new one for
    // each call, which lets a test change a field between two calls and have the change count.
    PublishInputs inputs() const {
        PublishInputs in;
        in.gsi_teammates = &teammates;
        in.side_sightings = &sightings;
        in.ocr_ratings = &ratings;
        in.ocr_unranked = &unranked;
        in.confirmed_set = &confirmed_set;
        in.confirmed_map = &confirmed_map;
        in.team_mode = team_mode;
        in.cutoff = cutoff;
        in.team_set = team_set ? &*team_set : nullptr;
        in.own_side = own_side;
        // Derived from own_side so that the two cannot contradict each other; an unknown own side
        // leaves the enemy side unknown too.
        in.enemy_side = opposite_side(own_side);
        // Four others and the user make a full side of five. With all four known, a stranger in
        // team mode must be an enemy; with three, as in the Wingman pass below, that conclusion is
        // not drawn.
        in.teammates_complete = teammates.size() >= 4;
        in.now = kNow;
        return in;
    }
    // An empty result means the drop rule removed the player.
    std::optional<PublishedPlayer> publish(const RosterPlayer& p) const { return publish_player(p, inputs()); }
};

TEST(RosterRules, NewSteamIdsAreDigitsNotYetKnown) {
    const std::set<std::string> known{"76561197960265729"};
    EXPECT_TRUE(is_new_steam_id("76561197960265730", known));
    EXPECT_FALSE(is_new_steam_id("76561197960265729", known));
    EXPECT_TRUE(is_new_steam_id("76561197960265729", std::set<std::string>{}));
    // The known set is empty here, so each refusal comes from the form of the text alone: empty,
    // leading space, sign, a letter among the digits, or a name in place of an id.
    for (const char* bad : {"", " 76561197960265730", "+76561197960265730", "7656119796026573a", "name:Bob"})
        EXPECT_FALSE(is_new_steam_id(bad, std::unordered_set<std::string>{})) << bad;
}

TEST(RosterRules, LookUpJobsFollowTheCache) {
    ProfileCache cache;
    cache["1"].leetify_done = true;
    cache["1"].faceit_done = true;
    cache["2"].faceit_done = true;
    // The bare subscript inserts a default entry with neither look-up done. That differs from "4",
    // which has no entry at all and so gets no job.
    cache["3"];
    EXPECT_EQ(lookup_job_for(rules_player("1"), cache), std::nullopt);
    // The flags say what is still to be fetched, Leetify first and then Faceit. "2" has Faceit
    // done, so just the first is true.
    EXPECT_EQ(lookup_job_for(rules_player("2"), cache), (LookupJob{"2", true, false}));
    EXPECT_EQ(lookup_job_for(rules_player("3"), cache), (LookupJob{"3", true, true}));
    EXPECT_EQ(lookup_job_for(rules_player("4"), cache), std::nullopt) << "no Steam summary, no look-up";
}

TEST(RosterRules, DropRuleNeedsACutoffAndNoReasonToKeep) {
    Pass pass;
    pass.cutoff = 350;
    // The comparison is strict: with a cutoff of 350, a player seen 400 seconds ago is dropped and
    // one seen exactly 350 seconds ago stays.
    EXPECT_FALSE(pass.publish(rules_player("1", 400)));
    EXPECT_TRUE(pass.publish(rules_player("1", 350)));

    // From here on the players are all 400 seconds old, past the cutoff, so each one is kept by
    // its own single reason.
    auto self = rules_player("1", 400);
    self.is_self = true;
    auto party = rules_player("2", 400);
    party.from_party = true;
    EXPECT_TRUE(pass.publish(self));
    EXPECT_TRUE(pass.publish(party));
    pass.teammates = {"3"};
    pass.confirmed_set = {"4"};
    // The value 0 is deliberate: being a key of the map is enough to be kept, whatever number is
    // stored.
    pass.confirmed_map = {{"5", 0}};
    for (const char* id : {"3", "4", "5"}) EXPECT_TRUE(pass.publish(rules_player(id, 400))) << id;

    pass.cutoff.reset();
    EXPECT_TRUE(pass.publish(rules_player("6", 99'999'999)));
}

TEST(RosterRules, AccountAgeAndRatings) {
    Pass pass;
    pass.ratings = {{"1", 18250}};
    pass.unranked = {"2"};
    // 200 days is a young account and sets the smurf flag; 730 days does not. A creation time in
    // the future gives an age of 0.0, not a negative one, and still counts as young. Zero,
    // negative and missing times give no age and no flag.
    struct Case {
        std::optional<std::int64_t> created;
        std::optional<double> years;
        bool smurf;
    } cases[] = {
        {kNow - 200 * kDay, 200.0 * kDay / kSecondsPerYear, true},
        {kNow - 2 * 365 * kDay, 2.0 * 365 * kDay / kSecondsPerYear, false},
        {kNow + 100, 0.0, true},
        {kNow, 0.0, true},
        {0, std::nullopt, false},
        {-5, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto p = rules_player("1");
        p.account_created = c.created;
        // The age, the flag and the rating start out wrong on purpose, with the flag inverted, so
        // the checks pass only if publishing overwrites all three.
        p.account_age_years = 99.0;
        p.smurf = !c.smurf;
        p.cs_rating = 1;
        auto out = pass.publish(p);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->player.account_age_years, c.years) << c.created.value_or(-1);
        EXPECT_EQ(out->player.smurf, c.smurf) << c.created.value_or(-1);
        EXPECT_EQ(out->player.cs_rating, 18250);
        EXPECT_FALSE(out->player.cs_unranked);
    }
    // The table above divides by kSecondsPerYear on both sides and would not notice a wrong
    // constant. This checks the figure itself: 200 / 365 is about 0.548.
    EXPECT_NEAR(*pass.publish([] {
                        auto p = rules_player("9");
                        p.account_created = kNow - 200 * kDay;
                        return p;
                    }())->player.account_age_years,
                0.548, 0.001);

    auto other = rules_player("2");
    other.cs_rating = 20000;
    auto out = pass.publish(other);
    EXPECT_EQ(out->player.cs_rating, std::nullopt) << "only the scoreboard's reading counts";
    EXPECT_TRUE(out->player.cs_unranked);
}

TEST(RosterRules, SightedSideOnlyWhereNothingBetterIsKnown) {
    Pass pass;
    pass.team_mode = true;
    pass.own_side = "CT";
    // Own side is CT. An even 3/3 and an empty 0/0 decide nothing, and a single T sighting is
    // enough for T. A clear 2/0 for CT still gives no side, because a sighting is not used to
    // place a stranger on the user's own side.
    struct Case {
        std::uint32_t ct, t;
        std::optional<std::string> side;
    } cases[] = {{3, 3, std::nullopt}, {0, 1, "T"}, {0, 0, std::nullopt}, {2, 0, std::nullopt}};
    for (const auto& c : cases) {
        pass.sightings = {{"1", {c.ct, c.t}}};
        auto out = pass.publish(rules_player("1"));
        EXPECT_EQ(out->player.side, c.side) << c.ct << "/" << c.t;
        EXPECT_EQ(out->player.side_confirmed, c.side.has_value()) << c.ct << "/" << c.t;
    }

    // Wingman, own side T, three game-state teammates.
    Pass wingman;
    wingman.team_mode = true;
    wingman.own_side = "T";
    // Three is below the four that make the teammates complete, so the side table has no answer
    // for a stranger and the sightings decide.
    wingman.teammates = {"7", "8", "9"};
    wingman.sightings = {{"1", {2, 0}}, {"2", {0, 2}}};
    auto ct = wingman.publish(rules_player("1"));
    EXPECT_EQ(ct->player.side, "CT");
    EXPECT_TRUE(ct->player.side_confirmed);
    // Sighted twice on T, the user's own side, so he stays without a side, just as in the 2/0 case
    // above.
    auto t = wingman.publish(rules_player("2"));
    EXPECT_EQ(t->player.side, std::nullopt);
    EXPECT_FALSE(t->player.side_confirmed);

    Pass casual = wingman;
    casual.team_mode = false;
    EXPECT_EQ(casual.publish(rules_player("1"))->player.side, std::nullopt);
}

// Every row of the side table.
TEST(RosterRules, SideTable) {
    enum class Who { self, party, teammate, stranger };
    // Friendliness and side are separate results: a party member missing from the team set is
    // friendly and still shown on the enemy side. A side is confirmed exactly in the rows that
    // have one.
    struct Row {
        const char* what;
        Who who;
        bool team_mode;
        std::optional<std::set<std::string>> team_set;
        std::optional<std::string> own_side;
        bool complete;
        std::optional<std::string> side;
        bool friendly;
        bool confirmed;
    };
    const std::set<std::string> with_p{"p"};
    const std::set<std::string> without_p{"x"};
    const Row rows[] = {
        {"friendly, casual", Who::self, false, with_p, "CT", true, std::nullopt, true, false},
        {"friendly, team set holds him", Who::party, true, with_p, "CT", false, "CT", true, true},
        {"friendly, team set lacks him", Who::teammate, true, without_p, "CT", false, "T", true, true},
        {"friendly, team set, own side unknown", Who::party, true, without_p, std::nullopt, false, std::nullopt, true,
         false},
        {"friendly, no team set", Who::self, true, std::nullopt, "T", false, "T", true, true},
        {"friendly, no team set, own side unknown", Who::teammate, true, std::nullopt, std::nullopt, false,
         std::nullopt, true, false},
        {"stranger, casual, in team set", Who::stranger, false, with_p, "CT", false, std::nullopt, true, false},
        {"stranger, casual, not in team set", Who::stranger, false, without_p, "CT", false, std::nullopt, false,
         false},
        {"stranger, in team set", Who::stranger, true, with_p, "T", false, "T", true, true},
        {"stranger, not in team set", Who::stranger, true, without_p, "T", false, "CT", false, true},
        {"stranger, casual, no team set", Who::stranger, false, std::nullopt, "T", true, std::nullopt, false, false},
        {"stranger, teammates complete", Who::stranger, true, std::nullopt, "T", true, "CT", false, true},
        {"stranger, teammates complete, own side unknown", Who::stranger, true, std::nullopt, std::nullopt, true,
         std::nullopt, false, false},
        {"stranger, nothing known", Who::stranger, true, std::nullopt, "T", false, std::nullopt, false, false},
    };
    for (const Row& r : rows) {
        Pass pass;
        pass.team_mode = r.team_mode;
        pass.team_set = r.team_set;
        pass.own_side = r.own_side;
        // None of these ids is "p", so complete teammates do not make the player under test a
        // teammate himself.
        if (r.complete) pass.teammates = {"a", "b", "c", "d"};
        auto p = rules_player("p");
        p.is_self = r.who == Who::self;
        p.from_party = r.who == Who::party;
        // The teammate rows have complete set to false, so the set holds one id here and stays
        // below four.
        if (r.who == Who::teammate) pass.teammates.insert("p");
        auto out = pass.publish(p);
        // No cutoff is set, so no row can be dropped.
        ASSERT_TRUE(out) << r.what;
        EXPECT_EQ(out->player.side, r.side) << r.what;
        EXPECT_EQ(out->player.is_friendly, r.friendly) << r.what;
        EXPECT_EQ(out->player.side_confirmed, r.confirmed) << r.what;

        // The roster publish's per-player step gives the same with the team
        // set as trusted own team and nothing sighted or confirmed.
        PublishContext ctx;
        ctx.gsi_teammates = &pass.teammates;
        ctx.team_mode = r.team_mode;
        ctx.own_side = r.own_side;
        ctx.enemy_side = opposite_side(r.own_side);
        ctx.trusted_own_team = pass.team_set ? &*pass.team_set : nullptr;
        ctx.teammates_complete = pass.teammates.size() >= 4;
        ctx.now = kNow;
        auto derived = derive_published_player(p, ctx);
        // Compares the whole player, so a difference in a field the table does not list fails as
        // well.
        EXPECT_EQ(derived.player, out->player) << r.what;
        EXPECT_EQ(derived.keep_rank, out->keep_rank) << r.what;
    }
}

TEST(RosterRules, RankingKey) {
    Pass pass;
    pass.teammates = {"3"};
    pass.confirmed_map = {{"4", 1}};
    // "4" is in both the map and the set, and must be ranked by the map, the higher of the two.
    pass.confirmed_set = {"5", "4"};
    // Also in the party, yet ranked as self: the highest reason counts and they are not added up.
    auto self = rules_player("1", 120);
    self.is_self = true;
    self.from_party = true;
    auto party = rules_player("2", -5);
    party.from_party = true;
    // A key is a base for the reason to keep minus the seconds ago: 10,000,000 for self, then 9,
    // 8, 7 and 6 million for party, teammate, confirmed map and confirmed set, and 1,000,000 for
    // the rest. So self at 120 gives 9,999,880. The seconds are held to 0..99,999: -5 subtracts
    // nothing, and 250,000 gives the same 900,001 as 99,999. That cap keeps an old player of one
    // tier above a fresh one of the next.
    struct Case {
        RosterPlayer p;
        std::int64_t key;
    } cases[] = {
        {self, 9'999'880},        {party, 9'000'000},          {rules_player("3", 10), 7'999'990},
        {rules_player("4", 0), 7'000'000}, {rules_player("5", 1), 5'999'999}, {rules_player("6", 250'000), 900'001},
        {rules_player("7", 99'999), 900'001},
    };
    for (const auto& c : cases) EXPECT_EQ(pass.publish(c.p)->keep_rank, c.key) << c.p.steam_id64;
}

}  // namespace
}  // namespace qivo::scout
