// The match post's defaults and the texts both relays build from it: result,
// rating label with change, session record and score.
#include "streaming/alerts/match_post.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qivo::streaming::alerts {
namespace {

TEST(MatchPostRecord, LeftOutMembersAreAbsentOrTheirDefaults) {
    auto post = read_json_text<MatchPost>(
        R"({"map":"de_mirage","result":"win","kills":20,"deaths":15,"assists":4,"sessionWins":3,)"
        R"("sessionLosses":1,"sessionForm":""})");
    ASSERT_TRUE(post) << post.error();
    // Optional members stay empty instead of turning into zero, so a rating change of 0 can be
    // told from one that was never sent.
    EXPECT_FALSE(post->scoreSelf || post->scoreEnemy || post->hsPct || post->adr || post->rating ||
                 post->ratingDelta || post->ratingKind);
    EXPECT_FALSE(post->ratingApprox);
    EXPECT_EQ(post->sessionTies, 0);
    // The score text needs both scores; without them it is empty rather than "0:0".
    EXPECT_EQ(match_score_text(*post), "");

    auto integer_share = read_json_text<MatchPost>(
        R"({"map":"m","result":"r","kills":1,"deaths":1,"assists":1,"hsPct":47,"sessionWins":0,)"
        R"("sessionLosses":0,"sessionForm":""})");
    ASSERT_TRUE(integer_share) << integer_share.error();
    // A share sent as the whole number 47 is accepted and still printed with one decimal.
    EXPECT_EQ(one_decimal(*integer_share->hsPct), "47.0");
}

TEST(MatchPostTexts, SharedTextsFollowTheRecord) {
    struct Case {
        const char* what;
        // Runs on a post that is already filled in, so a case states only what differs from a 13:9
        // win.
        std::function<void(MatchPost&)> change;
        MatchResult result;
        std::string label;
        // Carries its own leading space, so it can follow the label directly and leaves no gap
        // when empty.
        std::string change_text;
        std::string session;
        std::string score;
    };
    // Only the exact words "win" and "loss" decide a result; "Win", "loss " and an empty text
    // count as a draw. The change shows when the kind is absent or "post", and is hidden for
    // "pre", "last" or an unknown word. It has a sign even at zero, and a tilde when estimated:
    // -12 gives " (~-12)" and 0 gives " (~+0)". Ties appear in the session record only above zero,
    // so 1 adds "-1T" and -1 adds nothing.
    const std::vector<Case> cases = {
        {"defaults", [](MatchPost&) {}, MatchResult::Victory, "CS Rating", "", "7W-3L", " \xe2\x80\x94 13:9"},
        {"change of 25", [](MatchPost& p) { p.ratingDelta = 25; }, MatchResult::Victory, "CS Rating", " (+25)",
         "7W-3L", " \xe2\x80\x94 13:9"},
        {"estimated -12, one draw",
         [](MatchPost& p) { p.ratingDelta = -12, p.ratingApprox = true, p.sessionTies = 1, p.result = "loss"; },
         MatchResult::Defeat, "CS Rating", " (~-12)", "7W-3L-1T", " \xe2\x80\x94 13:9"},
        {"estimated 0 with kind post",
         [](MatchPost& p) { p.ratingDelta = 0, p.ratingApprox = true, p.ratingKind = "post"; }, MatchResult::Victory,
         "CS Rating", " (~+0)", "7W-3L", " \xe2\x80\x94 13:9"},
        {"pre-match hides the change",
         [](MatchPost& p) { p.ratingKind = "pre", p.ratingDelta = 30, p.result = "Win"; }, MatchResult::Draw,
         "CS Rating (pre-match)", "", "7W-3L", " \xe2\x80\x94 13:9"},
        {"last known hides the change", [](MatchPost& p) { p.ratingKind = "last", p.ratingDelta = 50; },
         MatchResult::Victory, "CS Rating (last known)", "", "7W-3L", " \xe2\x80\x94 13:9"},
        {"unknown kind: plain label, no change", [](MatchPost& p) { p.ratingKind = "Post", p.ratingDelta = 5; },
         MatchResult::Victory, "CS Rating", "", "7W-3L", " \xe2\x80\x94 13:9"},
        {"negative ties, one score", [](MatchPost& p) { p.sessionTies = -1, p.scoreEnemy.reset(), p.result = "loss "; },
         MatchResult::Draw, "CS Rating", "", "7W-3L", ""},
        {"no result at all", [](MatchPost& p) { p.result = "", p.scoreSelf.reset(); }, MatchResult::Draw, "CS Rating",
         "", "7W-3L", ""},
    };
    for (const auto& c : cases) {
        // A new post for each case keeps one case's change from leaking into the next.
        MatchPost p;
        p.result = "win";
        p.scoreSelf = 13;
        p.scoreEnemy = 9;
        p.sessionWins = 7;
        p.sessionLosses = 3;
        // Must come after the baseline values, or they would overwrite what the case sets.
        c.change(p);
        // All five texts are checked for every case, so a change to one member also shows where it
        // must have no effect.
        EXPECT_EQ(match_result(p), c.result) << c.what;
        EXPECT_EQ(match_rating_label(p), c.label) << c.what;
        EXPECT_EQ(match_rating_change(p), c.change_text) << c.what;
        EXPECT_EQ(match_session_record(p), c.session) << c.what;
        EXPECT_EQ(match_score_text(p), c.score) << c.what;
    }
    // Rounded to the nearest tenth, not cut off: 71.26 gives 71.3.
    EXPECT_EQ(one_decimal(71.26), "71.3");
    EXPECT_EQ(one_decimal(0.15), "0.1");  // 0.15 is stored just below itself
}

}  // namespace
}  // namespace qivo::streaming::alerts
