// Reading Leetify's replies: the public reply's list elements, the older
// reply's typed records and the conversion of an older game.
#include "scout/leetify_records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/json_parse.hpp"

namespace qivo::scout {
namespace {

// For literals that are known to parse, since the result is dereferenced at once.
json parsed(std::string_view text) { return *parse_json(text); }

TEST(LeetifyElements, ListsSkipBadElementsAndKeepOrder) {
    // Each list mixes good elements with near misses. 15000.0 is a float to the parser and not an
    // integer, and 9223372036854775808 is one more than a signed 64-bit integer can hold.
    const json reply = parsed(R"({
        "ranks": {"competitive": [
            {"map_name": "de_inferno", "rank": 12},
            {"map_name": "de_nuke"},
            {"map_name": "de_dust2", "rank": 15000.0},
            {"map_name": 7, "rank": 3},
            "junk",
            {"map_name": "de_anubis", "rank": -2, "wins": 9}
        ]},
        "recent_matches": [
            {"outcome": "win", "leetify_rating": 1, "map_name": "de_mirage", "finished_at": "2024-05-01",
             "rank": 15000.0, "rank_type": 11, "score": [13, 10], "preaim": 7.5, "reaction_time_ms": 550},
            {"leetify_rating": 2.0, "map_name": "de_nuke"},
            {"outcome": null, "map_name": "de_nuke"},
            {"outcome": "loss", "leetify_rating": "2.0", "rank": 9223372036854775808, "score": [13.0, 9]}
        ],
        "recent_teammates": [
            {"steam64_id": "76561197960265729", "recent_matches_count": 4},
            {"steam64_id": 76561197960265730, "recent_matches_count": 2},
            {"steam64_id": "76561197960265731", "recent_matches_count": 7.5},
            {"steam64_id": "76561197960265732", "recent_matches_count": -3},
            {"steam64_id": "76561197960265733", "recent_matches_count": 18446744073709551615}
        ]
    })");
    // Name and rank are both required here, so de_nuke without a rank and de_dust2 with a float
    // are dropped whole. A negative rank is still an integer and stays. The wins in the reply are
    // not read: the field remains empty.
    EXPECT_EQ(read_leetify_list(JsonView(reply["ranks"]), "competitive", &read_leetify_map_rank),
              (std::vector<LeetifyMapRank>{{"de_inferno", 12, std::nullopt}, {"de_anubis", -2, std::nullopt}}));

    const auto recent = read_leetify_list(JsonView(reply), "recent_matches", &read_leetify_recent_match);
    // Only the outcome decides whether a match is kept; missing and null both drop it.
    ASSERT_EQ(recent.size(), 2u);
    // The float rank costs this match only its rank, whereas the same value in the map list drops
    // the element.
    EXPECT_EQ(recent[0], (LeetifyRecentMatch{"win", 1.0, "de_mirage", "2024-05-01", std::nullopt, 11, "13-10", 7.5,
                                             550.0}));
    // A rating sent as text, a rank that is too large and a score with a float each become empty
    // without touching the outcome.
    EXPECT_EQ(recent[1], (LeetifyRecentMatch{"loss", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    // The id must be a text, so the numeric one is dropped. A count that is no signed 64-bit
    // integer becomes 0 and the teammate stays: 7.5 and 18446744073709551615 both give 0, while -3
    // passes.
    EXPECT_EQ(read_leetify_list(JsonView(reply), "recent_teammates", &read_leetify_teammate),
              (std::vector<LeetifyTeammate>{{"76561197960265729", 4},
                                            {"76561197960265731", 0},
                                            {"76561197960265732", -3},
                                            {"76561197960265733", 0}}));

    // An object where a list belongs and a missing key both read as an empty list, not as an
    // error.
    const json odd = parsed(R"({"recent_matches": {"outcome": "win"}})");
    EXPECT_TRUE(read_leetify_list(JsonView(odd), "recent_matches", &read_leetify_recent_match).empty());
    EXPECT_TRUE(read_leetify_list(JsonView(odd), "recent_teammates", &read_leetify_teammate).empty());
}

TEST(LeetifyScoreText, TwoLeadingIntegersOnly) {
    struct Case {
        const char* value;
        std::optional<std::string> text;
    } cases[] = {
        {"[13, 9, 4]", "13-9"},
        {"[13, 10]", "13-10"},
        {"[-1, 0]", "-1-0"},
        {"[13]", std::nullopt},
        {"[13.0, 9]", std::nullopt},
        {"[\"13\", 9]", std::nullopt},
        {"[9223372036854775808, 1]", std::nullopt},
        {"{\"a\": 1, \"b\": 2}", std::nullopt},
        {"\"13-9\"", std::nullopt},
        {"null", std::nullopt},
    };
    // The value must be an array that starts with two signed 64-bit integers; what follows them is
    // ignored. The object holds two integers as well but is no array. In "-1-0" the first dash is
    // the minus sign and the second the separator.
    for (const auto& c : cases) {
        const json v = parsed(c.value);
        EXPECT_EQ(leetify_score_text(JsonView(v)), c.text) << c.value;
    }
    EXPECT_EQ(leetify_score_text(std::nullopt), std::nullopt);
}

TEST(LeetifyLegacyProfile, ReadsObjectAndArrayFormsSkippingUnknownKeys) {
    // The second game is an array, read by position: items 0, 1 and 4 are is_cs2, map_name and
    // skill_level. It ends after five items, and the fields beyond them stay empty.
    auto profile = read_leetify_legacy_profile(R"({
        "meta": {"anything": [1, {"deep": true}]},
        "recentGameRatings": {"leetify": 0.0125, "aim": 60, "ctLeetify": 0.02, "extra": "x"},
        "games": [
            {"isCs2": true, "mapName": "de_inferno", "matchResult": "win", "rankType": 11, "skillLevel": 15000,
             "scores": [13, 9], "gameFinishedAt": "2024-05-01T10:00:00Z", "kills": 20, "deaths": 15,
             "preaim": 6.5, "reactionTime": 0.55, "ownTeamTotalLeetifyRatings": {"76561197960265729": 0.03},
             "unknown": {"nested": [null]}},
            [false, "de_nuke", "loss", 12, 15]
        ],
        "isSensitiveDataVisible": null
    })");
    ASSERT_TRUE(profile) << profile.error();
    ASSERT_TRUE(profile->recent_game_ratings);
    EXPECT_EQ(profile->recent_game_ratings->leetify, 0.0125);
    EXPECT_EQ(profile->recent_game_ratings->aim, 60.0);
    EXPECT_EQ(profile->recent_game_ratings->ct_leetify, 0.02);
    // A rating the reply does not send stays empty, and the unknown "extra" beside the known ones
    // does no harm.
    EXPECT_EQ(profile->recent_game_ratings->utility, std::nullopt);
    ASSERT_TRUE(profile->games);
    ASSERT_EQ(profile->games->size(), 2u);
    const IGame& first = (*profile->games)[0];
    EXPECT_EQ(first.is_cs2, true);
    EXPECT_EQ(first.kills, 20);
    EXPECT_EQ(first.own_team_total_leetify_ratings.at("76561197960265729"), 0.03);
    const IGame& second = (*profile->games)[1];
    EXPECT_EQ(second.is_cs2, false);
    EXPECT_EQ(second.map_name, "de_nuke");
    EXPECT_EQ(second.skill_level, 15);
    EXPECT_EQ(second.scores, std::nullopt);
    EXPECT_TRUE(second.own_team_total_leetify_ratings.empty());
    // A null is accepted for this flag and reads the same as a missing one.
    EXPECT_EQ(profile->is_sensitive_data_visible, std::nullopt);

    auto bare = read_leetify_legacy_profile(R"({"games": [{}]})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ((*bare->games)[0].is_cs2, std::nullopt) << "isCs2 may be missing";
}

// Unlike the public lists, which skip a bad element, the typed reader is all or nothing: in the
// first case the 20.5 in the second game also loses the valid first game.
TEST(LeetifyLegacyProfile, AWrongTypeAnywhereFailsTheWholeReply) {
    struct Case {
        const char* text;
        // Empty means that the reply must fail but the wording is left open.
        const char* error;
    } cases[] = {
        {R"({"games": [{"kills": 3}, {"kills": 20.5}]})", "invalid type: floating point `20.5`, expected i64"},
        {R"({"games": [{"deaths": 9223372036854775808}]})", ""},
        {R"({"games": [{"preaim": "7"}]})", "invalid type: string \"7\", expected f64"},
        {R"({"games": [{"ownTeamTotalLeetifyRatings": null}]})", "invalid type: null, expected a map"},
        {R"({"games": [{"ownTeamTotalLeetifyRatings": [1]}]})", "invalid type: sequence, expected a map"},
        {R"({"games": ["de_dust2"]})", "invalid type: string \"de_dust2\", expected struct IGame"},
        {R"({"recentGameRatings": 5})", "invalid type: integer `5`, expected struct IRatings"},
        {R"("profile")", "invalid type: string \"profile\", expected struct IProfile"},
        {R"({"games": [], "games": []})", "duplicate field `games`"},
        {R"({"games": [{"mapName": "a", "mapName": "b"}]})", "duplicate field `mapName`"},
        {R"({"games": )", ""},
    };
    // The ratings map may be missing, as in the array form above, but when present it must be a
    // map: null is refused there, though the visibility flag accepts it. A repeated field is an
    // error at the top level and inside a game.
    for (const auto& c : cases) {
        auto r = read_leetify_legacy_profile(c.text);
        ASSERT_FALSE(r) << c.text;
        if (*c.error != '\0') {
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(LeetifyLegacyGame, BecomesARecentMatch) {
    const std::string self = "76561197960265729";
    // An untouched game has no result, and without one there is nothing to convert.
    IGame g;
    EXPECT_EQ(leetify_game_to_recent_match(g, self), std::nullopt) << "no result, no match";

    // From here on every field the conversion uses is filled, so that each case below can take
    // away one thing and show its effect.
    g.match_result = "win";
    g.map_name = "de_inferno";
    g.game_finished_at = "2024-05-01T10:00:00Z";
    g.rank_type = 11;
    // The level becomes the rank only for rank type 11 and only when it is above zero, as the
    // first three cases show.
    g.skill_level = 15000;
    g.scores = parsed("[13, 9, 4]");
    g.preaim = 6.5;
    g.reaction_time = 0.55;
    g.kills = 30;
    // The second player is there to prove that the rating is picked by id and not by position.
    g.own_team_total_leetify_ratings = {{self, 0.03}, {"76561197960265730", 0.01}};
    EXPECT_EQ(leetify_game_to_recent_match(g, self),
              (LeetifyRecentMatch{"win", 0.03, "de_inferno", "2024-05-01T10:00:00Z", 15000, 11, "13-9", 6.5, 0.55}));

    struct Case {
        const char* what;
        // The first function edits the game, the second makes the matching edit to the expected
        // match, so a case states only what differs from the base.
        std::function<void(IGame&)> change;
        std::function<void(LeetifyRecentMatch&)> expect;
    } cases[] = {
        {"premier with level 0", [](IGame& x) { x.skill_level = 0; }, [](LeetifyRecentMatch& m) { m.rank.reset(); }},
        {"another rank type", [](IGame& x) { x.rank_type = 12; x.skill_level = 15; },
         [](LeetifyRecentMatch& m) { m.rank.reset(); m.rank_type = 12; }},
        {"no rank type", [](IGame& x) { x.rank_type.reset(); },
         [](LeetifyRecentMatch& m) { m.rank.reset(); m.rank_type.reset(); }},
        {"zero pre-aim, negative reaction", [](IGame& x) { x.preaim = 0.0; x.reaction_time = -1.0; },
         [](LeetifyRecentMatch& m) { m.preaim.reset(); m.reaction_time_ms.reset(); }},
        {"player not in the ratings", [](IGame& x) { x.own_team_total_leetify_ratings.erase("76561197960265729"); },
         [](LeetifyRecentMatch& m) { m.leetify_rating.reset(); }},
        {"player rated null", [](IGame& x) { x.own_team_total_leetify_ratings["76561197960265729"] = std::nullopt; },
         [](LeetifyRecentMatch& m) { m.leetify_rating.reset(); }},
        {"fractional score", [](IGame& x) { x.scores = parsed("[13.0, 9]"); },
         [](LeetifyRecentMatch& m) { m.score.reset(); }},
    };
    // The equality above has pinned this result, so the cases can build on it.
    const LeetifyRecentMatch base = *leetify_game_to_recent_match(g, self);
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up from one to the next.
        IGame changed = g;
        c.change(changed);
        LeetifyRecentMatch expected = base;
        c.expect(expected);
        // Whole records are compared, which also proves that the other fields are unaffected. A
        // rank type of 12, for example, clears the rank but is itself still reported, and a player
        // rated null gives the same result as one who is missing from the map.
        EXPECT_EQ(leetify_game_to_recent_match(changed, self), expected) << c.what;
    }
}

}  // namespace
}  // namespace qivo::scout
