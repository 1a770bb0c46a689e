// The event context built from the merged game state and the roster, its
// weapon names and what templates show for its values.
#include "game/event_context.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "scout/roster_state.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;

// The initializer list names only app_, but clock_ and shell_ are declared before it, so they are
// built first and destroyed last. Moving app_ above them would hand its constructor objects that
// do not exist yet. wire_game runs in the constructor body, on the finished app.
class EventContextTest : public ::testing::Test {
protected:
    EventContextTest() : app_(shell_, *web::generate_context(), clock_) { program::wire_game(app_); }

    // A literal that is not valid JSON makes json::parse throw, which fails the test, so a typo in
    // a state cannot pass for an empty context.
    EventContext build(const char* state) { return build_event_context(app_, json::parse(state)); }

    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
};

TEST_F(EventContextTest, WithoutPlayerOnlyTheMapValuesArePresent) {
    auto ctx = build(R"({"map":{"name":"de_ancient","mode":"premier","round":7,
                               "team_ct":{"score":3},"team_t":{"score":4}}})");
    // The state carries scores of 3 and 4, yet scoreSelf and scoreEnemy stay unset here: without a
    // player there is no own side to assign them to.
    EventContext expected;
    expected.map = "de_ancient";
    expected.mode = "premier";
    expected.round = 7;
    EXPECT_EQ(ctx, expected);
    EXPECT_EQ(build("{}"), EventContext{});
    // An array at the top has no members to look up; it has to end in the same empty context as {}
    // instead of an exception.
    EXPECT_EQ(build("[1,2]"), EventContext{});
}

TEST_F(EventContextTest, PlayerValues) {
    auto ctx = build(R"({
        "map":{"name":"de_mirage","mode":"competitive","round":5,"team_ct":{"score":9},"team_t":{"score":4}},
        "player":{"name":"streamer","team":"CT",
                  "state":{"health":64,"money":16000},
                  "match_stats":{"kills":10,"deaths":4,"assists":2,"mvps":3},
                  "weapons":{"weapon_0":{"name":"weapon_knife_t","state":"holstered"},
                             "weapon_1":{"name":"weapon_m4a1_silencer","state":"active"}}}})");
    // Fields left out below stay absent, because the state has no source for them. Comparing whole
    // contexts also catches a value that turns up where none belongs.
    EventContext expected;
    expected.kills = 10;
    expected.deaths = 4;
    expected.assists = 2;
    expected.mvps = 3;
    // 10 kills over 4 deaths.
    expected.kd = 2.5;
    expected.health = 64;
    expected.money = 16000;
    expected.round = 5;
    expected.scoreSelf = 9;
    expected.scoreEnemy = 4;
    expected.map = "de_mirage";
    expected.mode = "competitive";
    expected.side = "CT";
    expected.streamer = "streamer";
    // weapon_0 comes first but is holstered, so the name comes from weapon_1 and goes through the
    // display-name lookup.
    expected.weapon = "M4A1-S";
    EXPECT_EQ(ctx, expected);
    EXPECT_EQ(event_context_text(ctx, "kd"), "2.50");
    EXPECT_EQ(event_context_text(ctx, "money"), "$16000");
    EXPECT_EQ(event_context_text(ctx, "weapon"), "M4A1-S");
    // Both names give nullopt for different reasons: rating is a field without a value in this
    // context, while "nothing" is no field at all.
    EXPECT_EQ(event_context_text(ctx, "rating"), std::nullopt);
    EXPECT_EQ(event_context_text(ctx, "nothing"), std::nullopt);
}

TEST_F(EventContextTest, KillDeathRatioRoundAndScores) {
    struct Case {
        const char* name;
        const char* state;
        std::optional<double> kd;
        const char* kd_text;
        // In the cases below {} means absent, which is not the same as 0: a side that is known
        // with no scores in the map gives 0 and 0, an unknown side gives neither. A null kd_text
        // likewise means that the template gets no text.
        std::optional<std::int64_t> round, self, enemy;
    };
    // With 0 deaths the ratio is the kill count itself, so 7 kills give 7.0 and nothing is divided
    // by zero. The player key alone decides whether there is a ratio: a null player still gives
    // 0.0, a state with only a map gives none. Round 0 and a round written as 5.0 both count as
    // absent. The side must read exactly "T" or "CT"; for "T" with CT 9 and T 4 the own score is 4
    // and the enemy's 9.
    const Case cases[] = {
        {"7 kills, 0 deaths", R"({"player":{"match_stats":{"kills":7,"deaths":0}}})", 7.0, "7.00", {}, {}, {}},
        {"player present but empty: zeros", R"({"player":null,"map":{"round":0}})", 0.0, "0.00", {}, {}, {}},
        {"first round is absent", R"({"map":{"round":0,"team_ct":{"score":1}}})", {}, nullptr, {}, {}, {}},
        {"round 5", R"({"map":{"round":5}})", {}, nullptr, 5, {}, {}},
        {"a float round is absent", R"({"map":{"round":5.0}})", {}, nullptr, {}, {}, {}},
        {"own side T", R"({"player":{"team":"T"},"map":{"team_ct":{"score":9},"team_t":{"score":4}}})", 0.0, "0.00",
         {}, 4, 9},
        {"own side CT", R"({"player":{"team":"CT"},"map":{"team_ct":{"score":9},"team_t":{"score":4}}})", 0.0,
         "0.00", {}, 9, 4},
        {"own side unknown", R"({"player":{"name":"x"},"map":{"team_ct":{"score":9},"team_t":{"score":4}}})", 0.0,
         "0.00", {}, {}, {}},
        {"own side another text", R"({"player":{"team":"ct"},"map":{"team_ct":{"score":9},"team_t":{"score":4}}})",
         0.0, "0.00", {}, {}, {}},
        {"own side known, scores missing", R"({"player":{"team":"T"}})", 0.0, "0.00", {}, 0, 0},
    };
    for (const auto& c : cases) {
        auto ctx = build(c.state);
        EXPECT_EQ(ctx.kd, c.kd) << c.name;
        // kd_text has to become an optional string first; building a std::string from the null
        // pointer itself would be undefined behaviour.
        EXPECT_EQ(event_context_text(ctx, "kd"), c.kd_text ? std::optional<std::string>(c.kd_text) : std::nullopt)
            << c.name;
        EXPECT_EQ(ctx.round, c.round) << c.name;
        EXPECT_EQ(ctx.scoreSelf, c.self) << c.name;
        EXPECT_EQ(ctx.scoreEnemy, c.enemy) << c.name;
    }
}

TEST_F(EventContextTest, WeaponDisplayNames) {
    // A known name is looked up with or without the weapon_ prefix. An unknown one loses the
    // prefix and has its underscores turned into spaces, so weapon_new_gun_x reads "new gun x".
    // Prefix and lookup both heed case: weapon_AK47 only loses its prefix, and WEAPON_ak47 keeps
    // it and just becomes "WEAPON ak47". Without its underscore, "weapon" is not a prefix and
    // stays whole.
    const std::pair<const char*, const char*> names[] = {
        {"weapon_knife_t", "knife t"},
        {"weapon_knife", "knife"},
        {"weapon_deagle", "Desert Eagle"},
        {"weapon_m4a1", "M4A4"},
        {"weapon_m4a1_silencer", "M4A1-S"},
        {"weapon_usp_silencer", "USP-S"},
        {"weapon_taser", "Zeus x27"},
        {"weapon_", ""},
        {"weapon", "weapon"},
        {"ak47", "AK-47"},
        {"weapon_AK47", "AK47"},
        {"WEAPON_ak47", "WEAPON ak47"},
        {"weapon_new_gun_x", "new gun x"},
    };
    for (auto [game, display] : names) EXPECT_EQ(weapon_display_name(game), display) << game;

    // Taken from the active weapon only; a name that is not a text gives none.
    EXPECT_EQ(build(R"({"player":{"weapons":{"weapon_0":{"name":"weapon_glock","state":"reloading"}}}})").weapon,
              "Glock-18");
    // Same weapon as above with only the state changed: reloading still counts as in hand,
    // holstered does not.
    EXPECT_EQ(build(R"({"player":{"weapons":{"weapon_0":{"name":"weapon_glock","state":"holstered"}}}})").weapon,
              std::nullopt);
    EXPECT_EQ(build(R"({"player":{"weapons":{"weapon_0":{"name":7,"state":"active"}}}})").weapon, std::nullopt);
}

TEST_F(EventContextTest, TextForms) {
    EventContext ctx;
    ctx.money = 800;
    ctx.rankChange = 25;
    ctx.hsPct = 47.26;
    ctx.adr = 81.04;
    ctx.kd = 1.5;
    ctx.sessionForm = "WWL";
    EXPECT_EQ(event_context_text(ctx, "money"), "$800");
    EXPECT_EQ(event_context_text(ctx, "rankChange"), "+25");
    // Percentages and damage are rounded to one decimal, so 47.26 becomes 47.3 and 81.04 keeps its
    // zero as 81.0. The ratio has two decimals.
    EXPECT_EQ(event_context_text(ctx, "hsPct"), "47.3");
    EXPECT_EQ(event_context_text(ctx, "adr"), "81.0");
    EXPECT_EQ(event_context_text(ctx, "kd"), "1.50");
    EXPECT_EQ(event_context_text(ctx, "sessionForm"), "WWL");
    // Zero takes the plus sign too; a negative change shows just its own minus.
    ctx.rankChange = 0;
    EXPECT_EQ(event_context_text(ctx, "rankChange"), "+0");
    ctx.rankChange = -12;
    EXPECT_EQ(event_context_text(ctx, "rankChange"), "-12");
}

TEST_F(EventContextTest, EnemyAveragesComeFromTheRoster) {
    const char* state = R"({"map":{"name":"de_vertigo"}})";
    // At this point the test has put no roster into the app's states, so building a context has to
    // work without one.
    EXPECT_EQ(build(state).enemyAvgRank, std::nullopt) << "an empty roster";
    auto roster = std::make_shared<scout::RosterState>();
    // The test keeps its own pointer to the roster, so the players assigned further down are seen
    // through the app without a second put.
    ASSERT_TRUE(app_.states().put(roster));
    auto enemy = [](std::int64_t rating, std::int64_t elo) {
        scout::RosterPlayer p;
        p.cs_rating = rating;
        // faceit starts out empty and must be given a value before elo is written through it.
        p.faceit = scout::FaceitStats{};
        p.faceit->elo = elo;
        return p;
    };
    // The averages are (18000 + 18500) / 2 = 18250 and (2000 + 2200) / 2 = 2100.
    roster->published_players = {enemy(18000, 2000), enemy(18500, 2200)};
    auto ctx = build(state);
    EXPECT_EQ(ctx.enemyAvgRank, 18250);
    EXPECT_EQ(ctx.enemyFaceitElo, 2100);
    EXPECT_EQ(event_context_text(ctx, "enemyAvgRank"), "18250");
}

TEST_F(EventContextTest, JsonListsEveryFieldInOrderWithNullForAbsent) {
    EventContext ctx;
    ctx.kills = 3;
    ctx.kd = 1.5;
    ctx.map = "de_train";
    ctx.clipUrl = "https://clips.example/abc";
    // ordered_json keeps members in the order of the text. Plain json would sort them by name, and
    // the order check below could no longer fail for a wrong order.
    auto j = nlohmann::ordered_json::parse(write_json_text(ctx));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected_keys = {
        "kills",      "deaths",       "assists",        "mvps",      "kd",          "health",
        "money",      "round",        "scoreSelf",      "scoreEnemy", "map",        "mode",
        "side",       "streamer",     "weapon",         "enemyAvgRank", "enemyFaceitElo", "hsPct",
        "adr",        "rating",       "sessionWins",    "sessionLosses", "winStreak", "rankChange",
        "situation",  "result",       "score",          "sessionForm", "clipUrl"};
    EXPECT_EQ(keys, expected_keys);
    EXPECT_EQ(j["kills"], 3);
    EXPECT_EQ(j["kd"], 1.5);
    EXPECT_EQ(j["map"], "de_train");
    EXPECT_EQ(j["clipUrl"], "https://clips.example/abc");
    // Reading a missing member through operator[] would insert a null and pass here as well; the
    // key list compared above is what proves that deaths was really written.
    EXPECT_TRUE(j["deaths"].is_null());
}

}  // namespace
}  // namespace qivo::game
