#include "sync/scoreboard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qivo::sync {
namespace {

constexpr std::string_view kLine =
    R"({"accountId":7,"steamId64":"76561197960265735","team":1,"isSelf":true,"name":"ace","kills":21,"deaths":14,)"
    R"("assists":3,"hsKills":9,"mvps":4,"score":52,"avatar":null,"rounds":[{"kills":2,"died":false},{"kills":0,"died":true}]})";

constexpr const char* kMinimal =
    R"([{"accountId":1,"steamId64":"2","team":0,"isSelf":false,"kills":0,"deaths":0,"assists":0,"hsKills":0,)"
    R"("mvps":0,"score":0}])";

TEST(Scoreboard, ReadAndWrittenAgainKeepsEveryValueAndTheKeyOrder) {
    const std::string text = "[" + std::string(kLine) + "]";
    auto lines = parse_scoreboard(text);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    const ScoreboardPlayer& p = (*lines)[0];
    EXPECT_EQ(p.account_id, 7u);
    EXPECT_EQ(p.steam_id64, "76561197960265735");
    EXPECT_EQ(p.team, 1);
    EXPECT_TRUE(p.is_self);
    EXPECT_EQ(p.name, "ace");
    EXPECT_EQ(p.hs_kills, 9);
    EXPECT_EQ(p.avatar, std::nullopt);
    EXPECT_EQ(p.rounds, (std::vector<RoundStat>{{2, false}, {0, true}}));
    EXPECT_EQ(scoreboard_to_json(*lines), text);

    // Unknown names are written as null, and rounds always.
    auto minimal = parse_scoreboard(kMinimal);
    ASSERT_TRUE(minimal);
    EXPECT_EQ((*minimal)[0].name, std::nullopt);
    EXPECT_TRUE((*minimal)[0].rounds.empty());
    EXPECT_EQ(scoreboard_to_json(*minimal),
              R"([{"accountId":1,"steamId64":"2","team":0,"isSelf":false,"name":null,"kills":0,"deaths":0,)"
              R"("assists":0,"hsKills":0,"mvps":0,"score":0,"avatar":null,"rounds":[]}])");
}

TEST(Scoreboard, ReadingRules) {
    const std::string base(kLine);
    auto with = [&](std::string_view from, std::string_view to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return "[" + s + "]";
    };
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"an empty array", "[]", true},
        {"surrounding white space", " \n[]\t ", true},
        {"an unknown key is skipped", with(R"("team":1,)", R"("team":1,"later":{"x":[1,2]},)"), true},
        {"name, avatar and rounds absent", kMinimal, true},
        {"a negative counter", with(R"("score":52)", R"("score":-2)"), true},
        {"isSelf missing", with(R"("isSelf":true,)", ""), false},
        {"steamId64 as a number", with(R"("steamId64":"76561197960265735")", R"("steamId64":76561197960265735)"),
         false},
        {"a round's kills above 255", with(R"({"kills":2,"died":false})", R"({"kills":300,"died":false})"), false},
        {"a round without died", with(R"({"kills":2,"died":false})", R"({"kills":2})"), false},
        {"team above 255", with(R"("team":1)", R"("team":256)"), false},
        {"accountId negative", with(R"("accountId":7)", R"("accountId":-7)"), false},
        {"a counter beyond 32 bits", with(R"("kills":21)", R"("kills":2147483648)"), false},
        {"a fraction", with(R"("mvps":4)", R"("mvps":4.0)"), false},
        {"rounds null", with(R"("rounds":[{"kills":2,"died":false},{"kills":0,"died":true}])", R"("rounds":null)"),
         false},
        {"a known key twice", with(R"("mvps":4)", R"("mvps":4,"mvps":5)"), false},
        {"a known key twice in a round", with(R"({"kills":2,"died":false})", R"({"kills":2,"died":false,"died":true})"),
         false},
        {"text after the array", "[] x", false},
        {"an object, not an array", std::string(kLine), false},
        {"not JSON", "not json", false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scoreboard(c.text).has_value(), c.accepted) << c.what;
}

}  // namespace
}  // namespace qivo::sync
