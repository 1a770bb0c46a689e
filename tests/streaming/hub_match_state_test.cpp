// The hub's live-match view: defaults of an empty state, the round history's
// numeric order and cut, momentum with its labels, notes and clamp, the
// countdowns, the player card's weapon rule, integers at the ends of the
// 64-bit range, and the view of a real posted sequence.
#include "streaming/hub/match_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/gsi_merge.hpp"
#include "support/build_paths.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;

// Builds a state with both scores and the given round_wins member. The scores are 64-bit so that
// the range test can pass the extreme values, and wins can be of the wrong shape, such as an
// array.
json wins_state(std::int64_t ct, std::int64_t t, json wins) {
    return json{{"map", {{"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}, {"round_wins", std::move(wins)}}}};
}

TEST(HubMatchState, EmptyStateGivesEveryKeyWithItsDefault) {
    EXPECT_EQ(build_match_state(json::object()), json::parse(R"({
        "phase":"menu","map":null,"mode":null,"ct":{"score":0},"t":{"score":0},"round":1,"roundPhase":"over",
        "bombPlanted":false,"bombTimer":null,"phaseEndsIn":null,"side":null,"player":null,"hsPct":null,
        "csRating":null,"roundHistory":[],"momentum":{"value":0,"label":"even","note":""}})"));
    // A state that is not an object must neither throw nor lose keys. The 16 here is the number of
    // keys in the literal above, so a key added to the view changes this count and the one in
    // RealPostedSequence.
    EXPECT_EQ(build_match_state(json(5)).size(), 16u);
}

TEST(HubMatchState, RoundHistoryIsNumericOrderCutToTheScoresAndSkipsBadMembers) {
    // Key "10" is here because a json object sorts its keys as text, which puts "10" before "2".
    // Rounds 1, 2, 3, 10 in numeric order give ct, t, t, ct. The cut keeps the earliest rounds up
    // to the sum of the scores: 1 + 1 leaves rounds 1 and 2, and without scores the sum is 0 and
    // nothing is left.
    const json wins = {{"1", "ct_win_elimination"}, {"2", "t_win_bomb"}, {"10", "ct_win_time"}, {"3", "t_win_elim"}};
    struct Case {
        json state;
        json history;
    } cases[] = {
        {wins_state(2, 2, wins), {"ct", "t", "t", "ct"}},
        {wins_state(1, 1, wins), {"ct", "t"}},
        {json{{"map", {{"round_wins", wins}}}}, json::array()},
        {wins_state(5, 0, {{"x1", "ct_win"}, {"2", 5}, {"3", "draw"}, {"+4", "ct"}, {"-1", "t"}, {"99999999999999999999", "ct"}}),
         {"t", "t", "ct"}},
        {wins_state(3, 0, json::array({"ct"})), json::array()},
    };
    for (const auto& c : cases) EXPECT_EQ(build_match_state(c.state)["roundHistory"], c.history) << c.state.dump();
}

TEST(HubMatchState, MomentumWeighsScoreFormAndBomb) {
    // Round 8 is a T win followed by five CT wins, so the run must stop at five. Sorted as text,
    // the keys would end with "8", "9" and the run would be lost.
    json run = json::object();
    run["8"] = "t";
    for (int r = 9; r <= 13; ++r) run[std::to_string(r)] = "ct_win";
    auto ten_three = wins_state(10, 3, run);
    // The expected values fit 6 points per round of lead plus 5 points per win, net, over the last
    // five rounds: 7 * 6 + 5 * 5 = 67. Counting round 8 as well would give a net of 4 and a value
    // of 62.
    EXPECT_EQ(build_match_state(ten_three)["momentum"],
              (json{{"value", 67}, {"label", "CT lead +7"}, {"note", "CT on a 5-round run"}}));

    // A planted bomb moves the value 18 points towards T, 67 to 49, and its note takes the place
    // of the run note. The label depends on the scores alone and stays.
    ten_three["round"] = {{"bomb", "planted"}};
    auto planted = build_match_state(ten_three);
    EXPECT_EQ(planted["momentum"], (json{{"value", 49}, {"label", "CT lead +7"}, {"note", "bomb down"}}));
    EXPECT_TRUE(planted["bombPlanted"]);

    json t_run = {{"1", "ct"}, {"2", "t"}, {"3", "t"}};
    struct Case {
        json state;
        json momentum;
    } cases[] = {
        {wins_state(3, 8, {{"1", "ct"}, {"2", "t"}}), {{"value", -30}, {"label", "T lead +5"}, {"note", ""}}},
        {wins_state(1, 2, t_run), {{"value", -11}, {"label", "T lead +1"}, {"note", ""}}},
        {wins_state(0, 3, t_run), {{"value", -23}, {"label", "T lead +3"}, {"note", ""}}},
        {wins_state(0, 4, {{"1", "ct"}, {"2", "t"}, {"3", "t"}, {"4", "t"}}),
         {{"value", -34}, {"label", "T lead +4"}, {"note", "T on a 3-round run"}}},
        {wins_state(16, 0, run), {{"value", 100}, {"label", "CT lead +16"}, {"note", "CT on a 5-round run"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(build_match_state(c.state)["momentum"], c.momentum) << c.state.dump();
}

TEST(HubMatchState, PostedIntegersAtTheEndsOfTheRangeSaturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The view shows the posted round plus one, so the largest value must stay where it is instead
    // of overflowing. The next line posts 2^63, which does not fit a signed 64-bit integer, and
    // gets the default round.
    EXPECT_EQ(build_match_state(json{{"map", {{"round", max}}}})["round"], max);
    EXPECT_EQ(build_match_state(json{{"map", {{"round", std::uint64_t{1} << 63}}}})["round"], 1);
    // The difference of these scores does not fit 64 bits. It has to saturate before it is
    // weighted, and the label must print the largest value in both directions, also for the T
    // lead, where negating the smallest integer would overflow.
    auto far_apart = build_match_state(wins_state(max, min, {{"1", "ct"}}));
    EXPECT_EQ(far_apart["momentum"]["value"], 100);
    EXPECT_EQ(far_apart["momentum"]["label"], "CT lead +" + std::to_string(max));
    auto far_behind = build_match_state(wins_state(min, max, {{"1", "t"}}));
    EXPECT_EQ(far_behind["momentum"]["value"], -100);
    EXPECT_EQ(far_behind["momentum"]["label"], "T lead +" + std::to_string(max));
    // The sum of the scores limits the history. If it wrapped around, max + max would be -2 and
    // the one round would be cut.
    EXPECT_EQ(build_match_state(wins_state(max, max, {{"1", "ct"}}))["roundHistory"], json::array({"ct"}));
    // A score posted as a floating-point number is not taken as an integer, even when it is whole.
    EXPECT_EQ(build_match_state(json{{"map", {{"team_ct", {{"score", 3.0}}}}}})["ct"]["score"], 0);
}

TEST(HubMatchState, CountdownsAndRoundPhase) {
    struct Case {
        json countdowns;
        json round;
        json round_phase, bomb_timer, ends_in;
    } cases[] = {
        {{{"phase", "defuse"}, {"phase_ends_in", "4.7"}}, nullptr, "defuse", 4.7, 4.7},
        {{{"phase", "bomb"}, {"phase_ends_in", "+40"}}, {{"phase", "live"}}, "bomb", 40.0, 40.0},
        {{{"phase", "live"}, {"phase_ends_in", "87.5"}}, {{"phase", "freezetime"}}, "freezetime", nullptr, 87.5},
        {{{"phase", "defuse"}, {"phase_ends_in", "soon"}}, nullptr, "defuse", nullptr, nullptr},
        {{{"phase", "live"}, {"phase_ends_in", "inf"}}, nullptr, "over", nullptr, nullptr},
        {{{"phase", "live"}, {"phase_ends_in", 12}}, nullptr, "over", nullptr, nullptr},
        {{{"phase", "live"}, {"phase_ends_in", "1.5 "}}, nullptr, "over", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        json state = {{"phase_countdowns", c.countdowns}};
        // A null round in the table means that the state has no "round" key at all, which differs
        // from posting a null.
        if (!c.round.is_null()) state["round"] = c.round;
        auto out = build_match_state(state);
        EXPECT_EQ(out["roundPhase"], c.round_phase) << c.countdowns.dump();
        EXPECT_EQ(out["bombTimer"], c.bomb_timer) << c.countdowns.dump();
        EXPECT_EQ(out["phaseEndsIn"], c.ends_in) << c.countdowns.dump();
    }
}

TEST(HubMatchState, PlayerCardAndActiveWeapon) {
    // The doubled prefix of the ak47 checks that "weapon_" is removed repeatedly, not just once.
    // There is no map here, so phase and round must keep their defaults while the card is filled.
    json player = {{"team", "CT"},
                   {"state", {{"health", 87}, {"armor", 50}, {"money", 3200}, {"defusekit", true}}},
                   {"match_stats", {{"kills", 3}, {"deaths", 1}, {"assists", 2}, {"mvps", 1}}},
                   {"weapons",
                    {{"weapon_0", {{"name", "weapon_knife"}, {"state", "holstered"}}},
                     {"weapon_1", {{"name", "weapon_weapon_ak47"}, {"state", "active"}}}}}};
    auto out = build_match_state(json{{"player", player}});
    EXPECT_EQ(out["phase"], "menu");
    EXPECT_EQ(out["round"], 1);
    EXPECT_EQ(out["side"], "CT");
    EXPECT_EQ(out["player"], json::parse(R"({"hp":87,"armor":50,"money":3200,"kills":3,"deaths":1,"assists":2,
        "mvps":1,"weapon":"ak47","hasDefuseKit":true})"));

    struct Case {
        json weapons;
        json weapon;
    } cases[] = {
        {{{"weapon_0", {{"name", "weapon_knife"}, {"state", "holstered"}}}}, nullptr},
        {{{"weapon_0", {{"state", "reloading"}}}, {"weapon_1", {{"name", "weapon_m4a1"}, {"state", "active"}}}}, nullptr},
        {{{"weapon_0", {{"name", "weapon_m4a1"}}}, {"weapon_1", {{"name", "weapon_glock"}, {"state", "reloading"}}}},
         "glock"},
        {json::object(), nullptr},
    };
    for (const auto& c : cases) {
        player["weapons"] = c.weapons;
        EXPECT_EQ(build_match_state(json{{"player", player}})["player"]["weapon"], c.weapon) << c.weapons.dump();
    }
    // The kit counts only as a boolean; the text "true" is not converted.
    player["state"]["defusekit"] = "true";
    EXPECT_FALSE(build_match_state(json{{"player", player}})["player"]["hasDefuseKit"]);
}

// The view of every merged state of a real posted sequence is complete and
// follows the match.
TEST(HubMatchState, RealPostedSequence) {
    std::ifstream in(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json");
    ASSERT_TRUE(in) << "sequence file missing";
    const auto posts = json::parse(in);
    json merged = json::object();
    json last;
    for (const auto& post : posts) {
        // A post may carry only part of the state, so the view is built from the merge of the
        // posts so far, and after each one, to catch an incomplete view in the middle of a match.
        game::merge_json_deep(merged, post);
        last = build_match_state(merged);
        ASSERT_EQ(last.size(), 16u);
    }
    EXPECT_EQ(last["map"], merged["map"]["name"]);
    EXPECT_EQ(last["ct"]["score"], merged["map"]["team_ct"]["score"]);
    // This comparison also guards against an empty sequence: merged would have no round, and get
    // throws on null.
    EXPECT_EQ(last["round"], merged["map"]["round"].get<std::int64_t>() + 1);
}

}  // namespace
}  // namespace qivo::streaming::hub
