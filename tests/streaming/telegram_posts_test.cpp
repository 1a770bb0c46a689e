// What reaches the paired Telegram chat through the relay (a recording peer
// on 127.0.0.1): the match text as a message or a photo caption, clip links,
// milestones, the banner preview and the connection test text.
#include "streaming/alerts/telegram_posts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "relay_fixture.hpp"
#include "support/settled_requests.hpp"
#include "streaming/alerts/milestones.hpp"

namespace qivo::streaming::alerts {
namespace {

using nlohmann::json;

// Checks the Telegram texts as exact strings, then the requests that reach a recording relay. The
// text tests compare against literals ending in `kFooter`; the posting tests use a fixture that
// stores a paired installation and opens the milestone gate. Match posts return their outcome
// directly, while clip and milestone posts run in the background, so those tests collect them
// through settled_messages(), which shuts the runtime down and therefore comes last.
const std::string kFooter = "\n\n\xF0\x9F\x8C\x90 <a href=\"https://qivo.app\">qivo.app</a>";

// Leaves headshot rate, ADR and rating unset, so the base text has no line for them; cases that
// need those lines set the values.
MatchPost win_on_mirage() {
    MatchPost p;
    p.map = "de_mirage";
    p.result = "win";
    p.scoreSelf = 13;
    p.scoreEnemy = 10;
    p.kills = 20;
    p.deaths = 15;
    p.assists = 4;
    p.sessionWins = 2;
    p.sessionLosses = 1;
    p.sessionForm = "WWL";
    return p;
}

TEST(TelegramTexts, FixedTextsAndFooter) {
    EXPECT_EQ(telegram_site_footer(), kFooter);
    EXPECT_EQ(telegram_connection_test_text(),
              "\xE2\x9C\x85 <b>Qivo connected</b> \xE2\x80\x94 match results and clip links will land here." + kFooter);
}

TEST(TelegramTexts, MatchTextFollowsTheRecord) {
    EXPECT_EQ(telegram_match_text(win_on_mirage()),
              "<b>\xF0\x9F\x9F\xA2 Victory on de_mirage \xE2\x80\x94 13:10</b>\nK/D/A  <b>20 / 15 / 4</b>\n"
              "Session  <b>2W-1L</b>  WWL" +
                  kFooter);
    struct Case {
        const char* what;
        std::function<void(MatchPost&)> change;
        std::vector<std::string> lines;  // without the footer
    };
    const std::vector<Case> cases = {
        {"loss with every figure, escaped values",
         [](MatchPost& p) {
             // HS% and ADR get one decimal (45 gives 45.0, 87.26 gives 87.3). The text is HTML, so
             // `<` and `&` in the map name must come out as entities.
             p.result = "loss", p.map = "a<b&c", p.hsPct = 45, p.adr = 87.26, p.rating = 15230, p.ratingDelta = -120;
             // An approximate rating puts `~` before the change, and ties add a third part to the
             // session record.
             p.ratingApprox = true, p.sessionForm = "<L>", p.sessionTies = 2;
         },
         {"<b>\xF0\x9F\x94\xB4 Defeat on a&lt;b&amp;c \xE2\x80\x94 13:10</b>", "K/D/A  <b>20 / 15 / 4</b>",
          "HS%  <b>45.0%</b>", "ADR  <b>87.3</b>", "CS Rating  <b>15230</b> (~-120)",
          "Session  <b>2W-1L-2T</b>  &lt;L&gt;"}},
        {"a capital Win is a draw; one score; last known rating",
         [](MatchPost& p) {
             // The result is matched by exact case, so "Win" falls through to a draw. Without the
             // enemy score the whole score part goes, though scoreSelf is still 13; the "last"
             // kind also hides the change of 10.
             p.result = "Win", p.scoreEnemy.reset(), p.rating = 900, p.ratingDelta = 10, p.ratingKind = "last";
         },
         {"<b>\xE2\x9A\xAA Draw on de_mirage</b>", "K/D/A  <b>20 / 15 / 4</b>",
          "CS Rating (last known)  <b>900</b>", "Session  <b>2W-1L</b>  WWL"}},
        {"a change of 0", [](MatchPost& p) { p.rating = 100, p.ratingDelta = 0; },
         {"<b>\xF0\x9F\x9F\xA2 Victory on de_mirage \xE2\x80\x94 13:10</b>", "K/D/A  <b>20 / 15 / 4</b>",
          "CS Rating  <b>100</b> (+0)", "Session  <b>2W-1L</b>  WWL"}},
    };
    for (const auto& c : cases) {
        // A fresh record per case, so one case's changes do not carry into the next.
        MatchPost p = win_on_mirage();
        c.change(p);
        std::string expected;
        for (const auto& line : c.lines) expected += (expected.empty() ? "" : "\n") + line;
        EXPECT_EQ(telegram_match_text(p), expected + kFooter) << c.what;
    }
}

class TelegramPosts : public engine::RelayFixture {
protected:
    TelegramPosts() {
        store_install(install());
        set_config([](config::StreamingConfig& c) { c.telegram.post_milestones = true; });
    }
    // Lets every background post finish; the message bodies received, sorted.
    std::vector<json> settled_messages() {
        EXPECT_TRUE(testing::settle_requests(app_));
        app_.runtime().shutdown();
        std::vector<json> bodies;
        for (const auto& r : relay_.requests()) {
            EXPECT_EQ(r.target, "/tg/post/message");
            bodies.push_back(json::parse(r.body));
        }
        // Background posts may arrive in a different order than they were made; sorting here and
        // in the expected list makes the comparison independent of it.
        std::sort(bodies.begin(), bodies.end());
        return bodies;
    }
    json message(std::string text, bool preview) {
        const auto i = install();
        return json{{"installId", i.id}, {"linkPreview", preview}, {"secret", i.secret}, {"text", std::move(text)}};
    }
};

TEST_F(TelegramPosts, MatchGoesAsTextOrAsAPhotoWithItsCaption) {
    const MatchPost post = win_on_mirage();
    // An empty image selects the text message; with image bytes the same text goes out as the
    // photo's caption.
    ASSERT_TRUE(post_telegram_match(install(), post, {}));
    auto req = relay_.wait_for(1);
    EXPECT_EQ(req.target, "/tg/post/message");
    EXPECT_EQ(json::parse(req.body), message(telegram_match_text(post), false));

    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
    ASSERT_TRUE(post_telegram_match(install(), post, png));
    req = relay_.wait_for(2);
    EXPECT_EQ(req.target, "/tg/post/photo");
    // The blank line ends the part's headers, so the match proves that the caption starts with
    // this text and does not just contain it.
    EXPECT_NE(req.body.find("name=\"caption\"\r\n\r\n" + telegram_match_text(post) + "\r\n"), std::string::npos);

    ASSERT_TRUE(engine::outcome_of<RelayResult<void>>(
        [&](auto done) { post_telegram_banner_test(app_, install(), "G<G", png, done); }));
    req = relay_.wait_for(3);
    EXPECT_NE(req.body.find("name=\"caption\"\r\n\r\n<b>Banner preview \xE2\x80\x94 G&lt;G</b>\n"
                            "This is how auto-posted match results will look with this design." +
                            kFooter + "\r\n"),
              std::string::npos);
    // The `\x89` escape ends at `P`, which is no hex digit, so the four image bytes are matched
    // exactly as sent.
    EXPECT_NE(req.body.find("filename=\"qivo.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n"), std::string::npos);

    // A relay refusal is the post's outcome.
    relay_.script({testing::reply(403, R"({"error":"not paired"})")});
    auto refused = post_telegram_match(install(), post, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "not paired");
}

TEST_F(TelegramPosts, ClipsAndMilestonesPostOnlyWhenTheirGatesAreOpen) {
    game::EventContext peak;
    peak.rating = 1500;
    peak.rankChange = 0;
    game::EventContext up;
    up.rating = 1525;
    up.rankChange = 25;
    // Has no rating, so it posts nothing even with the peak flag set.
    game::EventContext unrated;
    unrated.rankChange = 25;

    // No event name gives the title "manual clip"; the `&` in the link is escaped for HTML.
    post_telegram_clip(app_, "https://clips.example/a?b=1&c=2", std::nullopt, config::PlatformId::Twitch);
    post_telegram_clip(app_, "https://kick.example/x", "ace", config::PlatformId::Kick);  // source twitch: no
    post_telegram_clip(app_, "L", "triple_kill", config::PlatformId::Twitch);
    // The peak flag picks the text: this post names the peak and leaves out its change of 0, the
    // next shows 1525 with +25.
    post_telegram_milestones(app_, peak, true);
    post_telegram_milestones(app_, up, false);
    post_telegram_milestones(app_, unrated, true);

    std::vector<json> expected = {
        message("\xF0\x9F\x8E\xAC <b>manual clip</b>\nhttps://clips.example/a?b=1&amp;c=2" + kFooter, true),
        message("\xF0\x9F\x8E\xAC <b>triple kill</b>\nL" + kFooter, true),
        message("\xF0\x9F\x8F\x94\xEF\xB8\x8F <b>New peak CS Rating: 1500</b>" + kFooter, false),
        message("\xF0\x9F\x93\x88 CS Rating <b>1525</b> (+25)" + kFooter, false),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settled_messages(), expected);
}

TEST_F(TelegramPosts, ClosedGatesPostNothing) {
    game::EventContext peak;
    peak.rating = 1500;
    struct Case {
        const char* what;
        std::function<void(config::StreamingConfig&)> config;
        bool paired;
    } cases[] = {
        {"automation off", [](config::StreamingConfig& c) { c.automation_enabled = false; }, true},
        {"switches off",
         [](config::StreamingConfig& c) { c.telegram.post_clips = false, c.telegram.post_milestones = false; }, true},
        {"kick only", [](config::StreamingConfig& c) { c.telegram.clip_source = config::ClipLinkSource::kick; }, true},
        {"not paired", [](config::StreamingConfig&) {}, false},
    };
    for (const auto& c : cases) {
        set_config([&](config::StreamingConfig& cfg) {
            cfg.telegram.post_milestones = true;
            // Runs last, so a case can close the milestone gate that the line before opened.
            c.config(cfg);
        });
        store_install(install(c.paired));
        post_telegram_clip(app_, "L", "ace", config::PlatformId::Twitch);
        // The clip source limits clips alone, so a milestone would be posted in that case. The
        // std::string makes this a comparison of text, not of pointers.
        if (c.what != std::string("kick only")) post_telegram_milestones(app_, peak, true);
    }
    EXPECT_TRUE(settled_messages().empty());
}

}  // namespace
}  // namespace qivo::streaming::alerts
