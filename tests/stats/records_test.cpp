// The JSON the front end receives from the statistics commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_record.hpp"
#include "stats/history.hpp"
#include "stats/session_summary.hpp"
#include "stats/trends.hpp"
#include "stats_fixture.hpp"

namespace qivo::stats {
namespace {

using testing::StatsDbTest;

// Compares the whole text, so both key order and spelling are fixed. Optional fields left unset
// become null, while plain counters such as kills start at 0.
TEST(StatsRecords, MatchRowWritesItsKeysInOrderAndAbsentValuesAsNull) {
    MatchRow bare;
    bare.id = 3;
    bare.map = "de_nuke";
    bare.mode = "premier";
    bare.started_at = 100;
    bare.result = "tie";
    bare.source = "gsi";
    // JSON has no form for NaN or infinity, so both figures must come out as null although they
    // are set.
    bare.adr = std::numeric_limits<double>::quiet_NaN();
    bare.hs_pct = std::numeric_limits<double>::infinity();
    EXPECT_EQ(write_json_text(bare),
              R"({"id":3,"map":"de_nuke","mode":"premier","startedAt":100,"endedAt":null,"result":"tie",)"
              R"("scoreSelf":null,"scoreEnemy":null,"kills":0,"deaths":0,"assists":0,"mvps":0,"score":0,)"
              R"("adr":null,"hsPct":null,"csRating":null,"csRatingDelta":null,"source":"gsi","ratingExact":null,)"
              R"("csRatingSource":null,"ocrPreRating":null,"ocrConfidence":null,"demoUrl":null,"region":null,)"
              R"("scoreboard":null,"sessionId":null,"roundsPlayed":null,"recordedFromRound":null,"unreadableFigures":null})");
}

TEST_F(StatsDbTest, StoredMatchAsTheFrontEndReceivesIt) {
    const auto session = add_session(10);
    // The scoreboard is deliberately not in the written form: it has blanks and an unknown key,
    // and lacks name, avatar and rounds.
    add_match({.map = "de_dust2",
               .started_at = 1000,
               .ended_at = 3000,
               .result = "win",
               .score_self = 13,
               .score_enemy = 7,
               .kills = 25,
               .deaths = 12,
               .assists = 4,
               .mvps = 5,
               .score = 61,
               .cs_rating = 18250,
               .cs_rating_delta = 312,
               .scoreboard = R"( [ {"accountId":1,"steamId64":"76561197960265729","team":0,"isSelf":true,)"
                             R"("kills":25,"deaths":12,"assists":4,"hsKills":11,"mvps":5,"score":61,"extra":1} ] )",
               .session_id = session});
    // Sets columns directly in SQL; without a WHERE it reaches the one stored match. The whole
    // number 87 must come back as 87.0, and the 5 in rating_delta_exact as true.
    exec("UPDATE matches SET adr = CAST(87 AS INTEGER), hs_pct = 44.0, rating_delta_exact = 5, "
         "cs_rating_source = 'gc', ocr_pre_rating = 17938, ocr_confidence = 85, region = 'eu'");

    auto page = stats_get_history(db(), 10, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    // The scoreboard is embedded as an array, not as a quoted string, with "extra" gone and name,
    // avatar and rounds filled in. roundsPlayed is 0, in line with the empty rounds, and not the
    // 20 that the score 13:7 adds up to.
    EXPECT_EQ(write_json_text(*page),
              R"({"items":[{"id":1,"map":"de_dust2","mode":"premier","startedAt":1000,"endedAt":3000,"result":"win",)"
              R"("scoreSelf":13,"scoreEnemy":7,"kills":25,"deaths":12,"assists":4,"mvps":5,"score":61,"adr":87.0,)"
              R"("hsPct":44.0,"csRating":18250,"csRatingDelta":312,"source":"gsi","ratingExact":true,)"
              R"("csRatingSource":"gc","ocrPreRating":17938,"ocrConfidence":85,"demoUrl":null,"region":"eu",)"
              R"("scoreboard":[{"accountId":1,"steamId64":"76561197960265729","team":0,"isSelf":true,"name":null,)"
              R"("kills":25,"deaths":12,"assists":4,"hsKills":11,"mvps":5,"score":61,"avatar":null,"rounds":[]}],)"
              R"("sessionId":1,"roundsPlayed":0,"recordedFromRound":null,"unreadableFigures":null}],"total":1,)"
              R"("unreadable":0,"unreadableReason":null,"waiting":[]})");

    // An offset past the only row gives no items, but total still counts every stored match.
    auto empty = stats_get_history(db(), 10, 5, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(write_json_text(*empty), R"({"items":[],"total":1,"unreadable":0,"unreadableReason":null,"waiting":[]})");
}

TEST_F(StatsDbTest, SummaryTiltAndChartsAsTheFrontEndReceivesThem) {
    const auto session = add_session(500, 900, 1);
    // Zero deaths here, zero kills in the next match and an adr only in the third cover the edge
    // cases of the figures below.
    add_match({.map = "de_mirage", .started_at = 600, .result = "win", .score_self = 13, .score_enemy = 4,
               .kills = 10, .deaths = 0, .session_id = session});
    add_match({.map = "de_mirage", .started_at = 700, .result = "win", .kills = 0, .deaths = 3,
               .session_id = session});
    add_match({.map = "de_mirage", .started_at = 800, .result = "loss", .kills = 2, .deaths = 1, .adr = 55.5,
               .session_id = session});

    // The lambda is called at once and confines the lock to the build, which takes the locked
    // connection; the calls further down are given db() itself.
    auto summary = [&] {
        auto lock = db().lock();
        return build_session_summary(*lock, session);
    }();
    ASSERT_TRUE(summary) << summary.error();
    // kd comes from the totals, (10 + 0 + 2) / (0 + 3 + 1) = 3.0, and is no average of the
    // matches. The recent lists run from oldest to newest, and adr stays null although one match
    // has 55.5.
    EXPECT_EQ(write_json_text(*summary),
              R"({"sessionId":1,"startedAt":500,"matches":3,"wins":2,"losses":1,"ties":0,"kills":12,"deaths":4,)"
              R"("assists":0,"kd":3.0,"adr":null,"hsPct":0.0,"netResult":1,"recentResults":["win","win","loss"],)"
              R"("recentMatches":[{"result":"win","startedAt":600,"scoreSelf":13,"scoreEnemy":4,"map":"de_mirage"},)"
              R"({"result":"win","startedAt":700,"scoreSelf":null,"scoreEnemy":null,"map":"de_mirage"},)"
              R"({"result":"loss","startedAt":800,"scoreSelf":null,"scoreEnemy":null,"map":"de_mirage"}]})");

    auto tilt = stats_get_tilt(db(), 1, true, 5);
    ASSERT_TRUE(tilt);
    EXPECT_EQ(write_json_text(*tilt),
              "{\"tilted\":true,\"reason\":\"1 losses in a row\",\"suggestion\":\"Take a short break \xE2\x80\x94 "
              "step away, stretch, and come back fresh.\"}");
    // A default status writes empty texts, not nulls.
    EXPECT_EQ(write_json_text(TiltStatus{}), R"({"tilted":false,"reason":"","suggestion":""})");

    auto maps = stats_get_map_stats(db(), false);
    ASSERT_TRUE(maps);
    // The rate is not rounded, so the order of the arithmetic shows: 2.0 / 3 * 100 gives this last
    // digit, while 200.0 / 3 would end in 7.
    EXPECT_EQ(write_json_text(*maps), R"([{"map":"de_mirage","matches":3,"wins":2,"winRate":66.66666666666666}])");

    auto trend = stats_get_trends(db(), 2, true);
    ASSERT_TRUE(trend);
    // A limit of 2 keeps the newest two matches and lists them oldest first: 0 / 3 = 0.0, then 2 /
    // 1 = 2.0. The match at 600 is left out.
    EXPECT_EQ(write_json_text(*trend), R"([{"startedAt":700,"kd":0.0,"adr":null},{"startedAt":800,"kd":2.0,"adr":55.5}])");

    // A page of one holds the newest match, the one started at 800, which is why the text below
    // begins with id 3.
    auto page = stats_get_history(db(), 1, 0, std::nullopt);
    ASSERT_TRUE(page && page->items.size() == 1);
    const FinalizeResult finalized{page->items[0], *summary, TiltStatus{}};
    const std::string text = write_json_text(finalized);
    // rfind with position 0 can match only at the start, so this is a prefix test. Together the
    // three checks fix the order match, session, tilt without repeating the inner records.
    EXPECT_EQ(text.rfind(R"({"match":{"id":3,)", 0), 0u) << text;
    EXPECT_NE(text.find(R"(},"session":{"sessionId":1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(]},"tilt":{"tilted":false,"reason":"","suggestion":""}})"), std::string::npos) << text;
}

}  // namespace
}  // namespace qivo::stats
