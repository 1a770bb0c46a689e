// The JSON form of a player's Leetify profile as the front end receives it.
#include "scout/leetify_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qivo::scout {
namespace {

TEST(LeetifyStatsJson, EmptyProfileWritesEveryKeyInOrder) {
    // The whole text is compared, so a member that is renamed, moved or left out when unset fails
    // here: an absent figure is written as null and an empty list as [], and no key is dropped.
    EXPECT_EQ(write_json_text(LeetifyStats{}),
              R"({"leetifyRating":null,"aim":null,"utility":null,"positioning":null,"opening":null,"clutch":null,)"
              R"("reactionTimeMs":null,"preaim":null,"heDmg":null,"winrate":null,"totalMatches":null,"kd":null,)"
              R"("premier":null,"premierPeak":null,"wingman":null,"faceitElo":null,"faceitLevel":null,)"
              R"("renown":null,"ctRating":null,"tRating":null,"firstMatchDate":null,"accuracyHead":null,)"
              R"("sprayAccuracy":null,"counterStrafingGoodShotsRatio":null,"ctOpeningDuelSuccessPercentage":null,)"
              R"("tOpeningDuelSuccessPercentage":null,"tradeKillsSuccessPercentage":null,)"
              R"("tradedDeathsSuccessPercentage":null,"utilityOnDeathAvg":null,"flashbangLeadingToKill":null,)"
              R"("flashbangHitFoePerFlashbang":null,"accuracyEnemySpotted":null,"competitive":[],"seasons":[],)"
              R"("recent":[],"recentTeammates":[],"privacyMode":null})");
    // The 37 are the keys of the text above: 33 that are null and 4 empty lists. A new member
    // needs both this count and the text extended.
    EXPECT_EQ(record_size_v<LeetifyStats>, 37u);
}

TEST(LeetifyStatsJson, ListRecordsAndFigures) {
    LeetifyStats s;
    s.leetify_rating = 1.25;
    // JSON has no notation for NaN, so the writer has to turn it into the same null that an unset
    // figure gets.
    s.kd = std::numeric_limits<double>::quiet_NaN();
    s.premier = 18000;
    // The first entry sets a rank of 0 beside absent wins, to show that zero and absent stay apart
    // in the text.
    s.competitive = {{"de_mirage", 0, std::nullopt}, {"de_inferno", 15, 3}};
    s.recent = {{"win", 0.5, "de_nuke", "2024-05-01T10:00:00Z", 15, 11, "13-10", 7.5, 550.0},
                {"loss", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt}};
    s.recent_teammates = {{"76561197960265770", 4}};
    s.privacy_mode = "public";
    const std::string text = write_json_text(s);
    EXPECT_NE(text.find(R"("leetifyRating":1.25,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("kd":null,)"), std::string::npos) << "a figure that is not finite is null";
    EXPECT_NE(text.find(R"("competitive":[{"mapName":"de_mirage","rank":0,"wins":null},)"
                        R"({"mapName":"de_inferno","rank":15,"wins":3}])"),
              std::string::npos)
        << "rank 0 stays 0";
    // Figures held as doubles keep their decimal point even when whole (550.0), while integers
    // such as rank 15 have none.
    EXPECT_NE(text.find(R"("recent":[{"outcome":"win","leetifyRating":0.5,"mapName":"de_nuke",)"
                        R"("finishedAt":"2024-05-01T10:00:00Z","rank":15,"rankType":11,"score":"13-10",)"
                        R"("preaim":7.5,"reactionTimeMs":550.0},{"outcome":"loss","leetifyRating":null,)"
                        R"("mapName":null,"finishedAt":null,"rank":null,"rankType":null,"score":null,)"
                        R"("preaim":null,"reactionTimeMs":null}])"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("recentTeammates":[{"steamId64":"76561197960265770","matches":4}],"privacyMode":"public"})"),
              std::string::npos);

    // The NaN has to go before the round trip: it is written as null, which cannot give the NaN
    // back, and a NaN does not even equal itself, so the comparison at the end could not hold.
    s.kd = 1.0;
    stats::SeasonStat season;
    season.season = 2;
    season.wins = 5;
    season.best_rating = 21000;
    s.seasons.push_back(season);
    auto back = read_json_text<LeetifyStats>(write_json_text(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace qivo::scout
